// The service's HTTP front as a caller on a raw socket sees it: slow and
// hostile connections, header and body limits, malformed requests and
// function answers, streaming, and what the function and the log see.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/ascii_text.h"
#include "devservice/server.h"
#include "json/record.h"
#include "running_service_test_base.h"
#include "service/records/deploy.h"
#include "support/raw_http_connection.h"
#include "zip_builder.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC marks AddressSanitizer builds with __SANITIZE_ADDRESS__, and Clang reports them through
// __has_feature in the branch below. Either way, the memory test at the end skips when this is
// set.
#define RIREDERUD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIREDERUD_UNDER_ASAN 1
#endif
#endif

namespace rirederud::devservice {
namespace {

using namespace std::chrono_literals;
using rirederud::testing::chunked_pieces;
using rirederud::testing::Clock;
using rirederud::testing::raw_request;
using rirederud::testing::RawHttpConnection;
using rirederud::testing::RawResponse;

// start() seeds this key into every service it makes, and api_call sends it as x-qf-apikey. The
// forwarding test checks that the function itself never receives it.
constexpr const char* key = "http-front-test-key-0001";
// Used for both the upload limit and answer sizes. For example, 32 * mebibyte = 33554432 bytes,
// the default limit in start().
constexpr std::size_t mebibyte = 1024 * 1024;

// These go verbatim into the "requirements" field of the spec deploy() builds. Each must therefore
// be a complete JSON object on its own.
constexpr const char* get_request = R"({"requestType": "GET", "inputType": "NONE", "outputType": "JSON"})";
constexpr const char* post_request = R"({"requestType": "POST", "inputType": "NONE", "outputType": "JSON"})";
constexpr const char* browser_origin = "http://localhost:5173";
// Lists the same origin as browser_origin. The pre-check test expects a 204 only for that exact
// string.
constexpr const char* browser_request = R"({"requestType": "GET", "inputType": "NONE", "outputType": "JSON",)"
                                        R"( "browserOrigins": ["http://localhost:5173"]})";

// Echoes what it was called with; by the query it streams, answers with
// malformed headers, answers N bytes, or prints control characters.
constexpr const char* front_main = R"(import time

BAD_HEADERS = {
    "duplicate-length": {"X-Note": "one\r\nContent-Length: 0"},
    "space-before-colon": {"Transfer-Encoding ": "chunked"},
    "bare-cr": {"X-Note": "one\rtwo"},
}

def handle(request):
    args = request.args
    if "stream" in args:
        def pieces():
            yield "first piece\n"
            time.sleep(1.5)
            yield "the rest\n"
        return pieces()
    if "bad" in args:
        return "hello", 200, BAD_HEADERS[args["bad"]]
    if "bytes" in args:
        return b"x" * int(args["bytes"])
    if "say" in args:
        print("function says \x1b]0;TITLE\x07\x1b[2J" + args["say"], flush=True)
    return {"query": request.query_string, "method": request.method, "length": len(request.data),
            "forwardedHost": request.headers.get("X-Forwarded-Host"),
            "forwardedFor": request.headers.get("X-Forwarded-For"),
            "key": request.headers.get("x-qf-apikey")}
)";

// std::system returns the shell's status, and 0 means command -v found the program. Both output
// streams are discarded, so nothing reaches the test log.
bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Both strings are taken by value so they can be lowered in place. Only 'A' to 'Z' shift by 32
// (e.g. 'C' 67 becomes 'c' 99); every other byte stays as it is. An empty part is always found,
// since find("") returns 0.
bool contains_ignoring_case(std::string text, std::string part) {
  auto lower = [](std::string& value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  };
  lower(text);
  lower(part);
  return text.find(part) != std::string::npos;
}

// Reads /proc/self/status token by token; the token after "VmRSS:" is the resident size in kB. If
// the file or field is missing, it returns -1, and two such reads subtract to 0.
long resident_kibibytes() {
  std::ifstream status("/proc/self/status");
  std::string field;
  long value = 0;
  while (status >> field) {
    if (field == "VmRSS:" && status >> value) return value;
  }
  return -1;
}

// Each test gets a fresh service holding only the seeded key. Raw sockets let malformed or partial
// bytes reach the front unchanged, which an HTTP client library would refuse to send.
class HttpFront : public testing::RunningServiceTest {
 protected:
  void SetUp() override {
    // The deployed function is Python (front_main), so without python3 there is nothing to call.
    if (!installed("python3")) GTEST_SKIP() << "python3 is not installed";
    start();
  }
  void start(std::size_t max_upload_bytes = 32 * mebibyte) {
    // Destroying any running service first lets a test call start again, as the chunked upload
    // test does with a 256 KiB limit, replacing the one SetUp made.
    service_.reset();
    ServiceOptions options;
    options.seed_keys = {key};
    options.max_upload_bytes = max_upload_bytes;
    start_service(options, key);
    // Uploads in deploy() wait for a build, so the client's read timeout is raised to 60 s.
    if (client_) client_->set_read_timeout(std::chrono::seconds(60));
  }
  int port() const { return service_->port(); }

