/*
 * Runs command handlers against the scripted service from ServiceCommandTest and compares what
 * they print. The fixture supplies context, the out and err streams, the service with its request
 * log, a home with a key file and remove_key_file. Each test scripts replies for the paths its
 * command calls before running it. Expected text is often built with the same term helpers the
 * commands use, so the checks cover which data reaches which column or label rather than the
 * helpers' own formatting.
 */
#include <gtest/gtest.h>

#include "commands/builds.h"
#include "commands/token.h"
#include "commands/users.h"
#include "service_fixture.h"
#include "term/table.h"

namespace rirederud::commands {
namespace {

using testing::ScriptedReply;

class CommandOutput : public ServiceCommandTest {};

TEST_F(CommandOutput, UserListShowsTimesInTheFullDateForm) {
  // Bob's row spells its fields NAME and Email yet still fills the table, so those two keys are
  // matched without regard to case, and a null createdAt becomes the zero timestamp.
  service.on("GET", "/core-service/v1/entity", ScriptedReply::json(200, R"({"entities":[
      {"name":"Ann","email":"ann@example.test","createdAt":"2024-03-05T14:03:09.250Z",
       "updatedAt":"2024-03-05T14:03:09+01:00"},
      {"NAME":"Bob","Email":"bob@example.test","createdAt":null}]})"));
  EXPECT_EQ(list_users(context), ExitStatus::ok);
  // A default Timestamp is the zero time the table shows for missing values; the two finds pin the
  // printed form of a full time and of the zero time.
  term::Timestamp zero;
  auto created = term::parse_rfc3339("2024-03-05T14:03:09.250Z");
  auto updated = term::parse_rfc3339("2024-03-05T14:03:09+01:00");
  ASSERT_TRUE(created.ok() && updated.ok());
  EXPECT_EQ(out.str(),
            term::format_table({"Name", "Email", "Created At", "Updated At"},
                               {{std::string("Ann"), std::string("ann@example.test"), *created, *updated},
                                {std::string("Bob"), std::string("bob@example.test"), zero, zero}}));
  EXPECT_NE(out.str().find("2024-03-05 14:03:09.25 +0000 UTC"), std::string::npos);
  EXPECT_NE(out.str().find("0001-01-01 00:00:00 +0000 UTC"), std::string::npos);
}

// A date with no time part is not RFC 3339, so the list fails and reports a service-call error on
// standard output.
TEST_F(CommandOutput, UserListRefusesATimeThatIsNotRfc3339) {
  service.on("GET", "/core-service/v1/entity",
             ScriptedReply::json(200, R"({"entities":[{"name":"Ann","createdAt":"2024-03-05"}]})"));
  EXPECT_EQ(list_users(context), ExitStatus::failed);
  EXPECT_TRUE(out.str().starts_with("\tError calling out to service ")) << out.str();
}

// Colour wraps each label separately; a missing createdAt goes through long_date with an empty
// string, and only errorDetails is shown, never errorMessage.
TEST_F(CommandOutput, BuildsListColoursItsLabels) {
  context.color_enabled = true;
  service.on("GET", "/core-service/v1/badbuilds", ScriptedReply::json(200, R"({"count":2,"badBuilds":[
      {"createdAt":"2024-03-05T14:03:09Z","buildId":"b1","name":"resize","functionId":"f1","errorDetails":"boom"},
      {"buildId":"b2","name":"crop","functionId":"f2","errorMessage":"ignored"}]})"));
  EXPECT_EQ(get_bad_builds(context), ExitStatus::ok);
  auto label = [](const std::string& text) { return "\x1b[32;1m" + text + "\x1b[0m"; };
  auto entry = [&](const std::string& id, const std::string& date, const std::string& name,
                   const std::string& function, const std::string& message) {
    return "  " + label("Build Id:") + " " + id + "\n  " + label("Created At:") + " " + date + "\n  " +
           label("Name:") + " " + name + "\n  " + label("Function ID:") + " " + function + "\n  " +
           label("Error Message:") + " \x1b[33;1;40m" + message + "\x1b[0m\n\n";
  };
  EXPECT_EQ(out.str(), "\n\n\x1b[101;1mBad Builds:\x1b[0m\n" +
                           entry("b1", "Tue, 05 Mar 2024 14:03:09 UTC", "resize", "f1", "boom") +
                           entry("b2", term::long_date(""), "crop", "f2", "") + "\n\nDone!\n");
}

// The printed build ID comes from the reply, not from the ID passed to the handler.
TEST_F(CommandOutput, BuildsCleanWithoutFunctions) {
  service.on("DELETE", "/core-service/v1/badbuilds", ScriptedReply::json(200, R"({"buildId":"b9"})"));
  EXPECT_EQ(clean_bad_builds(context, {"typed-id"}), ExitStatus::ok);
  EXPECT_EQ(out.str(), "Bad build cleaned successfully:\n  Build ID: b9\n\nDone!\n");
}

// A reply without an expiry still prints the Expiry label, followed by nothing.
TEST_F(CommandOutput, TokenWithoutExpiryPrintsAnEmptyValue) {
  service.on("GET", "/auth-service/v1/validate", ScriptedReply::json(200, R"({"token":"t"})"));
  EXPECT_EQ(get_token(context), ExitStatus::ok);
  EXPECT_EQ(out.str(), "Token details:\n\nToken:\nt\n\nExpiry: \n");
}

// An empty key file still leads to exactly one request, and the 401 reply gives the generic token
// error.
TEST_F(CommandOutput, AnEmptyKeyFileSendsAnEmptyKey) {
  std::ofstream(home.path() / ".rirederud", std::ios::trunc).flush();
  service.on("GET", "/auth-service/v1/validate", ScriptedReply::json(401, "{}"));
  EXPECT_EQ(get_token(context), ExitStatus::failed);
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(out.str(), "\tAn error happened when attempting to get token!\n");
}

// With no key file and an unreachable api address, delete prints its heading, refuses on standard
// error and sends no request at all.
TEST_F(CommandOutput, UserDeleteSaysNothingWasDeleted) {
  remove_key_file();
  context.build.api_base_url = "http://127.0.0.1:9";
  EXPECT_EQ(delete_user(context, {"x@example.test"}), ExitStatus::failed);
  EXPECT_EQ(out.str(), "Deleting user: x@example.test \n");
  EXPECT_EQ(err.str(), "rirederud: deleting users is not supported by this client; nothing was deleted\n");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CommandOutput, UserCreateWithoutKeyFilePrintsNothingOfItsOwn) {
  remove_key_file();
  EXPECT_EQ(create_user(context, {"a@example.test", "a"}), ExitStatus::failed);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace rirederud::commands
