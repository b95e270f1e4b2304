/*
 * Exercises HttpClient::send against in-process FakeService and TlsService servers, checking both
 * what the client puts on the wire and what the Response or error holds. Each test builds a
 * Request with the get helper, adjusts its method, body or headers, sends it, and then reads back
 * the requests the fake recorded, in arrival order. The tests cover JSON and streamed bodies, gzip
 * replies, and error messages that name the method and address but never header values. They also
 * cover redirect limits and method rules, dropping the key header once a chain leaves its origin,
 * cookies kept per client, the exchange time limit, proxies named in the environment, and refusing
 * https-to-http hops, plus the encoding helpers.
 */
#include "service/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_service.h"
#include "support/tls_service.h"

namespace rirederud::service {
namespace {

using testing::FakeService;
using testing::RecordedRequest;
using testing::ScriptedReply;

// Sets only the address and headers. Method and body keep Request's defaults, which the error
// messages below show to be GET.
Request get(const std::string& url, std::vector<Header> headers = {}) {
  Request request;
  request.url = url;
  request.headers = std::move(headers);
  return request;
}

// The recorded request shows that the client adds Content-Length from the body (11 bytes), asks
// for gzip, sends a User-Agent and never sends Expect. Header names in the record match regardless
// of case. The reply's content type is reported as application/json.
TEST(HttpClient, SendsAJsonBodyWithItsHeaders) {
  FakeService service;
  service.on("POST", "/things", ScriptedReply::json(201, R"({"ok":true})"));
  HttpClient client{Environment{}};
  Request request = get(service.base_url() + "/things", {{"X-Qf-Apikey", "secret-key"}});
  request.method = "POST";
  request.body = StringBody{"application/json; charset=utf-8", R"({"a":"<b>"})"};

  auto response = client.send(request);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"ok":true})");
  EXPECT_EQ(response->content_type, "application/json");

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, R"({"a":"<b>"})");
  EXPECT_EQ(sent.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(sent.header("Content-Length"), "11");
  EXPECT_EQ(sent.header("x-qf-apikey"), "secret-key");
  EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");
  EXPECT_TRUE(sent.header("User-Agent").has_value());
  EXPECT_FALSE(sent.header("Expect").has_value());
}

// The reply is gzipped on the wire. The body comes back inflated, while its Content-Encoding
// header is still reported.
TEST(HttpClient, InflatesAGzipReply) {
  FakeService service;
  ScriptedReply reply = ScriptedReply::json(200, R"({"token":"t","expiry":"soon"})");
  reply.gzip = true;
  service.on("GET", "/z", reply);
  HttpClient client{Environment{}};
  auto response = client.send(get(service.base_url() + "/z"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->body, R"({"token":"t","expiry":"soon"})");
  EXPECT_EQ(response->header("content-encoding"), "gzip");
}

// Leaving the block destroys the fake, so nothing listens at the address when the request is sent.
// The error must start with the method in word form and the quoted address, and it must never
// contain the key header's value.
TEST(HttpClient, FailsWithTheMethodAndAddressWhenTheConnectionIsRefused) {
  std::string address;
  {
    FakeService closed;
    address = closed.base_url() + "/core-service/v1/entity";
  }
  HttpClient client{Environment{}};
  Request request = get(address, {{"X-Qf-Apikey", "never-shown-key"}});
  request.method = "DELETE";
  auto response = client.send(request);
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(response.error().message.starts_with("Delete \"" + address + "\": "))
      << response.error().message;
  EXPECT_EQ(response.error().message.find("never-shown-key"), std::string::npos);
}

// An address that does not parse fails without a connection, with the same method-and-address
// prefix.
TEST(HttpClient, RefusesAnAddressThatDoesNotParse) {
  HttpClient client{Environment{}};
  auto response = client.send(get("http://[broken/x"));
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(response.error().message.starts_with("Get \"http://[broken/x\": ")) << response.error().message;
}

// The chain runs origin, origin, elsewhere, then back to origin. The key header rides the first
// two hops and is dropped at the other server, where other headers such as X-Other still go.
TEST(HttpClient, KeepsTheKeyOnSameOriginRedirectsOnly) {
  FakeService origin;
  FakeService elsewhere;
  origin.on("GET", "/start", ScriptedReply::redirect(302, "/same"));
  origin.on("GET", "/same", ScriptedReply::redirect(307, elsewhere.base_url() + "/away"));
  elsewhere.on("GET", "/away", ScriptedReply::redirect(302, origin.base_url() + "/back"));
  origin.on("GET", "/back", ScriptedReply::json(200, "{}"));
  HttpClient client{Environment{}};

  auto response = client.send(get(origin.base_url() + "/start", {{"X-Qf-Apikey", "k"}, {"X-Other", "o"}}));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->status, 200);

  auto at_origin = origin.requests();
  auto away = elsewhere.requests();
  ASSERT_EQ(at_origin.size(), 3u);
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(at_origin[0].header("x-qf-apikey"), "k");
  EXPECT_EQ(at_origin[1].header("x-qf-apikey"), "k");
  EXPECT_FALSE(away[0].header("x-qf-apikey").has_value());
  EXPECT_EQ(away[0].header("x-other"), "o");
  // Once the chain has left the origin, coming back does not restore the key.
  EXPECT_FALSE(at_origin[2].header("x-qf-apikey").has_value());
}