  // Deploys `front_main` under `name` and waits for its build; the small
  // size's path, or "" after a failed expectation.
  std::string deploy(const std::string& name, const std::string& requirements) {
    // The spec is plain concatenation. A name or requirements value containing quotes would
    // produce invalid JSON, so callers pass fixed strings.
    std::string spec =
        R"({"name": "Front", "shortname": ")" + name +
        R"(", "runtime": "python311", "entrypoint": "handle", "description": "A test function",)"
        R"( "requirements": )" +
        requirements + "}";
    auto zip = testing::build_zip(
        {{name + "/", "", false}, {name + "/quelmspec.json", spec}, {name + "/main.py", front_main}});
    auto reply =
        client_->Post("/core-service/v1/upload",
                      httplib::MultipartFormDataItems{{"file", zip, name + ".zip", "application/zip"}});
    EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no reply");
    if (!reply || reply->status != 200) return "";
    // The upload answer lists deployed details; the first entry supplies both the opid for polling
    // and the URL returned.
    auto deployed = json::decode<service::DeployedFunctionResponse>(reply->body);
    EXPECT_TRUE(deployed && !deployed->deployed_details.empty()) << reply->body;
    if (!deployed || deployed->deployed_details.empty()) return "";
    const auto& small = deployed->deployed_details[0];
    std::string status_path = "/core-service/v1/upload/" + small.opid + "/" + deployed->function_id;
    // Up to 60 status polls, sent back to back. Success is a 200 whose body names "DEPLOYED"; a
    // lost reply or any other status ends polling at once and reports a failure.
    for (int attempt = 0; attempt < 60; ++attempt) {
      auto status = client_->Get(status_path);
      if (status && status->status == 200 && status->body.find("\"DEPLOYED\"") != std::string::npos) {
        return small.function_url.substr(small.function_url.find("/fn-"));
      }
      if (!status || status->status != 200) break;
    }
    ADD_FAILURE() << "the function " << name << " was not deployed";
    return "";
  }

  // Sends `request` on a new connection and reads the answer.
  std::optional<RawResponse> exchange(const std::string& request, std::chrono::milliseconds limit = 10s,
                                      bool head = false) {
    // One connection per request. A failed connect or send gives nullopt, as does whatever
    // read_response cannot complete within the limit. `head` tells the reader to expect no body.
    auto connection = RawHttpConnection::open(port());
    if (!connection.connected() || !connection.send(request)) return std::nullopt;
    return connection.read_response(limit, head);
  }

  // A caller of the function gets its own answer, with its own query.
  void expect_own_answer(const std::string& path, const std::string& method, const std::string& tag) {
    // POST carries the two-byte body "hi" with a matching Content-Length; GET carries only an
    // Accept header. Finding "caller=<tag>" in quotes shows the echoed query_string belongs to
    // this call and not to an earlier one.
    const bool with_body = method == "POST";
    auto answer =
        exchange(raw_request(method, path + "?caller=" + tag,
                             {with_body ? "Content-Length: 2" : "Accept: */*"}, with_body ? "hi" : ""));
    ASSERT_TRUE(answer) << tag << " got no answer";
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_NE(answer->body.find("\"caller=" + tag + "\""), std::string::npos) << answer->body;
  }

  // Content-Type is matched ignoring case, so "Application/JSON; charset=utf-8" passes. The body
  // must decode as ErrorDetails with a non-empty id and message.
  static void expect_json_error(const RawResponse& answer, int status) {
    EXPECT_EQ(answer.status, status) << answer.body;
    EXPECT_TRUE(contains_ignoring_case(answer.header("Content-Type").value_or(""), "application/json"));
    auto error = json::decode<service::ErrorDetails>(answer.body);
    ASSERT_TRUE(error) << answer.body;
    EXPECT_FALSE(error->error_id.empty());
    EXPECT_FALSE(error->error_message.empty());
  }

  // Sends a chunked body of `total` bytes after `head` and expects 413 and
  // the connection closed, whether or not the whole body got sent.
  void expect_chunked_body_refused(const std::string& head, std::size_t total) {
    auto connection = RawHttpConnection::open(port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(head));
    // Chunks are 256 KiB each, so a 4 MiB body is 16 pieces and a 33 MiB body is 132. Sending
    // stops once the service answers.
    connection.send_until_answered(chunked_pieces(total, 256 * 1024));
    auto answer = connection.read_response(10s);
    ASSERT_TRUE(answer) << "no answer to a chunked body of " << total << " bytes";
    expect_json_error(*answer, 413);
    // After a 413 the rest of the body is never read. The connection must therefore close instead
    // of waiting for it.
    EXPECT_TRUE(connection.closed_within(2s)) << "the connection stayed open after 413";
  }

  std::string api_call(const std::string& target) {
    // A keyed GET used as a health probe after each hostile case; validate must answer 200.
    return raw_request("GET", target, {"x-qf-apikey: " + std::string(key)});
  }
};

