/*
 * Runs each service-calling command of the program against a fake service whose replies it cannot
 * use, and checks exit code 1, the last line of standard output and the exact standard-error
 * explanation. The kCommands table pairs each command's arguments with the method and path to
 * script on the fake service, plus the two closing lines the command may print. Each check scripts
 * a reply with service_.on before calling run, so the program's single request meets that reply. A
 * last test feeds the API key back in replies and expects it shown as "[redacted]".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/fake_service.h"
#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

constexpr const char* kApiKey = "qf-failures-key-41d07c";

// Each service command against replies it cannot use: what it prints on
// standard output stays its own line, and standard error explains the reply.
class ServiceFailures : public ::testing::Test, protected ProgramSandbox {
 protected:
  // Hands the sandbox this file's key and starts the fake service on the build's fixed test port.
  // It also writes a small hello.zip into the work directory, so the deploy row of kCommands has a
  // file to upload.
  ServiceFailures() : ProgramSandbox(kApiKey), service_(RIREDERUD_TEST_PORT) {
    std::ofstream(work_.path() / "hello.zip", std::ios::binary) << std::string("PK\x03\x04", 4) << "archive";
  }

  // The service lives for the whole fixture, and the loops script the same method and path again
  // on each turn. The tests therefore depend on a later on() call for a route taking the place of
  // the earlier reply.
  FakeService service_;
};

struct Command {
  std::vector<std::string> arguments;
  std::string method;
  std::string path;
  // The line for a reply of another status, and the line for a reply that
  // does not decode.
  std::string refused_line;
  std::string undecodable_line;
};

// Every command except deploy ends with kCallFailure when its reply does not decode; deploy ends
// with kUploadFailure instead.
const std::string kCallFailure = "\tError calling out to service invalid json syntax\n";
const std::string kUploadFailure = "\tError calling out to backend deployment service\n";
// Deploy's line for a refused reply. Support ID and Error are blank here because none of these
// reply bodies carries errorId or errorMessage; compare the 409 case in the key test, which prints
// "Support ID: e1".
const std::string kUploadRefused =
    "\tAn error happened when attempting to get deploy, this normally happens when an upgrade is already in "
    "progress or another error\n\tSupport ID:  \nError: \n";

const std::vector<Command> kCommands = {
    {{"token"},
     "GET",
     "/auth-service/v1/validate",
     "\tAn error happened when attempting to get token!\n",
     kCallFailure},
    {{"exists", "-n", "fn"},
     "GET",
     "/core-service/v1/exists",
     "\tAn error happened when attempting to check the function name!\n",
     kCallFailure},
    {{"library"},
     "GET",
     "/core-service/v1/library",
     "\tAn error happened when attempting to list the library!\n",
     kCallFailure},
    {{"library", "-d", "fn"},
     "GET",
     "/core-service/v1/library/fn",
     "\tAn error happened when attempting to get the library item!\n",
     kCallFailure},
    {{"builds", "list"},
     "GET",
     "/core-service/v1/badbuilds",
     "\tAn error happened when attempting to list the bad builds!\n",
     kCallFailure},
    {{"builds", "clean", "-b", "b1"},
     "DELETE",
     "/core-service/v1/badbuilds",
     "\tAn error happened when attempting to clean the bad build!\n",
     kCallFailure},
    {{"user", "list"},
     "GET",
     "/core-service/v1/entity",
     "\tAn error happened when attempting to list users!\n",
     kCallFailure},
    {{"user", "create", "-e", "a@b.test", "-n", "A"},
     "POST",
     "/core-service/v1/entity",
     "\tAn error happened when attempting to create a user!\n",
     kCallFailure},
    {{"deploy", "-z", "hello.zip"}, "POST", "/core-service/v1/upload", kUploadRefused, kUploadFailure},
};

// Joins with single spaces and no leading blank, and an empty list gives "". For example,
// {"exists", "-n", "fn"} becomes "exists -n fn", which labels failure messages.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

TEST_F(ServiceFailures, EveryCommandExplainsAReplyItCannotUseInOneLine) {
  struct Reply {
    int status;
    std::string content_type;
    std::string body;
    // Standard error, after "rirederud-test: ".
    std::string explained;
    // An upload's error reply that is not JSON fails the call.
    bool json = false;
  };
  // Covers JSON and non-JSON bodies across four statuses. Only 401 and 403 add a hint about the
  // key file. The 502 case shows each CR LF in the body reported as one space: "<html>\r\n<head>"
  // becomes "<html> <head>".
  const Reply replies[] = {
      {401, "application/json", R"({"message":"Unauthorized"})",
       R"(the service answered 401 (application/json): "{"message":"Unauthorized"}"; the service did not )"
       "accept the API key from the key file: store a valid one with `rirederud-test secret`",
       true},
      {403, "text/plain", "Forbidden",
       R"(the service answered 403 (text/plain): "Forbidden"; the service refused the API key from the key )"
       "file for this request: it may be revoked or lack the permission"},
      {502, "text/html", "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n</html>\r\n",
       R"(the service answered 502 (text/html): "<html> <head><title>502 Bad Gateway</title></head> </html>")"},
      {503, "text/plain", "upstream connect error",
       R"(the service answered 503 (text/plain): "upstream connect error")"},
  };
  for (const auto& command : kCommands) {
    for (const auto& r : replies) {
      // Builds the reply through json() and then overrides the content type, so the body stays as
      // given while the declared type is the one under test.
      ScriptedReply reply = ScriptedReply::json(r.status, r.body);
      reply.content_type = r.content_type;
      service_.on(command.method, command.path, reply);
      auto result = run(command.arguments);
      const std::string name = joined(command.arguments) + " answered " + std::to_string(r.status);
      // Only deploy treats a non-JSON error body as a failed call. It then ends with the
      // undecodable line, and standard error gains the "invalid json syntax; " prefix. For the 401
      // row (json true), deploy still ends with kUploadRefused.
      const bool failed_call = command.arguments[0] == "deploy" && !r.json;
      EXPECT_EQ(result.exit_code, 1) << name;
      // Only the tail is compared, so the banner and any earlier lines of the command are not
      // checked here.
      EXPECT_TRUE(result.out.ends_with(failed_call ? command.undecodable_line : command.refused_line))
          << name << "\n"
          << result.out;
      EXPECT_EQ(result.err, "rirederud-test: " + std::string(failed_call ? "invalid json syntax; " : "") +
                                r.explained + "\n")
          << name;
    }
  }
}

TEST_F(ServiceFailures, EveryCommandExplainsASuccessReplyThatDoesNotDecode) {
  ScriptedReply page = ScriptedReply::json(200, "<html><body>Sign in</body></html>");
  page.content_type = "text/html; charset=utf-8";
  for (const auto& command : kCommands) {
    // User create is answered with 201, the status the create test in service_program_test also
    // uses for success, and every other command with 200. The failure then comes only from the
    // HTML body.
    const bool created = command.arguments[0] == "user" && command.arguments[1] == "create";
    page.status = created ? 201 : 200;
    service_.on(command.method, command.path, page);
    auto result = run(command.arguments);
    const std::string name = joined(command.arguments);
    EXPECT_EQ(result.exit_code, 1) << name;
    EXPECT_TRUE(result.out.ends_with(command.undecodable_line)) << name << "\n" << result.out;
    const std::string explained = "the service answered " + std::to_string(page.status) +
                                  R"( (text/html; charset=utf-8): "<html><body>Sign in</body></html>")";
    // As in the test above, only deploy names the decoding failure before the explanation.
    const std::string cause = command.arguments[0] == "deploy" ? "invalid json syntax; " : "";
    EXPECT_EQ(result.err, "rirederud-test: " + cause + explained + "\n") << name;
  }
}

// Only a 404 for this item turns into the "cannot find" line. Standard error still explains the
// reply, with no key hint after it.
TEST_F(ServiceFailures, OnlyA404SaysTheLibraryItemIsUnknown) {
  service_.on("GET", "/core-service/v1/library/fn",
              ScriptedReply::json(404, R"({"message":"no such item"})"));
  auto result = run({"library", "-d", "fn"});
  EXPECT_TRUE(result.out.ends_with("\tCannot find library item requested, is the name correct?\n"))
      << result.out;
  EXPECT_EQ(result.err,
            R"(rirederud-test: the service answered 404 (application/json): "{"message":"no such item"}")"
            "\n");
}

// Each case puts the key into a reply body, once or twice in a row, and expects "[redacted]" in
// its place.
TEST_F(ServiceFailures, TheKeyIsRedactedWhereverTheServiceEchoesIt) {
  const std::string key = kApiKey;
  struct Case {
    std::vector<std::string> arguments;
    std::string method;
    std::string path;
    ScriptedReply reply;
    // shown_out and shown_err are searched for as substrings. An empty entry always passes,
    // because find("") returns 0.
    std::string shown_out;
    std::string shown_err;
  };
  ScriptedReply page = ScriptedReply::json(200, "<html>Welcome, key " + key + "</html>");
  page.content_type = "text/html";
  const Case cases[] = {
      {{"token"},
       "GET",
       "/auth-service/v1/validate",
       page,
       "\tError calling out to service invalid json syntax\n",
       R"(rirederud-test: the service answered 200 (text/html): "<html>Welcome, key [redacted]</html>")"
       "\n"},
      {{"token"},
       "GET",
       "/auth-service/v1/validate",
       ScriptedReply::json(200, R"({"token":")" + key + R"(","expiry":"never"})"),
       "Token:\n[redacted]\n\nExpiry: never\n",
       ""},
      {{"exists", "-n", "fn"},
       "GET",
       "/core-service/v1/exists",
       ScriptedReply::json(401, "bad key " + key + key),
       "",
       R"(rirederud-test: the service answered 401 (application/json): "bad key [redacted][redacted]"; )"},
      {{"deploy", "-z", "hello.zip"},
       "POST",
       "/core-service/v1/upload",
       ScriptedReply::json(409, R"({"errorId":"e1","errorMessage":"key )" + key + R"( is busy"})"),
       "\tSupport ID: e1 \nError: key [redacted] is busy\n",
       ""},
      {{"user", "list"},
       "GET",
       "/core-service/v1/entity",
       ScriptedReply::json(200, R"({"entities":[{"name":")" + key + R"(","email":"e"}]})"),
       "[redacted]",
       ""},
  };
  for (const auto& c : cases) {
    service_.on(c.method, c.path, c.reply);
    // The sandbox fails the test when the key shows anywhere.
    auto result = run(c.arguments);
    const std::string name = joined(c.arguments);
    EXPECT_NE(result.out.find(c.shown_out), std::string::npos) << name << "\n" << result.out;
    EXPECT_NE(result.err.find(c.shown_err), std::string::npos) << name << "\n" << result.err;
  }
}

}  // namespace
}  // namespace rirederud::testing
