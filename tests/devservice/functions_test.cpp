/*
 * Drives a running dev service end to end. Each test uploads a zipped function, polls its status
 * until the build ends, then calls it over HTTP and checks statuses, bodies, headers, metering,
 * logs and worker processes. The Functions fixture starts the service with a seeded key and uses
 * client_, service_ and log_ from RunningServiceTest, and restart replaces the service with
 * changed options. The Python and Node handlers kept as string constants read the query string, so
 * one deployed function can sleep, crash, hog memory or answer a large body on demand. Tests skip
 * when python3, node, npm or the bubblewrap sandbox is not available.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "devservice/platform/function_activity.h"
#include "devservice/platform/gateway.h"
#include "devservice/server.h"
#include "json/record.h"
#include "running_service_test_base.h"
#include "service/records/builds.h"
#include "service/records/deploy.h"
#include "service/records/library.h"
#include "support/temp_dir.h"
#include "zip_builder.h"

namespace rirederud::devservice {
namespace {

using rirederud::testing::TempDir;
using testing::build_zip;
using testing::ZipFixtureEntry;

// The same key is seeded into the service's options and passed to start_service, so the fixture's
// client is accepted.
constexpr const char* key = "functions-test-key-0001";

bool installed(const std::string& program) {
  // Runs `command -v` through the shell, and exit status 0 means the program was found on the
  // search path.
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string spec_json(const std::string& short_name, const std::string& runtime, const std::string& entry,
                      const std::string& requirements) {
  // Built by plain concatenation with no escaping, so the arguments must not contain quotes.
  // `requirements` is spliced in raw and must itself be a JSON object, such as get_request below.
  return R"({"name": "Test", "shortname": ")" + short_name + R"(", "runtime": ")" + runtime +
         R"(", "entrypoint": ")" + entry + R"(", "description": "A test function", "requirements": )" +
         requirements + "}";
}

// Request specs passed as the spec's "requirements". A GET-only spec lets the tests call with
// client_->Get, and the POST spec is used where a body is sent.
constexpr const char* get_request = R"({"requestType": "GET", "inputType": "NONE", "outputType": "JSON"})";
constexpr const char* post_request = R"({"requestType": "POST", "inputType": "NONE", "outputType": "JSON"})";

// A Python function whose main.py answers by the query: echo, sleep, crash,
// hog memory, print.
constexpr const char* python_main = R"(import json, os, sys, time

def handle(request):
    if "sleep" in request.args:
        time.sleep(float(request.args["sleep"]))
    if "crash" in request.args:
        os._exit(3)
    if "hold" in request.args:
        held = bytearray(int(request.args["hold"]) * 1024 * 1024)
        time.sleep(0.5)
        return str(len(held))
    if "big" in request.args:
        return "x" * int(request.args["big"])
    if "hog" in request.args:
        hoard = bytearray(600 * 1024 * 1024)
        return str(len(hoard))
    if "say" in request.args:
        print("function says " + request.args["say"])
    if "tuple" in request.args:
        return "made", 201, {"X-Made-By": "python"}
    return {"method": request.method, "args": request.args, "list": request.args.getlist("n"),
            "header": request.headers.get("x-custom"), "data": request.data.decode(),
            "json": request.get_json(silent=True), "version": VERSION}

VERSION = 1
)";

// Paths for one upload. The two function paths start at "/fn-", and status_path is the upload
// status route. All four are empty when the upload or its reply failed.
struct Deployed {
  std::string function_id;
  std::string small_path;
  std::string large_path;
  std::string status_path;
};

class Functions : public testing::RunningServiceTest {
 protected:
  // Every start, including each restart, begins from these options with only the test key seeded.
  static ServiceOptions default_options() {
    ServiceOptions options;
    options.seed_keys = {key};
    return options;
  }
  // Starts the service again, with the default options changed by `adjust`.
  void restart(const std::function<void(ServiceOptions&)>& adjust) {
    // The old service is destroyed before the new one starts, so the two never run at the same
    // time.
    service_.reset();
    auto options = default_options();
    adjust(options);
    start(options);
  }
  void start(ServiceOptions options = default_options()) {
    start_service(options, key);
    // 90 seconds is more than the 30-second sleeps some calls ask for, so the service's own call
    // time, not the client, decides those calls.
    if (client_) client_->set_read_timeout(std::chrono::seconds(90));
  }
  void SetUp() override {
    // Skipping in SetUp skips every test in the fixture, including the Node ones, because they all
    // share this service.
    if (!installed("python3")) GTEST_SKIP() << "python3 is not installed";
    start();
  }

  Deployed deploy(const std::string& name, const std::vector<ZipFixtureEntry>& files) {
    // The zip holds one top-level folder named after the function, with its directory entry first
    // and every file placed inside it.
    std::vector<ZipFixtureEntry> entries{{name + "/", "", false}};
    for (const auto& file : files) entries.push_back({name + "/" + file.name, file.content, file.deflate});
    httplib::MultipartFormDataItems form{{"file", build_zip(entries), name + ".zip", "application/zip"}};
    auto reply = client_->Post("/core-service/v1/upload", form);
    // EXPECT rather than ASSERT because the helper returns a value. On failure an empty Deployed
    // goes back, and later calls on its empty paths fail visibly.
    EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no reply");
    if (!reply || reply->status != 200) return {};
    auto deployed = json::decode<service::DeployedFunctionResponse>(reply->body);
    EXPECT_TRUE(deployed && deployed->deployed_details.size() == 2);
    if (!deployed || deployed->deployed_details.size() != 2) return {};
    // Keeps the URL from "/fn-" on. For a URL ending in "/fn-0123-small/fn-0123" that suffix is
    // kept. A URL without "/fn-" makes substr throw out_of_range.
    auto path_of = [](const std::string& url) { return url.substr(url.find("/fn-")); };
    // The first deployed detail is taken as the small size and the second as the large one.
    return {deployed->function_id, path_of(deployed->deployed_details[0].function_url),
            path_of(deployed->deployed_details[1].function_url),
            "/core-service/v1/upload/" + deployed->deployed_details[0].opid + "/" + deployed->function_id};
  }

  Deployed deploy_python(const std::string& name, const std::string& main = python_main,
                         const std::string& requirements = get_request) {
    return deploy(
        name, {{"quelmspec.json", spec_json(name, "python311", "handle", requirements)}, {"main.py", main}});
  }

  // The status reply once the build ended.
  httplib::Result status_after_build(const Deployed& deployed) {
    // Polls up to 60 times with no pause. It returns the first reply that is missing, is not 200,
    // or no longer mentions DEPLOYING, so a 422 for a failed build comes back at once. After 60
    // tries one last GET is returned whatever it says.
    for (int attempt = 0; attempt < 60; ++attempt) {
      auto reply = client_->Get(deployed.status_path);
      if (!reply || reply->status != 200 || reply->body.find("DEPLOYING") == std::string::npos) return reply;
    }
    return client_->Get(deployed.status_path);
  }

  // ASSERT inside a void helper ends only the helper, so a caller that must stop on failure would
  // need its own check.
  void expect_ready(const Deployed& deployed) {
    auto status = status_after_build(deployed);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->status, 200) << status->body;
    ASSERT_NE(status->body.find("\"DEPLOYED\""), std::string::npos) << status->body;
  }

  // Error bodies must decode as ErrorDetails with a non-empty id and a message containing
  // `message_part`. Static, because it uses only the reply.
  static void expect_error(const httplib::Result& reply, int status, const std::string& message_part) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status) << reply->body;
    auto error = json::decode<service::ErrorDetails>(reply->body);
    ASSERT_TRUE(error) << reply->body;
    EXPECT_FALSE(error->error_id.empty());
    EXPECT_NE(error->error_message.find(message_part), std::string::npos) << error->error_message;
  }

  // The service is destroyed before log_ is read, so nothing more is written while it is read. The
  // test cannot call the service after this.
  std::string log_text() {
    service_.reset();
    return log_.str();
  }
};

TEST_F(Functions, PythonFunctionSeesTheCallAndShapesItsReply) {
  auto deployed = deploy_python("py-echo", python_main, post_request);
  expect_ready(deployed);

  // The extra "/below/it" after the function path must still reach the function, and "n" is given
  // twice to compare args with getlist.
  auto reply = client_->Post(deployed.small_path + "/below/it?n=1&n=2&q=x", {{"X-Custom", "yes"}},
                             R"({"a": [1, 2]})", "application/json");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_NE(reply->get_header_value("Content-Type").find("application/json"), std::string::npos);
  // args keeps the first value of "n" while list keeps both, and the JSON body shows up both as
  // raw data and parsed.
  for (const char* part :
       {R"("method": "POST")", R"("args": {"n": "1", "q": "x"})", R"("list": ["1", "2"])",
        R"("header": "yes")", R"("data": "{\"a\": [1, 2]}")", R"("json": {"a": [1, 2]})"}) {
    EXPECT_NE(reply->body.find(part), std::string::npos) << part << "\n" << reply->body;
  }

  // A (body, status, headers) tuple from the Python handler becomes a 201 with the custom header.
  auto made = client_->Post(deployed.large_path + "?tuple=1", "", "text/plain");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 201);
  EXPECT_EQ(made->body, "made");
  EXPECT_EQ(made->get_header_value("X-Made-By"), "python");

  // An unknown function id in both path segments answers 404 with "no function".
  expect_error(client_->Post("/fn-0123-small/fn-0123", "", "text/plain"), 404, "no function");
  // The real small prefix with an unknown final segment also answers 404, so both segments must
  // match.
  expect_error(client_->Post(deployed.small_path.substr(0, deployed.small_path.rfind('/')) + "/fn-0123", "",
                             "text/plain"),
               404, "no function");
}

TEST_F(Functions, NodeFunctionSeesTheCallAndShapesItsReply) {
  if (!installed("node")) GTEST_SKIP() << "node is not installed";
  const char* index = R"(
exports.handle = (req, res) => {
  if (req.query.text) return res.status(202).set('X-Kind', 'text').send('plain ' + req.query.text);
  if (req.query.async) return Promise.resolve().then(() => res.json({ later: true }));
  res.json({ method: req.method, query: req.query, header: req.headers['x-custom'], body: req.body,
             raw: Buffer.isBuffer(req.body) ? req.body.toString() : null });
};
)";
  auto deployed =
      deploy("node-echo", {{"quelmspec.json", spec_json("node-echo", "nodejs20", "handle", post_request)},
                           {"index.js", index},
                           {"package.json", R"({"name": "node-echo", "main": "index.js"})"}});
  expect_ready(deployed);

  // An application/json body reaches the Node handler parsed, so "raw" is null.
  auto parsed =
      client_->Post(deployed.small_path + "?a=1", {{"X-Custom", "yes"}}, R"({"n": 5})", "application/json");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->status, 200) << parsed->body;
  EXPECT_EQ(parsed->body, R"({"method":"POST","query":{"a":"1"},"header":"yes","body":{"n":5},"raw":null})");

  // An octet-stream body reaches the handler as a Buffer, which the handler turns back into text.
  auto raw = client_->Post(deployed.small_path, "bytes here", "application/octet-stream");
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->body.find(R"("raw":"bytes here")"), std::string::npos) << raw->body;

  auto text = client_->Post(deployed.small_path + "?text=hi", "", "text/plain");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 202);
  EXPECT_EQ(text->body, "plain hi");
  EXPECT_EQ(text->get_header_value("X-Kind"), "text");
  // The handler answers from a resolved promise after it has returned, and the reply must still
  // arrive.
  auto later = client_->Post(deployed.small_path + "?async=1", "", "text/plain");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->body, R"({"later":true})");
}

TEST_F(Functions, PlatformRulesAnswerBeforeTheFunctionRuns) {
  // Both "id" and "page" are required and "note" is optional, so the platform can refuse calls
  // before Python runs.
  auto deployed = deploy_python("py-rules", python_main,
                                R"({"requestType": "POST", "inputType": "JSON", "outputType": "JSON",
          "queryParams": [{"name": "id", "required": true}, {"name": "page", "required": true},
                          {"name": "note", "required": false}]})");
  expect_ready(deployed);

  // A GET against a POST-only spec gets 405, and the message names the allowed method.
  expect_error(client_->Get(deployed.small_path + "?id=1&page=2"), 405, "POST");
  expect_error(client_->Post(deployed.small_path + "?page=2", "{}", "application/json"), 400, "id");
  // With both required parameters missing, the message lists them comma-separated in spec order.
  expect_error(client_->Post(deployed.small_path, "{}", "application/json"), 400, "id, page");
  // A truncated JSON body is refused with 400 because the spec's inputType is JSON.
  expect_error(client_->Post(deployed.small_path + "?id=1&page=2", "{\"a\":", "application/json"), 400,
               "JSON");
  auto accepted = client_->Post(deployed.small_path + "?id=1&page=2", "{\"a\": 1}", "application/json");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200) << accepted->body;

  // The refused calls are metered apart and stay out of the listing's average.
  auto metered =
      service_->activity().metering().series(deployed.function_id, std::chrono::system_clock::now(), 60);
  // Five calls in all: the four refusals above plus the one accepted call.
  EXPECT_EQ(metered.total.calls, 5);
  EXPECT_EQ(metered.total.refused, 4);
  EXPECT_EQ(metered.total.statuses[3], 4u);
  auto listing = json::decode<service::LibraryResponse>(client_->Get("/core-service/v1/library")->body);
  ASSERT_TRUE(listing);
  auto row = std::find_if(listing->library_item.begin(), listing->library_item.end(),
                          [](const auto& item) { return item.name == "py-rules"; });
  ASSERT_NE(row, listing->library_item.end());
  ASSERT_TRUE(row->sizes);
  // Only the accepted call counts toward the listing's invocation count.
  EXPECT_EQ((*row->sizes)[0].invocation_count, 1);
}

TEST_F(Functions, OversizedBodiesGet413) {
  // 64 KiB limit: the 100 KiB body below exceeds it and the 1 KiB body fits.
  restart([](ServiceOptions& options) { options.max_upload_bytes = 64 * 1024; });
  auto deployed = deploy_python("py-size", python_main, post_request);
  expect_ready(deployed);
  expect_error(client_->Post(deployed.small_path, std::string(100 * 1024, 'x'), "text/plain"), 413,
               "too large");
  auto fits = client_->Post(deployed.small_path, std::string(1024, 'x'), "text/plain");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
}

TEST_F(Functions, CallPastItsTimeGets504AndTheNextCallWorks) {
  // The 2-second call time shows up in the 504 message as "within 2 seconds".
  restart([](ServiceOptions& options) { options.instances.small.call_time = std::chrono::seconds(2); });
  auto deployed = deploy_python("py-sleep");
  expect_ready(deployed);
  auto started = std::chrono::steady_clock::now();
  // sleep=30 outlasts the call time, so the service must cut the call itself.
  expect_error(client_->Get(deployed.small_path + "?sleep=30"), 504, "within 2 seconds");
  auto took = std::chrono::steady_clock::now() - started;
  // Between 1.9 and 6 seconds: the cut happens near the 2-second limit and not after the 30-second
  // sleep.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(6));
  // A call right after the timeout must succeed, so the hung call cannot block the function.
  auto next = client_->Get(deployed.small_path);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST_F(Functions, MemoryHogsAndCrashesGet502WithoutServiceDetailsAndTheNextCallWorks) {
  auto deployed = deploy_python("py-crash");
  expect_ready(deployed);
  // hog allocates 600 MiB and crash exits the worker with status 3. Both must come back as 502.
  for (const char* query : {"?hog=1", "?crash=1"}) {
    SCOPED_TRACE(query);
    auto broken = client_->Get(deployed.small_path + query);
    expect_error(broken, 502, "function");
    // The error body must not reveal the loopback address or temporary paths of the service.
    EXPECT_EQ(broken->body.find("127.0.0.1"), std::string::npos) << broken->body;
    EXPECT_EQ(broken->body.find("/tmp"), std::string::npos) << broken->body;
    // After each failure a plain call must get 200 again.
    auto next = client_->Get(deployed.small_path);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
  }
}

// Calls made at once from threads of their own; the statuses in order.
std::vector<int> call_together(int port, const std::vector<std::string>& targets) {
  // Each target gets its own thread through std::async with launch::async and its own client, so
  // the calls really overlap.
  std::vector<std::future<int>> calls;
  for (const auto& target : targets) {
    calls.push_back(std::async(std::launch::async, [port, target] {
      httplib::Client caller("127.0.0.1", port);
      caller.set_read_timeout(std::chrono::seconds(60));
      auto reply = caller.Get(target);
      // Status 0 stands for no reply at all, which no expected HTTP status matches.
      return reply ? reply->status : 0;
    }));
  }
  std::vector<int> statuses;
  // Futures are read in the order they were started, so statuses[i] belongs to targets[i]. This
  // blocks until every call has ended.
  for (auto& call : calls) statuses.push_back(call.get());
  return statuses;
}

TEST_F(Functions, ACallThatCrashesOrTimesOutLeavesItsNeighboursAnswering) {
  // With a 4-second call time, the 1.5-second sleeps finish and the 30-second one is cut.
  restart([](ServiceOptions& options) { options.instances.small.call_time = std::chrono::seconds(4); });
  auto deployed = deploy_python("py-neighbours");
  expect_ready(deployed);
  std::vector<std::string> targets(8, deployed.small_path + "?sleep=1.5");
  // Index 8 crashes after half a second, while its neighbours are still sleeping.
  targets.push_back(deployed.small_path + "?sleep=0.5&crash=1");
  // Index 9 runs past the call time.
  targets.push_back(deployed.small_path + "?sleep=30");
  auto statuses = call_together(service_->port(), targets);
  // All eight 1.5-second callers must get 200 despite the crash and the timeout beside them.
  EXPECT_EQ(std::count(statuses.begin(), statuses.begin() + 8, 200), 8);
  EXPECT_EQ(statuses[8], 502);
  EXPECT_EQ(statuses[9], 504);
}

TEST_F(Functions, EachInstanceHasItsOwnMemoryWhateverTheConcurrency) {
  auto deployed = deploy_python("py-holder");
  expect_ready(deployed);
  // Sixteen calls each hold 120 MiB for half a second, 1920 MiB at once, and all must succeed.
  auto statuses =
      call_together(service_->port(), std::vector<std::string>(16, deployed.small_path + "?hold=120"));
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 16);
}

TEST_F(Functions, AnAnswerBeyondTheLimitGets502AndTheNextCallWorks) {
  // 1 MiB is 1048576 bytes, the number the 502 message must quote.
  restart([](ServiceOptions& options) { options.instances.max_response_bytes = 1024 * 1024; });
  auto deployed = deploy_python("py-talkative");
  expect_ready(deployed);
  // 2,000,000 characters exceed the limit, while 1000 below fit.
  expect_error(client_->Get(deployed.small_path + "?big=2000000"), 502, "larger than 1048576 bytes");
  auto next = client_->Get(deployed.small_path + "?big=1000");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST_F(Functions, AFunctionStillBuildingAnswers503WithRetryAfter) {
  // The sleep runs at import, so the build takes at least 3 seconds and the call right after
  // upload finds it unfinished.
  auto deployed = deploy_python("py-slow-build", std::string("import time\ntime.sleep(3)\n") + python_main);
  auto early = client_->Get(deployed.small_path);
  expect_error(early, 503, "still being built");
  // The 503 must carry Retry-After of 5 seconds.
  EXPECT_EQ(early->get_header_value("Retry-After"), "5");
  expect_ready(deployed);
  auto ready = client_->Get(deployed.small_path);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 200);
}

TEST_F(Functions, OnlyTheServingVersionAndTheOneBeforeStayOnDisk) {
  TempDir state;
  // The state directory must outlive the restart, because the versions are looked for there
  // afterwards.
  restart([&state](ServiceOptions& options) { options.state_directory = state.path().string(); });
  std::string function_id;
  // Three good uploads under one name give versions 1 to 3 of the same function id.
  for (int version = 1; version <= 3; ++version) {
    auto deployed = deploy_python("py-versions");
    expect_ready(deployed);
    function_id = deployed.function_id;
  }
  // The unclosed parenthesis makes this fourth upload fail with a SyntaxError.
  auto broken = deploy_python("py-versions", "def handle(request):\n    return (\n");
  expect_error(status_after_build(broken), 422, "SyntaxError");
  std::vector<std::string> kept;
  // Lists the function's folder under functions/<id> in the state directory.
  for (const auto& entry : std::filesystem::directory_iterator(state.path() / "functions" / function_id)) {
    kept.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no order, so the names are sorted before comparing.
  std::sort(kept.begin(), kept.end());
  // Only v2 and v3 may remain: v1 is gone and the failed build leaves no folder.
  EXPECT_EQ(kept, (std::vector<std::string>{"v2", "v3"}));
}

TEST_F(Functions, CallsBeyondSixteenInFlightGet429) {
  auto deployed = deploy_python("py-busy");
  expect_ready(deployed);
  // Twenty two-second calls at once, more than the sixteen allowed in flight.
  auto statuses =
      call_together(service_->port(), std::vector<std::string>(20, deployed.small_path + "?sleep=2"));
  const auto answered = std::count(statuses.begin(), statuses.end(), 200);
  const auto refused = std::count(statuses.begin(), statuses.end(), 429);
  // Every call must be either answered or refused. Timing decides the exact split, so only the
  // bounds are checked.
  EXPECT_EQ(answered + refused, 20);
  EXPECT_LE(answered, 16);
  EXPECT_GE(refused, 4);
}

TEST_F(Functions, FailedBuildsBecomeBadBuildsInTheBuildsOwnWords) {
  struct Case {
    const char* name;
    std::vector<ZipFixtureEntry> files;
    std::vector<const char*> words;
  };
  // Each case lists its files and the words its build log must contain.
  std::vector<Case> cases{
      {"py-syntax",
       {{"quelmspec.json", spec_json("py-syntax", "python311", "handle", get_request)},
        {"main.py", "def handle(request)\n    return 1\n"}},
       {"main.py", "line 1", "SyntaxError"}},
      {"py-missing-dependency",
       {{"quelmspec.json", spec_json("py-missing-dependency", "python311", "handle", get_request)},
        {"main.py", "def handle(request):\n    return 1\n"},
        {"requirements.txt", "# needed\nno-such-package-here==1.0\njson-surely-absent>=2\n"}},
       {"no-such-package-here, json-surely-absent"}},
      {"py-no-entry",
       {{"quelmspec.json", spec_json("py-no-entry", "python311", "handle", get_request)},
        {"main.py", "def other(request):\n    return 1\n"}},
       {"entry point handle is not defined"}},
      {"py-vcs-requirement",
       {{"quelmspec.json", spec_json("py-vcs-requirement", "python311", "handle", get_request)},
        {"main.py", "def handle(request):\n    return 1\n"},
        {"requirements.txt", "requests\ngit+https://example.invalid/six.git#egg=six\n"}},
       {"requirements.txt line 2: git+https://example.invalid/six.git#egg=six is not supported"}}};
  // The Node cases are added only when node is installed. The Python cases always run.
  if (installed("node")) {
    cases.push_back({"node-syntax",
                     {{"quelmspec.json", spec_json("node-syntax", "nodejs20", "handle", get_request)},
                      {"index.js", "exports.handle = (req, res) => {\n  res.json({);\n};\n"}},
                     {"index.js:2", "SyntaxError"}});
    cases.push_back({"node-not-a-function",
                     {{"quelmspec.json", spec_json("node-not-a-function", "nodejs20", "handle", get_request)},
                      {"index.js", "exports.handle = 42;\n"}},
                     {"is not a function"}});
  }
  for (const auto& [name, files, words] : cases) {
    SCOPED_TRACE(name);
    auto deployed = deploy(name, files);
    // Each failed build must give status 422 saying the build failed.
    expect_error(status_after_build(deployed), 422, "the build failed");
    // The bad build must then be listed under its function name with the same function id.
    auto builds = json::decode<service::BadBuildResponse>(client_->Get("/core-service/v1/badbuilds")->body);
    ASSERT_TRUE(builds);
    auto found = std::find_if(builds->bad_builds.begin(), builds->bad_builds.end(),
                              [&, &wanted = name](const auto& build) { return build.name == wanted; });
    ASSERT_NE(found, builds->bad_builds.end());
    EXPECT_EQ(found->function_id, deployed.function_id);
    for (const char* word : words)
      EXPECT_NE(found->error_message.find(word), std::string::npos) << found->error_message;
    // Every bad-build message must begin with the toolchain line.
    EXPECT_TRUE(found->error_message.starts_with("toolchain: ")) << found->error_message;
    // Temporary build paths must not appear in the message shown to the user.
    EXPECT_EQ(found->error_message.find("/tmp/"), std::string::npos) << found->error_message;
    // A function whose only build failed is not served at all.
    expect_error(client_->Get(deployed.small_path), 404, "no function");
  }
}

TEST_F(Functions, AFailedUpgradeLeavesTheServingVersionServing) {
  auto first = deploy_python("py-upgrade");
  expect_ready(first);
  // Same name as the first upload, so this is a new version of the serving function.
  auto broken = deploy_python("py-upgrade", "def handle(request):\n    return (\n");
  expect_error(status_after_build(broken), 422, "SyntaxError");
  // After the failed upgrade the first version must still answer, showing VERSION 1.
  auto still = client_->Get(first.small_path);
  ASSERT_TRUE(still);
  EXPECT_NE(still->body.find(R"("version": 1)"), std::string::npos) << still->body;

  std::string second_main = python_main;
  // "VERSION = 1" is 11 characters, so exactly that text becomes "VERSION = 3".
  second_main.replace(second_main.find("VERSION = 1"), 11, "VERSION = 3");
  auto fixed = deploy_python("py-upgrade", second_main);
  expect_ready(fixed);
  // The same small path now serves the new code.
  auto upgraded = client_->Get(first.small_path);
  ASSERT_TRUE(upgraded);
  EXPECT_NE(upgraded->body.find(R"("version": 3)"), std::string::npos) << upgraded->body;
}

TEST_F(Functions, CallsAreCountedInTheLibraryListingAndLogged) {
  auto deployed = deploy_python("py-metered");
  expect_ready(deployed);
  // Three small calls with a sub-path and a "say" query, so the function prints a line, then one
  // large call.
  for (int call = 0; call < 3; ++call) ASSERT_TRUE(client_->Get(deployed.small_path + "/a/b?say=hi"));
  ASSERT_TRUE(client_->Get(deployed.large_path));

  auto listing = json::decode<service::LibraryResponse>(client_->Get("/core-service/v1/library")->body);
  ASSERT_TRUE(listing);
  auto row = std::find_if(listing->library_item.begin(), listing->library_item.end(),
                          [](const auto& item) { return item.name == "py-metered"; });
  ASSERT_NE(row, listing->library_item.end());
  ASSERT_TRUE(row->sizes);
  // One row per size, with small first: three calls and a positive average time, then large with
  // one call.
  ASSERT_EQ(row->sizes->size(), 2u);
  EXPECT_EQ((*row->sizes)[0].size, "small");
  EXPECT_EQ((*row->sizes)[0].invocation_count, 3);
  EXPECT_GT((*row->sizes)[0].avg_response_time.count(), 0);
  EXPECT_EQ((*row->sizes)[1].invocation_count, 1);
  // "image-resize" is a seeded entry that was never called, so it has no size rows at all.
  auto seeded = std::find_if(listing->library_item.begin(), listing->library_item.end(),
                             [](const auto& item) { return item.name == "image-resize"; });
  ASSERT_NE(seeded, listing->library_item.end());
  EXPECT_FALSE(seeded->sizes);

  // The function's own lines, apart from the service's, for the console.
  std::vector<std::string> lines;
  // Logs are read per function id, so only this function's lines are collected.
  for (const auto& line : service_->activity().logs().newest(deployed.function_id))
    lines.push_back(line.text);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "function says hi"), lines.end());
  // The call line names the path below the function, "/a/b", and not the full function path.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("GET /a/b 200 "); }));
  // One instance per size called, since both small and large were called.
  auto instances = service_->gateway().instances_of(deployed.function_id);
  EXPECT_EQ(instances.size(), 2u);

  // These lines come from the service's own log, so log_text has to stop the service first.
  auto log = log_text();
  EXPECT_NE(log.find("cold start py-metered small version 1"), std::string::npos) << log;
  EXPECT_NE(log.find("call py-metered small GET /a/b 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("py-metered small: function says hi"), std::string::npos) << log;
}

TEST_F(Functions, AColdStartDoesNotDelayCallsOfAnotherFunction) {
  auto warm = deploy_python("py-warm");
  expect_ready(warm);
  // A first call makes py-warm warm before the slow function is cold-started.
  ASSERT_TRUE(client_->Get(warm.small_path));
  auto slow = deploy_python("py-slow-start", std::string("import time\ntime.sleep(3)\n") + python_main);
  expect_ready(slow);

  // The first call to the slow function pays its 3-second import, run on its own thread.
  auto cold_call = std::async(std::launch::async, [&] {
    httplib::Client caller("127.0.0.1", service_->port());
    caller.set_read_timeout(std::chrono::seconds(30));
    auto reply = caller.Get(slow.small_path);
    return reply ? reply->status : 0;
  });
  // 300 ms gives the cold start time to begin before the warm calls are timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Eight calls 250 ms apart cover about two seconds of the cold start, and each must finish under
  // one second.
  for (int call = 0; call < 8; ++call) {
    auto started = std::chrono::steady_clock::now();
    auto reply = client_->Get(warm.small_path);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "call " << call;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // The cold call must still succeed once its import is done.
  EXPECT_EQ(cold_call.get(), 200);
}

// A function that looks around: which of the given files it can read, whether
// it can signal the service, and how many processes it sees.
constexpr const char* nosy_main = R"(import os

def handle(request):
    found = {}
    for name in ("database", "source"):
        try:
            with open(request.args[name], "rb") as file:
                file.read(1)
            found[name] = "read"
        except OSError as error:
            found[name] = type(error).__name__
    try:
        os.kill(int(request.args["service"]), 0)
        found["signal"] = "delivered"
    except OSError as error:
        found["signal"] = type(error).__name__
    found["processes"] = len([entry for entry in os.listdir("/proc") if entry.isdigit()])
    return found
)";

TEST_F(Functions, ASandboxedFunctionSeesNothingOfTheMachineOrTheService) {
  // log_ holds the output of the start in SetUp, and a sandboxed service mentions "bubblewrap
  // sandbox" there.
  if (log_.str().find("bubblewrap sandbox") == std::string::npos) {
    GTEST_SKIP() << "functions run as plain processes here: " << log_.str();
  }
  TempDir state;
  // The database sits in a temporary folder, and the function is told its full path.
  const std::string database = (state.path() / "service.db").string();
  restart([&database](ServiceOptions& options) { options.database_path = database; });
  auto deployed = deploy_python("py-nosy", nosy_main);
  expect_ready(deployed);
  // RIREDERUD_SOURCE_DIR must expand to a string literal, because it is joined with the literals
  // around it at compile time.
  auto reply = client_->Get(deployed.small_path + "?database=" + database +
                            "&source=" RIREDERUD_SOURCE_DIR "/README.md&service=" + std::to_string(getpid()));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  // Both paths must be invisible inside the sandbox, raising FileNotFoundError rather than a
  // permission error.
  EXPECT_NE(reply->body.find(R"("database": "FileNotFoundError")"), std::string::npos) << reply->body;
  EXPECT_NE(reply->body.find(R"("source": "FileNotFoundError")"), std::string::npos) << reply->body;
  EXPECT_EQ(reply->body.find(R"("signal": "delivered")"), std::string::npos) << reply->body;
  // The function may see at most three processes, so its view of /proc must exclude the service's
  // processes.
  EXPECT_TRUE(std::regex_search(reply->body, std::regex(R"("processes": [1-3]\b)"))) << reply->body;
}

// Signal 0 is never delivered; it only checks the pid. Any error other than ESRCH, such as EPERM,
// counts as existing. An unreaped zombie also counts, so the service must reap its workers too.
bool process_exists(int pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

TEST_F(Functions, NoWorkerOutlivesTheServiceOrItsOwnDeath) {
  auto deployed = deploy_python("py-lifecycle");
  expect_ready(deployed);
  // One small and one large call, so two workers are running.
  ASSERT_TRUE(client_->Get(deployed.small_path));
  ASSERT_TRUE(client_->Get(deployed.large_path));
  auto first = service_->gateway().worker_pids();
  ASSERT_EQ(first.size(), 2u);

  // Both workers are killed without warning.
  for (int pid : first) kill(pid, SIGKILL);
  // 200 ms lets the kills take effect before the function is called again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Both sizes must answer again, which needs new workers.
  ASSERT_TRUE(client_->Get(deployed.large_path));
  auto after_kill = client_->Get(deployed.small_path);
  ASSERT_TRUE(after_kill);
  EXPECT_EQ(after_kill->status, 200);
  auto second = service_->gateway().worker_pids();
  ASSERT_EQ(second.size(), 2u);
  // The killed workers must be gone, which also needs the service to have reaped them.
  for (int pid : first) EXPECT_FALSE(process_exists(pid)) << pid;

  // Destroying the service must end the workers started after the kill.
  service_.reset();
  for (int pid : second) EXPECT_FALSE(process_exists(pid)) << pid;
}

}  // namespace
}  // namespace rirederud::devservice

namespace rirederud::devservice {
namespace {

// Puts a folder first on this process's search path while it lives; the
// service looks its toolchains up on the search path it starts with.
class SearchPathFirst {
 public:
  // An unset PATH is saved as an empty string, so the destructor leaves PATH set to empty.
  explicit SearchPathFirst(const std::filesystem::path& folder)
      : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    // The folder goes first, so its programs win over any of the same name later on the path.
    setenv("PATH", (folder.string() + ":" + saved_).c_str(), 1);
  }
  ~SearchPathFirst() { setenv("PATH", saved_.c_str(), 1); }
  // Copying is deleted so only one object restores the saved path.
  SearchPathFirst(const SearchPathFirst&) = delete;
  SearchPathFirst& operator=(const SearchPathFirst&) = delete;

 private:
  std::string saved_;
};

TEST_F(Functions, BuildsRunSideBySideAndStopEndsTheOnesRunning) {
  // Builds running side by side need at least two processors, so the timing bounds below would not
  // hold on one.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor builds one version at a time";
  // This build sleeps 40 seconds at import and is still running when the next upload starts.
  deploy_python("py-slow-import", std::string("import time\ntime.sleep(40)\n") + python_main);
  auto before = std::chrono::steady_clock::now();
  auto quick = deploy_python("py-quick-beside-slow");
  expect_ready(quick);
  // The quick function must be ready within 20 seconds, well before the 40-second build ends.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  before = std::chrono::steady_clock::now();
  service_.reset();
  // Stopping the service must end the running slow build rather than wait for it, within 10
  // seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(Functions, TheUsersOwnPythonBuildsAndRunsAndTheLogNamesIt) {
  TempDir toolchain;
  const auto venv = toolchain.path() / "venv";
  // The venv has no pip, so the requirement below can only be met by the package placed in it by
  // hand.
  ASSERT_EQ(std::system(("python3 -m venv --without-pip " + venv.string() + " >/dev/null 2>&1").c_str()), 0);
  std::filesystem::path packages;
  // The folder under lib is named after the Python version; the loop keeps the last entry found.
  for (const auto& entry : std::filesystem::directory_iterator(venv / "lib")) {
    packages = entry.path() / "site-packages";
  }
  std::filesystem::create_directories(packages / "marker_dep");
  {
    std::ofstream marker(packages / "marker_dep" / "__init__.py");
    // "\\'" writes \' into the file, so Python reads an escaped quote inside the single-quoted
    // string.
    marker << "VALUE = 'from the developer\\'s own python'\n";
  }
  // The fixture's service was started with the old path and must be replaced.
  service_.reset();
  {
    // The scope ends right after start, so PATH is changed only while the service starts and finds
    // its toolchain.
    SearchPathFirst first(venv / "bin");
    start();
  }
  // "marker-dep" in requirements.txt must resolve to the marker_dep package already in the venv.
  auto deployed =
      deploy("py-own-python",
             {{"quelmspec.json", spec_json("py-own-python", "python311", "handle", get_request)},
              {"main.py", "import marker_dep\n\ndef handle(request):\n    return marker_dep.VALUE\n"},
              {"requirements.txt", "marker-dep\n"}});
  expect_ready(deployed);
  auto called = client_->Get(deployed.small_path);
  ASSERT_TRUE(called);
  EXPECT_EQ(called->status, 200) << called->body;
  // The text proves the function ran with the venv's interpreter and its packages.
  EXPECT_EQ(called->body, "from the developer's own python");

  // The venv's python exits 1 when it is older than 3.12 and 0 otherwise, so a non-zero system()
  // means older.
  const bool local_is_older =
      std::system((venv / "bin" / "python3")
                      .string()
                      .append(" -c 'import sys; sys.exit(sys.version_info < (3, 12))'")
                      .c_str()) != 0;
  struct Case {
    const char* runtime;
    bool older;
  };
  // python312 expects the older-version note only when the venv is older than 3.12. python37 never
  // expects it.
  for (const auto& [runtime, older] : {Case{"python312", local_is_older}, Case{"python37", false}}) {
    SCOPED_TRACE(runtime);
    const std::string name = std::string("py-log-") + runtime;
    auto broken = deploy(name, {{"quelmspec.json", spec_json(name, runtime, "handle", get_request)},
                                {"main.py", "def handle(request)\n"}});
    // The missing colon in the handler definition fails the build, which produces a bad build
    // carrying its log.
    expect_error(status_after_build(broken), 422, "SyntaxError");
    auto builds = json::decode<service::BadBuildResponse>(client_->Get("/core-service/v1/badbuilds")->body);
    ASSERT_TRUE(builds);
    auto found = std::find_if(builds->bad_builds.begin(), builds->bad_builds.end(),
                              [&](const auto& build) { return build.name == name; });
    ASSERT_NE(found, builds->bad_builds.end());
    const std::string& log = found->error_message;
    const std::string first_line = log.substr(0, log.find('\n'));
    // The log's first line names the Python version used and the full path of the venv
    // interpreter.
    EXPECT_TRUE(first_line.starts_with("toolchain: Python 3.")) << log;
    EXPECT_NE(first_line.find((venv / "bin" / "python3").string()), std::string::npos) << log;
    // The note states the Python version the runtime asks for and the older one used instead.
    const std::string older_line = std::string("\ntoolchain: the runtime ") + runtime +
                                   " asks for Python 3.12; it is built and run with the older 3.";
    EXPECT_EQ(log.find(older_line) != std::string::npos, older) << log;
    // A second toolchain line appears only together with the older-version note.
    EXPECT_EQ(log.find("\ntoolchain: ") != std::string::npos, older) << log;
  }
}

TEST_F(Functions, AFailedNpmInstallSaysNpmsErrorAndThePackage) {
  if (!installed("node") || !installed("npm")) GTEST_SKIP() << "node and npm are not installed";
  httplib::Server registry;
  registry.Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content(R"({"error":"Not found"})", "application/json");
  });
  // bind_to_any_port gives a free port, and a value of zero or less means binding failed.
  const int port = registry.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // Serving runs on its own thread because listen_after_bind blocks until stop.
  std::thread serving([&] { registry.listen_after_bind(); });
  // The function's .npmrc points npm at the local registry, so the install contacts only it.
  auto deployed =
      deploy("node-missing-package",
             {{"quelmspec.json", spec_json("node-missing-package", "nodejs20", "handle", get_request)},
              {"index.js", "exports.handle = (req, res) => res.json({});\n"},
              {"package.json", R"({"dependencies": {"no-such-package-here": "^1.0.0"}})"},
              {".npmrc", "registry=http://127.0.0.1:" + std::to_string(port) + "/\n"}});
  // The status is read before the registry stops, since the build needs it until the install
  // fails.
  auto status = status_after_build(deployed);
  registry.stop();
  serving.join();
  // The short status message names npm's error code together with the package and its version
  // range.
  expect_error(status, 422, "npm error E404 for no-such-package-here@^1.0.0");
  auto builds = json::decode<service::BadBuildResponse>(client_->Get("/core-service/v1/badbuilds")->body);
  ASSERT_TRUE(builds);
  auto found = std::find_if(builds->bad_builds.begin(), builds->bad_builds.end(),
                            [](const auto& build) { return build.name == "node-missing-package"; });
  ASSERT_NE(found, builds->bad_builds.end());
  // The full bad-build message keeps npm's own error code line.
  EXPECT_NE(found->error_message.find("npm error code E404"), std::string::npos) << found->error_message;
  // npm's line pointing to its complete log must not appear in the message.
  EXPECT_EQ(found->error_message.find("A complete log"), std::string::npos) << found->error_message;
}

}  // namespace
}  // namespace rirederud::devservice