TEST_F(HttpFront, SlowConnectionsHoldNothingAnApiCallNeeds) {
  // Each slow connection sends a request line and Host but never the blank line that ends the
  // headers.
  constexpr int slow_count = 300;
  std::vector<RawHttpConnection> slow;
  for (int index = 0; index < slow_count; ++index) {
    auto connection = RawHttpConnection::open(port(), 1s);
    // The loop stops at the first failed connect, and the EXPECT below reports how many got
    // through.
    if (!connection.connected()) break;
    connection.send("GET /auth-service/v1/validate HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    slow.push_back(std::move(connection));
  }
  EXPECT_EQ(slow.size(), static_cast<std::size_t>(slow_count))
      << "the service stopped accepting connections after " << slow.size() << " slow ones";
  // Each slow connection sends one more header line a second, never the end.
  std::jthread trickle([&slow](std::stop_token stop) {
    // Sleeps in 100 ms ticks, so a stop request is seen within about 100 ms instead of a full
    // second. Each second, every connection gets one more header line.
    for (int line = 0; !stop.stop_requested(); ++line) {
      for (int tick = 0; tick < 10 && !stop.stop_requested(); ++tick) std::this_thread::sleep_for(100ms);
      for (auto& connection : slow) connection.send("X-Slow-" + std::to_string(line) + ": still here\r\n");
    }
  });
  // Waiting 1.5 s ensures at least one trickled line has gone out before the measured call.
  std::this_thread::sleep_for(1500ms);

  // The 3 s read limit only bounds how long the test waits; the call itself must be answered in
  // under 1 s.
  auto asked = Clock::now();
  auto answer = exchange(api_call("/auth-service/v1/validate"), 3s);
  auto took = Clock::now() - asked;
  // The thread holds references into `slow`, so it must stop and be joined before the connections
  // are destroyed by clear().
  trickle.request_stop();
  trickle.join();
  slow.clear();

  ASSERT_TRUE(answer) << "the API call got no answer within 3 s beside " << slow_count << " slow connections";
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST_F(HttpFront, HeadersPastTheLimitsGet431AndTheServiceGoesOn) {
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::string> headers;
  };
  std::vector<std::string> many_fields;
  // 150 short fields, each "X-Field-N: v", to exceed a field count limit rather than a size limit.
  for (int field = 0; field < 150; ++field) many_fields.push_back("X-Field-" + std::to_string(field) + ": v");
  std::vector<std::string> large_fields;
  // Four fields of 6 KiB each, 24 KiB in total, so no single field is huge but the sum is.
  for (int field = 0; field < 4; ++field)
    large_fields.push_back("X-Large-" + std::to_string(field) + ": " + std::string(6 * 1024, 'v'));
  const std::vector<Case> cases{
      {"a request line of 20 KiB", "/auth-service/v1/validate?pad=" + std::string(20 * 1024, 'a'), {}},
      {"150 header fields", "/auth-service/v1/validate", many_fields},
      {"24 KiB of headers in four fields", "/auth-service/v1/validate", large_fields},
      {"one header field of 20 KiB", "/auth-service/v1/validate", {"X-Huge: " + std::string(20 * 1024, 'v')}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto headers = test.headers;
    // Every case carries a valid key, so any refusal comes from size alone.
    headers.push_back("x-qf-apikey: " + std::string(key));
    auto request = raw_request("GET", test.target, headers);
    auto connection = RawHttpConnection::open(port());
    ASSERT_TRUE(connection.connected());
    std::vector<std::string> pieces;
    // The request is sent in 1 KiB pieces; a request of about 20.5 KiB becomes 21 pieces. The
    // service may answer 431 before all of them are sent.
    for (std::size_t offset = 0; offset < request.size(); offset += 1024)
      pieces.push_back(request.substr(offset, 1024));
    connection.send_until_answered(pieces);
    auto answer = connection.read_response(3s);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, 431) << answer->body;

    // A new connection confirms the service still serves a normal keyed call after each refusal.
    auto next = exchange(api_call("/auth-service/v1/validate"), 3s);
    ASSERT_TRUE(next) << "no answer after the refused request";
    EXPECT_EQ(next->status, 200) << next->body;
  }
}

TEST_F(HttpFront, AnUploadWithoutAKeyIsRefusedBeforeItsBodyIsSent) {
  struct Case {
    const char* name;
    const char* framing;
  };
  // 314572800 is 300 * 1048576, i.e. 300 MiB. Neither case carries a key, and only the headers are
  // ever sent.
  const std::vector<Case> cases{{"chunked", "Transfer-Encoding: chunked"},
                                {"300 MiB announced", "Content-Length: 314572800"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto connection = RawHttpConnection::open(port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(
        connection.send(raw_request("POST", "/core-service/v1/upload",
                                    {"Content-Type: multipart/form-data; boundary=cut", test.framing})));
    // Not a byte of the body is sent: the refusal must come without it.
    auto answer = connection.read_response(1s);
    ASSERT_TRUE(answer) << "no answer before the body was sent";
    expect_json_error(*answer, 401);
    // After a 401 nothing of the announced body will be read, so holding the connection open would
    // only wait for it.
    EXPECT_TRUE(connection.closed_within(2s)) << "the connection stayed open, waiting for the body";
  }
}

TEST_F(HttpFront, AChunkedUploadPastTheLimitGets413AndTheConnectionCloses) {
  // The limit drops to 256 KiB, so the 4 MiB chunked body is 16 times over it.
  start(256 * 1024);
  expect_chunked_body_refused(
      raw_request("POST", "/core-service/v1/upload",
                  {"x-qf-apikey: " + std::string(key), "Content-Type: multipart/form-data; boundary=cut",
                   "Transfer-Encoding: chunked"}),
      4 * mebibyte);
  // After the refused upload, the service still answers a keyed call on a new connection.
  auto next = exchange(api_call("/auth-service/v1/validate"), 3s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST_F(HttpFront, AChunkedFunctionBodyPastTheLimitGets413AndTheNextCallWorks) {
  auto path = deploy("front-post", post_request);
  ASSERT_FALSE(path.empty());
  // start() left the default 32 MiB limit, so 33 MiB is 1 MiB past it. Function calls carry no key
  // here.
  expect_chunked_body_refused(raw_request("POST", path + "?caller=large", {"Transfer-Encoding: chunked"}),
                              33 * mebibyte);
  expect_own_answer(path, "POST", "after-large");
}

TEST_F(HttpFront, MalformedRequestsGet400AndOtherCallersGetTheirOwnAnswers) {
  auto path = deploy("front-post", post_request);
  ASSERT_FALSE(path.empty());
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::string body;
  };
  // Control bytes inside header values, a repeated Content-Length, and Content-Length beside
  // chunked framing must each get a 400.
  const std::vector<Case> cases{
      {"a bare CR inside a header value", {"X-Note: one\rX-Injected: two", "Content-Length: 5"}, "hello"},
      {"an LF inside a header value", {"X-Note: one\nX-Injected: two", "Content-Length: 5"}, "hello"},
      {"a NUL inside a header value", {std::string("X-Note: one\0two", 15), "Content-Length: 5"}, "hello"},
      {"Content-Length twice, same value", {"Content-Length: 5", "Content-Length: 5"}, "hello"},
      {"Content-Length twice, different values", {"Content-Length: 5", "Content-Length: 0"}, "hello"},
      {"Content-Length with Transfer-Encoding",
       {"Content-Length: 10", "Transfer-Encoding: chunked"},
       "5\r\nhello\r\n0\r\n\r\n"},
  };
  // The index makes each pair of follow-up tags distinct, e.g. "first-3" and "second-3", so an
  // echo left over from an earlier case cannot match.
  int index = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ++index;
    auto answer = exchange(raw_request("POST", path + "?caller=attacker", test.headers, test.body), 3s);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, 400) << answer->body;
    // Two callers after it each get their own answer, nothing of the attacker's.
    expect_own_answer(path, "POST", "first-" + std::to_string(index));
    expect_own_answer(path, "POST", "second-" + std::to_string(index));
  }
}

TEST_F(HttpFront, MalformedFunctionAnswersGet502AndTheNextCallGetsItsOwnAnswer) {
  auto path = deploy("front-get", get_request);
  ASSERT_FALSE(path.empty());
  // These are the three keys of BAD_HEADERS in front_main. Each makes the function return "hello"
  // with one header the gateway must refuse.
  for (const char* malformation : {"duplicate-length", "space-before-colon", "bare-cr"}) {
    SCOPED_TRACE(malformation);
    auto answer = exchange(raw_request("GET", path + "?bad=" + malformation));
    ASSERT_TRUE(answer) << "no answer";
    expect_json_error(*answer, 502);
    // The 502 must carry none of the function's own body.
    EXPECT_EQ(answer->body.find("hello"), std::string::npos) << answer->body;
    expect_own_answer(path, "GET", std::string("after-") + malformation);
  }
}

TEST_F(HttpFront, AStreamedAnswerReachesTheCallerAsTheFunctionWritesIt) {
  auto path = deploy("front-get", get_request);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(exchange(raw_request("GET", path + "?warm=1")));  // The instance starts before the clock does.
  auto asked = Clock::now();
  auto answer = exchange(raw_request("GET", path + "?stream=1"));
  ASSERT_TRUE(answer) << "no answer";
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "first piece\nthe rest\n");
  // The function sleeps 1.5 s between pieces. A first body byte under 1 s shows the first piece
  // was forwarded before the rest was written. A whole answer of at least 1400 ms, 100 ms below
  // the sleep, shows both pieces came in the same answer.
  auto first = std::chrono::duration_cast<std::chrono::milliseconds>(answer->first_body_byte - asked);
  auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(answer->finished - asked);
  EXPECT_LT(first, 1s) << "the first piece took " << first.count() << " ms";
  EXPECT_GE(whole, 1400ms) << "the whole answer took " << whole.count() << " ms";
}

TEST_F(HttpFront, APostWithoutABodyIsAnsweredAtOnce) {
  auto path = deploy("front-post", post_request);
  ASSERT_FALSE(path.empty());
  // A warm call with an explicit zero length keeps instance start-up out of the 1 s limit below.
  ASSERT_TRUE(exchange(raw_request("POST", path + "?warm=1", {"Content-Length: 0"})));
  struct Case {
    const char* name;
    std::vector<std::string> headers;
  };
  // A POST with neither Content-Length nor chunked framing has an empty body. The front must not
  // wait for bytes that never come.
  const std::vector<Case> cases{{"no Content-Length", {}}, {"Content-Length: 0", {"Content-Length: 0"}}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto answer = exchange(raw_request("POST", path + "?caller=empty", test.headers), 1s);
    ASSERT_TRUE(answer) << "no answer within 1 s";
    EXPECT_EQ(answer->status, 200) << answer->body;
    // front_main echoes len(request.data) as "length", so 0 shows no bytes were passed on.
    EXPECT_NE(answer->body.find("\"length\": 0"), std::string::npos) << answer->body;
  }
}

TEST_F(HttpFront, HeadGetsTheHeadersOfGetAndNoBody) {
  auto path = deploy("front-get", get_request);
  ASSERT_FALSE(path.empty());
  // front_main answers ?bytes=10 with ten 'x' bytes, giving GET a known body.
  const std::string target = path + "?bytes=10";
  auto connection = RawHttpConnection::open(port());
  ASSERT_TRUE(connection.connected());
  ASSERT_TRUE(connection.send(raw_request("HEAD", target)));
  // Passing true tells the reader this answer has no body.
  auto head = connection.read_response(10s, true);
  ASSERT_TRUE(head) << "no answer to HEAD";
  // A body after HEAD's answer would be read as the start of the next answer.
  ASSERT_TRUE(connection.send(raw_request("GET", target)));
  auto get = connection.read_response(10s);
  ASSERT_TRUE(get) << "no well-formed answer to GET after HEAD on the same connection";
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, std::string(10, 'x'));
  // Content-Length is compared only when HEAD sent one, since a HEAD answer may leave it out.
  EXPECT_EQ(head->header("Content-Type"), get->header("Content-Type"));
  if (head->header("Content-Length")) {
    EXPECT_EQ(head->header("Content-Length"), get->header("Content-Length"));
  }
}

