/*
 * Parameterized tests run each service command — token, user create and list, bad-build list and
 * clean, and function exists — against the fake service of ServiceCommandTest, using one
 * CommandCase row per command. Each test scripts a reply for the command's method and path, runs
 * the command with the fixture's context, and then inspects the recorded requests, stdout and
 * stderr. The tests fix the request shape, how success and other statuses print, the one-line
 * stderr explanations of refused or undecodable replies, and where the API key comes from.
 * RIREDERUD_API_KEY, when non-empty, is used instead of the key file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "commands/builds.h"
#include "commands/exists.h"
#include "commands/token.h"
#include "commands/users.h"
#include "service_fixture.h"
#include "term/table.h"

namespace rirederud::commands {
namespace {

using testing::ScriptedReply;

// One service command as the tests drive it: how to run it, the request it
// must send, a reply it succeeds with and what it then prints.
struct CommandCase {
  std::string name;
  // Invokes the command with the fixture's context.
  std::function<ExitStatus(Context&)> run;
  std::string method;
  std::string path;
  // Expected raw query string, form-encoded: a space becomes "+" and "&" becomes "%26".
  std::string query;
  // Exact JSON body expected; empty means no body is sent and no Content-Type header is expected.
  std::string body;
  // The only status the command accepts; any other status prints other_status_line and fails.
  int success_status;
  std::string success_reply;
  // Printed before the call, whatever its outcome.
  std::string preamble;
  std::string success_output;
  std::string other_status_line;
};

std::vector<CommandCase> command_cases() {
  return {
      {"Token", [](Context& c) { return get_token(c); }, "GET", "/auth-service/v1/validate", "", "", 200,
       R"({"token":"tok-123","expiry":"2030-01-01"})", "",
       "Token details:\n\nToken:\ntok-123\n\nExpiry: 2030-01-01\n",
       "\tAn error happened when attempting to get token!\n"},
      {"UserCreate",
       [](Context& c) {
         return create_user(c, {"ann&co@example.test", "Ann <Admin>"});
       },
       "POST", "/core-service/v1/entity", "",
       R"({"type":"user","name":"Ann \u003cAdmin\u003e","email":"ann\u0026co@example.test"})", 201,
       R"({"password":"p4ss"})", "Creating user: ann&co@example.test\n",
       "\tUser created, password set too: p4ss\n\tYou cannot get this password again, please note it down.\n",
       "\tAn error happened when attempting to create a user!\n"},
      {"UserList", [](Context& c) { return list_users(c); }, "GET", "/core-service/v1/entity", "", "", 200,
       R"({"entities":[]})", "", term::format_table({"Name", "Email", "Created At", "Updated At"}, {}),
       "\tAn error happened when attempting to list users!\n"},
      {"BuildsList", [](Context& c) { return get_bad_builds(c); }, "GET", "/core-service/v1/badbuilds", "",
       "", 200, R"({"count":0,"badBuilds":[]})", "", "\n\nBad Builds:\n\n\nDone!\n",
       "\tAn error happened when attempting to list the bad builds!\n"},
      {"BuildsClean", [](Context& c) { return clean_bad_builds(c, {"a b&c"}); }, "DELETE",
       "/core-service/v1/badbuilds", "id=a+b%26c", "", 200, R"({"buildId":"b-1","functions":["f-1","f-2"]})",
       "",
       "Bad build cleaned successfully:\n  Build ID: b-1\n  Function ID: f-1\n  Function ID: f-2\n\nDone!\n",
       "\tAn error happened when attempting to clean the bad build!\n"},
      {"Exists", [](Context& c) { return check_if_function_exists(c, {"my fn&x"}); }, "GET",
       "/core-service/v1/exists", "name=my+fn%26x", "", 200, R"({"functionName":"x","exists":false})", "",
       "Function my fn&x exists: false\n",
       "\tAn error happened when attempting to check the function name!\n"},
  };
}

// ServiceCommandTest supplies the service, context, out, err, home, api_key and remove_key_file
// used below.
class ServiceCommands : public ServiceCommandTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ServiceCommands, SendOneRequestAndPrintTheReply) {
  const auto& c = GetParam();
  service.on(c.method, c.path, ScriptedReply::json(c.success_status, c.success_reply));
  EXPECT_EQ(c.run(context), ExitStatus::ok);

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, c.method);
  EXPECT_EQ(requests[0].path, c.path);
  EXPECT_EQ(requests[0].query, c.query);
  EXPECT_EQ(requests[0].body, c.body);
  // With no key variable set, the header carries the fixture's api_key.
  EXPECT_EQ(requests[0].header("X-Qf-Apikey"), api_key);
  EXPECT_EQ(requests[0].header("Content-Type"),
            c.body.empty() ? std::nullopt : std::optional<std::string>("application/json; charset=utf-8"));
  EXPECT_EQ(out.str(), c.preamble + c.success_output);
  EXPECT_EQ(err.str(), "");
}

TEST_P(ServiceCommands, ReadAGzipReply) {
  const auto& c = GetParam();
  ScriptedReply reply = ScriptedReply::json(c.success_status, c.success_reply);
  reply.gzip = true;
  service.on(c.method, c.path, reply);
  EXPECT_EQ(c.run(context), ExitStatus::ok);
  EXPECT_EQ(out.str(), c.preamble + c.success_output);
}

TEST_P(ServiceCommands, PrintTheirOwnLineForAnyOtherStatus) {
  const auto& c = GetParam();
  // The list always starts with the other success code (201 for a 200 command, 200 for a 201
  // command), then 204, 404 and 500, and each of these must fail.
  for (int status : {c.success_status == 200 ? 201 : 200, 204, 404, 500}) {
    out.str("");
    err.str("");
    service.on(c.method, c.path, ScriptedReply::json(status, c.success_reply));
    EXPECT_EQ(c.run(context), ExitStatus::failed) << status;
    EXPECT_EQ(out.str(), c.preamble + c.other_status_line) << status;
    const std::string reported = err.str();
    EXPECT_TRUE(reported.starts_with("rirederud: the service answered " + std::to_string(status) + " ("))
        << reported;
    // The stderr explanation must stay on exactly one line.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
  }
}

TEST_P(ServiceCommands, ExplainARefusedReplyOnStandardErrorInOneLine) {
  const auto& c = GetParam();
  struct Reply {
    int status;
    std::string content_type;
    std::string body;
    std::string err;
  };
  // Appended only to 401 replies, pointing at the key file.
  const std::string store_hint =
      "; the service did not accept the API key from the key file: store a valid "
      "one with `rirederud secret`\n";
  // Appended only to 403 replies.
  const std::string forbidden_hint =
      "; the service refused the API key from the key file for this request: it may be revoked or lack the "
      "permission\n";
  // Traced expectations: the trailing newline of "Forbidden\n" is dropped, each CRLF in the 502
  // page becomes one space, the escape bytes in the 503 body are shown as \x1b text, and an empty
  // type and body get their own wording.
  const Reply replies[] = {
      {401, "application/json", R"({"message":"invalid key"})",
       R"(rirederud: the service answered 401 (application/json): "{"message":"invalid key"}")" + store_hint},
      {403, "text/plain", "Forbidden\n",
       R"(rirederud: the service answered 403 (text/plain): "Forbidden")" + forbidden_hint},
      {502, "text/html", "<html>\r\n<body><h1>502 Bad Gateway</h1></body>\r\n</html>",
       R"(rirederud: the service answered 502 (text/html): "<html> <body><h1>502 Bad Gateway</h1></body> </html>")"
       "\n"},
      {503, "text/plain; charset=utf-8", "upstream \x1b[31mdown\x1b[0m",
       R"(rirederud: the service answered 503 (text/plain; charset=utf-8): "upstream \x1b[31mdown\x1b[0m")"
       "\n"},
      {500, "", "", "rirederud: the service answered 500 (no content type) with an empty body\n"},
  };
  for (const auto& r : replies) {
    out.str("");
    err.str("");
    ScriptedReply reply = ScriptedReply::json(r.status, r.body);
    reply.content_type = r.content_type;
    service.on(c.method, c.path, reply);
    EXPECT_EQ(c.run(context), ExitStatus::failed) << r.status;
    EXPECT_EQ(out.str(), c.preamble + c.other_status_line) << r.status;
    EXPECT_EQ(err.str(), r.err) << r.status;
  }
}

TEST_P(ServiceCommands, PointAtTheKeyVariableWhenItsKeyIsRefused) {
  const auto& c = GetParam();
  // When the refused key came from the variable, the hint names the variable instead of the key
  // file.
  context.env.set("RIREDERUD_API_KEY", "qf-environment-key-77aa01");
  service.on(c.method, c.path, ScriptedReply::json(401, "{}"));
  EXPECT_EQ(c.run(context), ExitStatus::failed);
  EXPECT_EQ(err.str(),
            "rirederud: the service answered 401 (application/json): \"{}\"; the service did not accept the "
            "API key from RIREDERUD_API_KEY: set a valid one\n");
}

TEST_P(ServiceCommands, FailTheCallOnAnUndecodableSuccessReply) {
  const auto& c = GetParam();
  // HTML, an empty body, a JSON array and two JSON values in a row must each fail as a call error,
  // never as the other-status line.
  for (const char* body : {"<html>oops</html>", "", "[]", "{} {}"}) {
    out.str("");
    ScriptedReply reply = ScriptedReply::json(c.success_status, body);
    reply.content_type = "text/html";
    service.on(c.method, c.path, reply);
    EXPECT_EQ(c.run(context), ExitStatus::failed) << body;
    EXPECT_TRUE(out.str().starts_with(c.preamble + "\tError calling out to service ")) << out.str();
    EXPECT_EQ(out.str().find("An error happened"), std::string::npos) << out.str();
  }
}

TEST_P(ServiceCommands, ExplainAnUndecodableReplyOnStandardError) {
  const auto& c = GetParam();
  ScriptedReply proxy_page = ScriptedReply::json(c.success_status, "");
  proxy_page.content_type = "text/html";
  // The newline and indentation must collapse to single spaces and the control bytes must be shown
  // as \x escapes; of the 200 x's, only 48 are kept before "...".
  proxy_page.body =
      "<html>\n  <head><title>\x1b]0;owned\x07</title></head>\n  <body>" + std::string(200, 'x');
  service.on(c.method, c.path, proxy_page);
  EXPECT_EQ(c.run(context), ExitStatus::failed);
  EXPECT_EQ(out.str(), c.preamble + "\tError calling out to service invalid json syntax\n");
  EXPECT_EQ(err.str(), "rirederud: the service answered " + std::to_string(c.success_status) +
                           " (text/html): \"<html> <head><title>\\x1b]0;owned\\x07</title></head> <body>" +
                           std::string(48, 'x') + "...\"\n");
}

TEST_P(ServiceCommands, AcceptANullReplyAsAnEmptyRecord) {
  const auto& c = GetParam();
  // A JSON null with the success status counts as an empty record and succeeds.
  service.on(c.method, c.path, ScriptedReply::json(c.success_status, "null"));
  EXPECT_EQ(c.run(context), ExitStatus::ok) << out.str();
}

TEST_P(ServiceCommands, ReportARefusedConnection) {
  const auto& c = GetParam();
  std::string closed_base;
  {
    // The service is destroyed at the end of the block, leaving a base URL that nothing serves.
    testing::FakeService closed;
    closed_base = closed.base_url();
  }
  context.build.api_base_url = closed_base;
  EXPECT_EQ(c.run(context), ExitStatus::failed);
  std::string address = closed_base + c.path + (c.query.empty() ? "" : "?" + c.query);
  std::string word = c.method == "GET" ? "Get" : c.method == "POST" ? "Post" : "Delete";
  EXPECT_TRUE(
      out.str().starts_with(c.preamble + "\tError calling out to service " + word + " \"" + address + "\": "))
      << out.str();
  EXPECT_TRUE(out.str().ends_with("\n"));
}

TEST_P(ServiceCommands, NeverSendTheKeyToAnotherOrigin) {
  const auto& c = GetParam();
  testing::FakeService elsewhere;
  elsewhere.otherwise([&](const testing::RecordedRequest&) {
    return ScriptedReply::json(c.success_status, c.success_reply);
  });
  // A 307 to another origin is followed with the same method, but the key header must not travel
  // with it.
  service.on(c.method, c.path, ScriptedReply::redirect(307, elsewhere.base_url() + "/moved"));
  EXPECT_EQ(c.run(context), ExitStatus::ok) << out.str();
  auto moved = elsewhere.requests();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_FALSE(moved[0].header("X-Qf-Apikey").has_value());
  EXPECT_EQ(moved[0].method, c.method);
}

TEST_P(ServiceCommands, StaySilentOnStdoutWithoutAReadableKeyFile) {
  const auto& c = GetParam();
  // A key file that is not YAML is as unreadable as a missing one: a half-read
  // key is never sent.
  for (const char* content :
       {"", "apikey: [a, b]\n", "apikey: {unclosed\n", "apikey: \"unterminated\n", "apikey: 'open\nenv: x\n",
        " apikey: abc\nenv: x\n", "apikey: abc\n  env: x\n", "apikey: abc\n\tenv: x\n", "\tapikey: abc\n",
        "--- \"x\" y\napikey: abc\n", "apikey: abc\n... junk\n"}) {
    out.str("");
    err.str("");
    // Each round starts from no key file; an empty entry leaves it missing.
    remove_key_file();
    if (*content != '\0') std::ofstream(home.path() / ".rirederud") << content;
    EXPECT_EQ(c.run(context), ExitStatus::failed) << content;
    EXPECT_EQ(out.str(), "") << content;
    EXPECT_NE(err.str().find("rirederud secret"), std::string::npos) << err.str();
  }
  // No content in the list lets any request reach the service.
  EXPECT_TRUE(service.requests().empty());
}

TEST_P(ServiceCommands, TakeTheKeyFromTheEnvironmentWithoutReadingTheKeyFile) {
  const auto& c = GetParam();
  constexpr const char* environment_key = "qf-environment-key-77aa01";
  service.on(c.method, c.path, ScriptedReply::json(c.success_status, c.success_reply));
  context.env.set("RIREDERUD_API_KEY", environment_key);
  // Neither an unreadable key file nor a missing home stands in the way.
  std::ofstream(home.path() / ".rirederud", std::ios::trunc) << "apikey: \"unterminated\n";
  EXPECT_EQ(c.run(context), ExitStatus::ok) << out.str() << err.str();
  // The second run also works without HOME.
  context.env.unset("HOME");
  EXPECT_EQ(c.run(context), ExitStatus::ok) << out.str() << err.str();

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) EXPECT_EQ(request.header("X-Qf-Apikey"), environment_key);
  // The key must never be printed on either stream.
  EXPECT_EQ(out.str().find(environment_key), std::string::npos) << out.str();
  EXPECT_EQ(err.str().find(environment_key), std::string::npos) << err.str();
  EXPECT_EQ(err.str(), "");
}

TEST_P(ServiceCommands, UseTheKeyFileWhenTheKeyVariableIsEmpty) {
  const auto& c = GetParam();
  service.on(c.method, c.path, ScriptedReply::json(c.success_status, c.success_reply));
  // An empty variable counts as unset, so the key file is used.
  context.env.set("RIREDERUD_API_KEY", "");
  EXPECT_EQ(c.run(context), ExitStatus::ok) << out.str() << err.str();
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Qf-Apikey"), api_key);
}

TEST_P(ServiceCommands, RefuseAKeyVariableHoldingALineBreak) {
  const auto& c = GetParam();
  // A CR LF inside the value is refused before any request is sent.
  context.env.set("RIREDERUD_API_KEY", "qf-key\r\nX-Injected: 1");
  EXPECT_EQ(c.run(context), ExitStatus::failed);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(
      err.str(),
      "rirederud: RIREDERUD_API_KEY holds a control character (a line break?); a key cannot carry one\n");
  EXPECT_TRUE(service.requests().empty());
}

TEST_P(ServiceCommands, NameTheMissingHome) {
  const auto& c = GetParam();
  context.env.unset("HOME");
  EXPECT_EQ(c.run(context), ExitStatus::failed);
  // The missing HOME is reported on stdout, and no request is sent.
  EXPECT_EQ(out.str(), "Error getting home directory: $HOME is not defined\n");
  EXPECT_TRUE(service.requests().empty());
}

// Each instance is named after its case, e.g.
// All/ServiceCommands.SendOneRequestAndPrintTheReply/Token.
INSTANTIATE_TEST_SUITE_P(All, ServiceCommands, ::testing::ValuesIn(command_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirederud::commands