// The same server, reached through localhost on the same port instead of the base address, counts
// as another origin, so the key is dropped on the second request.
TEST(HttpClient, TreatsAnotherHostNameOrPortAsAnotherOrigin) {
  FakeService service;
  const std::string by_name = "http://localhost:" + std::to_string(service.port());
  service.on("GET", "/start", ScriptedReply::redirect(301, by_name + "/next"));
  service.on("GET", "/next", ScriptedReply::json(200, "{}"));
  HttpClient client{Environment{}};
  ASSERT_TRUE(client.send(get(service.base_url() + "/start", {{"X-Qf-Apikey", "k"}})).ok());
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].header("x-qf-apikey").has_value());
}

// Every reply redirects, so the chain never ends. The client stops after 10 requests, /start and
// then /hop1 to /hop9, and the error names the last address it sent to, /hop9, not the unfollowed
// /hop10.
TEST(HttpClient, StopsAfterTenRequestsInAChain) {
  FakeService service;
  int hops = 0;
  service.otherwise(
      [&](const RecordedRequest&) { return ScriptedReply::redirect(302, "/hop" + std::to_string(++hops)); });
  HttpClient client{Environment{}};
  auto response = client.send(get(service.base_url() + "/start"));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().message, "Get \"" + service.base_url() + "/hop9\": stopped after 10 redirects");
  EXPECT_EQ(service.requests().size(), 10u);
}

// Nine redirects make ten requests, /start and then /hop1 to /hop9, and the tenth answers 200.
// This is the longest chain that still succeeds. substr(4) reads the number after /hop.
TEST(HttpClient, FollowsNineRedirects) {
  FakeService service;
  service.otherwise([&](const RecordedRequest& request) {
    int hop = request.path == "/start" ? 0 : std::stoi(request.path.substr(4));
    if (hop == 9) return ScriptedReply::json(200, "{}");
    return ScriptedReply::redirect(308, "/hop" + std::to_string(hop + 1));
  });
  HttpClient client{Environment{}};
  auto response = client.send(get(service.base_url() + "/start"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(service.requests().size(), 10u);
}

// One row: the first method, the redirect status, the method the second request must use, and
// whether the body and its Content-Type go along.
struct RedirectMethodCase {
  std::string method;
  int status;
  std::string next_method;
  bool keeps_body;
};

class RedirectMethods : public ::testing::TestWithParam<RedirectMethodCase> {};

TEST_P(RedirectMethods, FollowTheRulesOfEachStatus) {
  const auto& c = GetParam();
  FakeService service;
  service.on(c.method, "/from", ScriptedReply::redirect(c.status, "/to"));
  service.on(c.next_method, "/to", ScriptedReply::json(200, "{}"));
  HttpClient client{Environment{}};
  Request request = get(service.base_url() + "/from");
  request.method = c.method;
  request.body = StringBody{"application/json", "{\"x\":1}"};
  auto response = client.send(request);
  ASSERT_TRUE(response.ok()) << response.error().message;
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, c.next_method);
  EXPECT_EQ(requests[1].body, c.keeps_body ? "{\"x\":1}" : "");
  EXPECT_EQ(requests[1].header("Content-Type").has_value(), c.keeps_body);
}

// 301 and 302 turn POST into GET but keep DELETE as it is, and 303 turns both POST and DELETE into
// GET. 307 and 308 keep both method and body. Whenever the method changes or stays DELETE under
// 302 or 303, the body and its Content-Type are dropped.
INSTANTIATE_TEST_SUITE_P(Statuses, RedirectMethods,
                         ::testing::Values(RedirectMethodCase{"POST", 301, "GET", false},
                                           RedirectMethodCase{"POST", 302, "GET", false},
                                           RedirectMethodCase{"POST", 303, "GET", false},
                                           RedirectMethodCase{"DELETE", 302, "DELETE", false},
                                           RedirectMethodCase{"DELETE", 303, "GET", false},
                                           RedirectMethodCase{"POST", 307, "POST", true},
                                           RedirectMethodCase{"POST", 308, "POST", true},
                                           RedirectMethodCase{"DELETE", 307, "DELETE", true}));

// read and rewind share position, so once the first request has consumed the payload, the second
// can carry the full payload only if the body is rewound before resending. Each progress call must
// report the body's length as the total, and the last one must reach the full size.
TEST(HttpClient, ResendsAStreamedBodyAfterA307AndReportsProgress) {
  FakeService service;
  service.on("POST", "/upload", ScriptedReply::redirect(307, "/upload2"));
  service.on("POST", "/upload2", ScriptedReply::json(200, "{}"));
  const std::string payload(100000, 'z');
  std::size_t position = 0;
  StreamingBody body;
  body.content_type = "application/octet-stream";
  body.length = payload.size();
  body.read = [&](char* buffer, std::size_t capacity) -> Result<std::size_t> {
    std::size_t count = std::min(capacity, payload.size() - position);
    payload.copy(buffer, count, position);
    position += count;
    return count;
  };
  body.rewind = [&]() -> Status {
    position = 0;
    return {};
  };
  std::uint64_t last_sent = 0;
  Request request = get(service.base_url() + "/upload");
  request.method = "POST";
  request.body = body;
  request.on_upload_progress = [&](std::uint64_t sent, std::uint64_t total) {
    EXPECT_EQ(total, payload.size());
    last_sent = sent;
  };
  HttpClient client{Environment{}};
  auto response = client.send(request);
  ASSERT_TRUE(response.ok()) << response.error().message;
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, payload);
  EXPECT_EQ(requests[1].body, payload);
  EXPECT_EQ(last_sent, payload.size());
}