TEST_F(HttpFront, BrowserPreChecksAreAnsweredOnlyForTheOriginsAFunctionDeclares) {
  auto declared = deploy("front-browser", browser_request);
  auto undeclared = deploy("front-plain", get_request);
  ASSERT_FALSE(declared.empty());
  ASSERT_FALSE(undeclared.empty());
  struct Case {
    const char* name;
    std::string path;
    std::string origin;
    int status;
  };
  // Only the declared origin on the function that lists it earns a 204. An unlisted origin and a
  // function with no origins both get 405.
  const std::vector<Case> cases{
      {"a declared origin", declared, browser_origin, 204},
      {"an origin the function does not list", declared, "http://elsewhere.test", 405},
      {"a function that declares no origins", undeclared, browser_origin, 405}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A pre-check carries Origin plus the requested method and headers, with no body.
    auto answer = exchange(raw_request("OPTIONS", test.path,
                                       {"Origin: " + test.origin, "Access-Control-Request-Method: GET",
                                        "Access-Control-Request-Headers: content-type"}));
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, test.status) << answer->body;
    // Refusals must not carry Allow-Origin at all. continue skips the positive checks below.
    if (test.status != 204) {
      EXPECT_FALSE(answer->header("Access-Control-Allow-Origin"));
      continue;
    }
    // The exact origin must come back; a "*" wildcard would fail. Vary must name origin because
    // the answer depends on that header.
    EXPECT_EQ(answer->header("Access-Control-Allow-Origin").value_or(""), browser_origin);
    EXPECT_TRUE(contains_ignoring_case(answer->header("Access-Control-Allow-Methods").value_or(""), "GET"));
    EXPECT_TRUE(
        contains_ignoring_case(answer->header("Access-Control-Allow-Headers").value_or(""), "content-type"));
    EXPECT_TRUE(contains_ignoring_case(answer->header("Vary").value_or(""), "origin"));
  }
}

