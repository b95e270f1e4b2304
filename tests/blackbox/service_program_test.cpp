/*
 * Runs the test build of the program against a fake service, started inside each test on the fixed
 * loopback port. Each test checks exact standard output (always led by kBanner), the exit code,
 * and the requests the service recorded. Tests that start no service check what the program prints
 * when nothing listens, or when it stops before sending a request.
 */
#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

const std::string kBanner =
    "\nRiredEruD CLI v1.0.0 - http://console.example.test \n\nRunning in development mode\n";
constexpr const char* kApiKey = "qf-blackbox-key-5e8a1d";

// The test build of the program talking to a fake service on its fixed
// loopback port.
class ServiceProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  ServiceProgram() : ProgramSandbox(kApiKey) {}

  std::string api(const std::string& path) const {
    return "http://localhost:" + std::to_string(RIREDERUD_TEST_PORT) + path;
  }
};

TEST_F(ServiceProgram, CreatesAUser) {
  FakeService service(RIREDERUD_TEST_PORT);
  service.on("POST", "/core-service/v1/entity", ScriptedReply::json(201, R"({"password":"Xy7"})"));
  auto result = run({"user", "create", "-e", "a&b@example.test", "-n", "Ann"});
  EXPECT_EQ(result.out, kBanner +
                            "Creating user: a&b@example.test\n"
                            "\tUser created, password set too: Xy7\n"
                            "\tYou cannot get this password again, please note it down.\n");
  EXPECT_EQ(result.exit_code, 0);
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"type":"user","name":"Ann","email":"a\u0026b@example.test"})");
  EXPECT_EQ(requests[0].header("X-Qf-Apikey"), kApiKey);
}

TEST_F(ServiceProgram, ChecksANameAndCleansABuild) {
  FakeService service(RIREDERUD_TEST_PORT);
  ScriptedReply exists = ScriptedReply::json(200, R"({"exists":true})");
  // The reply is gzip-compressed, so printing "exists: true" requires the program to decompress
  // it.
  exists.gzip = true;
  service.on("GET", "/core-service/v1/exists", exists);
  // A 404 on delete is reported with the generic clean-failure line and exit code 1.
  service.on("DELETE", "/core-service/v1/badbuilds", ScriptedReply::json(404, "{}"));

  auto result = run({"exists", "-n", "a b&c"});
  EXPECT_EQ(result.out, kBanner + "Function a b&c exists: true\n");
  EXPECT_EQ(result.exit_code, 0);

  result = run({"builds", "clean", "-b", "id 1"});
  EXPECT_EQ(result.out, kBanner + "\tAn error happened when attempting to clean the bad build!\n");
  EXPECT_EQ(result.exit_code, 1);

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Query values are form-encoded: a space becomes '+' and '&' becomes %26, so "a b&c" becomes
  // "name=a+b%26c".
  EXPECT_EQ(requests[0].query, "name=a+b%26c");
  EXPECT_EQ(requests[1].query, "id=id+1");
}

// No fake service is started, so the connection fails. Only the prefix is compared, because the
// rest is the system's connection error text.
TEST_F(ServiceProgram, ReportsAServiceThatIsNotThere) {
  auto result = run({"token"});
  const std::string expected_start =
      kBanner + "\tError calling out to service Get \"" + api("/auth-service/v1/validate") + "\": ";
  EXPECT_TRUE(result.out.starts_with(expected_start)) << result.out;
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(ServiceProgram, NeedsAReadableKeyFile) {
  FakeService service(RIREDERUD_TEST_PORT);
  // With the key file gone, each command prints only the banner and points to the secret command
  // on standard error. The empty request list below shows that none of them called the service.
  remove_key_file();
  for (std::vector<std::string> command : {std::vector<std::string>{"token"},
                                           {"user", "list"},
                                           {"builds", "list"},
                                           {"exists", "-n", "x"},
                                           {"user", "create", "-e", "e", "-n", "n"}}) {
    auto result = run(command);
    EXPECT_EQ(result.out, kBanner) << command[0];
    EXPECT_NE(result.err.find("rirederud-test secret"), std::string::npos) << result.err;
    EXPECT_EQ(result.exit_code, 1);
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ServiceProgram, DeletesNoUser) {
  // No fake service is started here. The test expects only the "Deleting user" line on standard
  // output and a note on standard error that nothing was deleted.
  auto result = run({"user", "delete", "-e", "x@example.test"});
  EXPECT_EQ(result.out, kBanner + "Deleting user: x@example.test \n");
  EXPECT_NE(result.err.find("nothing was deleted"), std::string::npos);
  EXPECT_EQ(result.exit_code, 1);
}

}  // namespace
}  // namespace rirederud::testing