// The body claims 10 bytes, but every read fails. The send must abort, and the read's own message
// must appear in the error.
TEST(HttpClient, FailsWhenTheStreamedBodyCannotBeRead) {
  FakeService service;
  service.on("POST", "/upload", ScriptedReply::json(200, "{}"));
  StreamingBody body;
  body.length = 10;
  body.read = [](char*, std::size_t) -> Result<std::size_t> { return make_error("disk gone"); };
  Request request = get(service.base_url() + "/upload");
  request.method = "POST";
  request.body = body;
  HttpClient client{Environment{}};
  auto response = client.send(request);
  ASSERT_FALSE(response.ok());
  EXPECT_NE(response.error().message.find("disk gone"), std::string::npos);
}

// The cookie set by /first goes with the same client's next request. A new HttpClient starts
// without it, so the jar lives in each client object.
TEST(HttpClient, KeepsCookiesForItsLaterRequests) {
  FakeService service;
  ScriptedReply with_cookie = ScriptedReply::json(200, "{}");
  with_cookie.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
  service.on("GET", "/first", with_cookie);
  service.on("GET", "/second", ScriptedReply::json(200, "{}"));
  {
    HttpClient client{Environment{}};
    ASSERT_TRUE(client.send(get(service.base_url() + "/first")).ok());
    ASSERT_TRUE(client.send(get(service.base_url() + "/second")).ok());
  }
  HttpClient fresh{Environment{}};
  ASSERT_TRUE(fresh.send(get(service.base_url() + "/second")).ok());
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("Cookie"), "session=abc");
  EXPECT_FALSE(requests[2].header("Cookie").has_value());
}

// The handler sleeps 600 ms against a 150 ms exchange limit. The call must fail with time limit
// exceeded instead of waiting for the reply.
TEST(HttpClient, CutsOffAnExchangeAtItsTimeLimit) {
  FakeService service;
  service.on("GET", "/slow", [](const RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return ScriptedReply::json(200, "{}");
  });
  HttpClientSettings settings;
  settings.exchange_limit = std::chrono::milliseconds(150);
  HttpClient client{Environment{}, settings};
  auto response = client.send(get(service.base_url() + "/slow"));
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(
      response.error().message.starts_with("Get \"" + service.base_url() + "/slow\": time limit exceeded"))
      << response.error().message;
}