TEST_F(HttpFront, TheFunctionSeesWhereTheCallCameFromButNotTheKey) {
  auto path = deploy("front-get", get_request);
  ASSERT_FALSE(path.empty());
  // The request is written by hand so its Host is caller.test:8080. The function must see that
  // Host as forwardedHost, the loopback address as forwardedFor, and no key; Python's None
  // serialises as null.
  auto answer =
      exchange("GET " + path + "?caller=forwarded HTTP/1.1\r\nHost: caller.test:8080\r\nx-qf-apikey: " + key +
               "\r\n\r\n");
  ASSERT_TRUE(answer) << "no answer";
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_NE(answer->body.find(R"("forwardedHost": "caller.test:8080")"), std::string::npos) << answer->body;
  EXPECT_NE(answer->body.find(R"("forwardedFor": "127.0.0.1")"), std::string::npos) << answer->body;
  EXPECT_NE(answer->body.find(R"("key": null)"), std::string::npos) << answer->body;
  // The instance's own server name stays behind the gateway.
  auto server = answer->header("Server").value_or("");
  // Server is checked ignoring case for either name, so "BaseHTTP/0.6 Python/3.11" fails on both
  // counts.
  EXPECT_FALSE(contains_ignoring_case(server, "python") || contains_ignoring_case(server, "basehttp"))
      << server;
}