// The upper-case and lower-case variable names each route through the proxy. A proxied request
// carries the absolute address as its path, with the query kept apart and unchanged, including its
// +.
TEST(HttpClient, SendsThroughTheProxyTheEnvironmentNames) {
  FakeService proxy;
  proxy.otherwise([](const RecordedRequest&) { return ScriptedReply::json(200, R"({"via":"proxy"})"); });
  for (const char* variable : {"HTTP_PROXY", "http_proxy"}) {
    proxy.clear_requests();
    Environment environment;
    environment.set(variable, proxy.base_url());
    HttpClient client{environment};
    auto response = client.send(get("http://service.example.test/core-service/v1/exists?name=a+b"));
    ASSERT_TRUE(response.ok()) << variable << ": " << response.error().message;
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u) << variable;
    EXPECT_EQ(requests[0].path, "http://service.example.test/core-service/v1/exists");
    EXPECT_EQ(requests[0].query, "name=a+b");
  }
}

// Loopback targets bypass HTTP_PROXY, so the request reaches the fake directly and the dead proxy
// port is never tried.
TEST(HttpClient, ReachesLoopbackAndNoProxyHostsDirectly) {
  FakeService service;
  service.on("GET", "/direct", ScriptedReply::json(200, "{}"));
  Environment environment;
  // Nothing listens on port 9 of loopback: a proxied request would fail.
  environment.set("HTTP_PROXY", "http://127.0.0.1:9");
  HttpClient client{environment};
  ASSERT_TRUE(client.send(get(service.base_url() + "/direct")).ok());
  EXPECT_EQ(service.requests().size(), 1u);
}

// Input text, its expected form as a path segment, and its expected form as a query value.
struct EncodingCase {
  std::string text;
  std::string segment;
  std::string query_value;
};

TEST(HttpClient, NeverFollowsASecureChainIntoPlainTextToAnotherMachine) {
  const testing::TestCertificateAuthority authority;
  const testing::TlsService secure(authority);
  // Stands in for the other machine: a plain http:// request to any host that
  // is not loopback goes through it.
  FakeService proxy;
  proxy.otherwise([](const RecordedRequest&) { return ScriptedReply::json(200, R"({"token":"plain"})"); });
  HttpClient client{Environment(
      {{"SSL_CERT_FILE", authority.certificate_file().string()}, {"HTTP_PROXY", proxy.base_url()}})};
  struct Case {
    std::string target;
    bool followed;
  };
  const Case cases[] = {
      {"/to/http/plain.example.test/token", false},
      {"/to/https/localhost:" + std::to_string(secure.port()) + "/to/http/plain.example.test/token", false},
      {"/to/http/127.0.0.1:" + std::to_string(proxy.port()) + "/token", true},
      {"/to/http/localhost:" + std::to_string(proxy.port()) + "/token", true},
  };
  for (const auto& c : cases) {
    proxy.clear_requests();
    auto response = client.send(get(secure.base_url() + c.target));
    if (c.followed) {
      ASSERT_TRUE(response.ok()) << c.target << ": " << response.error().message;
      EXPECT_EQ(response->body, R"({"token":"plain"})");
      EXPECT_EQ(proxy.requests().size(), 1u) << c.target;
    } else {
      ASSERT_FALSE(response.ok()) << c.target;
      EXPECT_TRUE(response.error().message.ends_with(
          "\": refused a redirect from https to plain http at http://plain.example.test/token"))
          << response.error().message;
      EXPECT_TRUE(proxy.requests().empty()) << c.target;
    }
  }
}

// Path segments write a space as %20, and query values write it as +. Both encode reserved
// characters and % itself, and non-ASCII text is encoded byte by byte in upper-case hex.
// encode_query sorts its keys, and method_as_word gives the word form that error messages start
// with.
TEST(Encoding, EncodesPathSegmentsAndQueryValues) {
  for (const auto& [text, segment, query_value] :
       {EncodingCase{"plain-Name_1.2~", "plain-Name_1.2~", "plain-Name_1.2~"},
        EncodingCase{"a b&c", "a%20b%26c", "a+b%26c"},
        EncodingCase{"x/y?z=1#f", "x%2Fy%3Fz%3D1%23f", "x%2Fy%3Fz%3D1%23f"},
        EncodingCase{"100%+", "100%25%2B", "100%25%2B"}, EncodingCase{"é", "%C3%A9", "%C3%A9"}}) {
    EXPECT_EQ(encode_path_segment(text), segment);
    EXPECT_EQ(encode_query({{"id", text}}), "id=" + query_value);
  }
  EXPECT_EQ(encode_query({{"zeta", "1"}, {"alpha", "2"}}), "alpha=2&zeta=1");
  EXPECT_EQ(method_as_word("DELETE"), "Delete");
}

}  // namespace
}  // namespace rirederud::service