TEST_F(HttpFront, TheLogShowsControlCharactersOfPathsAndFunctionOutputEscaped) {
  auto path = deploy("front-get", get_request);
  ASSERT_FALSE(path.empty());
  // The percent-encoded ESC and BEL bytes sit in a path under the function. "TITLE" is a printable
  // marker showing the line was logged.
  auto odd_path = exchange(raw_request("GET", path + "/%1b]0;TITLE%07%1b[2Jx"));
  ASSERT_TRUE(odd_path);
  // ?say makes front_main print control bytes before the word "printed".
  auto printing = exchange(raw_request("GET", path + "?say=printed"));
  ASSERT_TRUE(printing);
  EXPECT_EQ(printing->status, 200);
  // A path outside any function, so the service logs it without calling one.
  auto odd_console = exchange(raw_request("GET", "/%1b]0;TITLE%07%1b[2Jconsole"));
  ASSERT_TRUE(odd_console);

  // The service is stopped before log_ is read, so the check sees everything it wrote.
  service_.reset();
  auto log = log_.str();
  EXPECT_NE(log.find("TITLE"), std::string::npos) << "the calls were not logged:\n" << log;
  EXPECT_NE(log.find("printed"), std::string::npos) << "the function's output was not logged:\n" << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << "the log carries a raw ESC";
  EXPECT_EQ(log.find('\x07'), std::string::npos) << "the log carries a raw BEL";
  // 0x9b is the single-byte C1 form of CSI, which some terminals act on just like ESC [.
  EXPECT_EQ(log.find('\x9b'), std::string::npos) << "the log carries a raw C1 CSI";
}

TEST_F(HttpFront, TheServiceMemoryStaysBoundedAfterNineLargeAnswers) {
#ifdef RIREDERUD_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing here";
#endif
  auto path = deploy("front-get", get_request);
  ASSERT_FALSE(path.empty());
  // Just under the 32 MiB a function may answer.
  const std::size_t size = 32 * mebibyte - 64 * 1024;
  // A one-byte warm call keeps instance start-up and first allocations out of the `before`
  // reading.
  ASSERT_TRUE(exchange(raw_request("GET", path + "?bytes=1")));
  // The service runs in this process; the test reads and drops each answer.
  const long before = resident_kibibytes();
  // Nine answers of 32 MiB - 64 KiB (33488896 bytes) total about 287 MiB.
  for (int call = 0; call < 9; ++call) {
    auto connection = RawHttpConnection::open(port());
    ASSERT_TRUE(connection.send(raw_request("GET", path + "?bytes=" + std::to_string(size))));
    // body_bytes counts what arrived; the body is checked only by size.
    auto answer = connection.read_response(10s, false, false);
    ASSERT_TRUE(answer) << "call " << call << " got no whole answer";
    ASSERT_EQ(answer->status, 200);
    ASSERT_EQ(answer->body_bytes, size);
  }
  const long grown = resident_kibibytes() - before;
  // The bound is 64 * 1000 * 1000 / 1024 = 62500 KiB, about 61 MiB, far below the roughly 287 MiB
  // sent. Growth under it shows the answers were not all kept. The message divides by 1024 to
  // report MiB.
  EXPECT_LT(grown, 64 * 1000 * 1000 / 1024) << "resident memory grew by " << grown / 1024 << " MiB";
}

}  // namespace
}  // namespace rirederud::devservice
