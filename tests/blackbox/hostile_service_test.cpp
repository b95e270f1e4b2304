/*
 * Runs the program's commands against a FakeService scripted with hostile replies and checks what
 * reaches standard output. One group of tests fills every printed field with kTerminalAttack and
 * expects the escaped form, kTerminalAttackShown, never the raw bytes. The others send bodies past
 * a 64 MiB cap, a reply in a non-UTF-8 charset and an upload reply listing far more operations
 * than allowed. Each test registers replies with service_.on before calling run. A later
 * registration for the same method and path is what the next run gets, as the deploy test relies
 * on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "functionspec/base64.h"
#include "support/fake_service.h"
#include "support/hostile_replies.h"
#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

// The program against a service that answers as an attacker or a broken
// network would: terminal escapes in every printed field, bodies that never
// end or inflate without bound, more work than any real reply asks for.
class HostileService : public ::testing::Test, protected ProgramSandbox {
 protected:
  // Starts the fake service on the test port and writes a small file that begins like a zip
  // archive, which the deploy tests upload.
  HostileService() : service_(RIREDERUD_TEST_PORT) {
    std::ofstream(work_.path() / "hello.zip", std::ios::binary) << std::string("PK\x03\x04", 4) << "archive";
  }

  // A JSON string holding the attack.
  const std::string attack_ = json_string(kTerminalAttack);
  FakeService service_;
};

TEST_F(HostileService, EscapesInAccountRepliesAreShownEscaped) {
  // Every string field of each account endpoint carries the attack, so any field the program
  // prints raw fails the escaped-output check for its command.
  service_.on("GET", "/auth-service/v1/validate",
              ScriptedReply::json(200, R"({"token":)" + attack_ + R"(,"expiry":)" + attack_ + "}"));
  service_.on("POST", "/core-service/v1/entity", ScriptedReply::json(201, R"({"password":)" + attack_ + "}"));
  service_.on(
      "GET", "/core-service/v1/entity",
      ScriptedReply::json(200, R"({"entities":[{"name":)" + attack_ + R"(,"email":)" + attack_ + "}]}"));
  service_.on(
      "GET", "/core-service/v1/badbuilds",
      ScriptedReply::json(200, R"({"badBuilds":[{"buildId":)" + attack_ + R"(,"name":)" + attack_ +
                                   R"(,"functionId":)" + attack_ + R"(,"errorDetails":)" + attack_ + "}]}"));
  service_.on("DELETE", "/core-service/v1/badbuilds",
              ScriptedReply::json(200, R"({"buildId":)" + attack_ + R"(,"functions":[)" + attack_ + "]}"));

  // The commands run in turn against the same scripts; the command name and both streams go into
  // the failure message to tell which one failed.
  for (const auto& command :
       std::vector<std::vector<std::string>>{{"token"},
                                             {"user", "create", "-e", "a@b.test", "-n", "A"},
                                             {"user", "list"},
                                             {"builds", "list"},
                                             {"builds", "clean", "-b", "b1"}}) {
    auto result = run(command);
    EXPECT_EQ(result.exit_code, 0) << command[0] << result.out << result.err;
    expect_attack_shown_escaped(result.out);
  }
}

TEST_F(HostileService, EscapesInLibraryRepliesAreShownEscaped) {
  service_.on("GET", "/core-service/v1/library",
              ScriptedReply::json(200, R"({"libraryItem":[{"name":)" + attack_ + R"(,"functionId":)" +
                                           attack_ + R"(,"owner":)" + attack_ + R"(,"description":)" +
                                           attack_ + R"(}],"badBuilds":[{"buildId":)" + attack_ +
                                           R"(,"errorDetails":)" + attack_ + "}]}"));
  // The schema and example fields are base64 of a JSON object whose title holds the attack, quoted
  // as a JSON string, so the escape must survive the program's decoding as well.
  const std::string encoded =
      "\"" + functionspec::base64_encode("{\"title\":\"" + kTerminalAttack + "\"}") + "\"";
  service_.on(
      "GET", "/core-service/v1/library/item",
      ScriptedReply::json(
          200, R"({"name":)" + attack_ + R"(,"functionId":)" + attack_ + R"(,"owner":)" + attack_ +
                   R"(,"ownerDescription":)" + attack_ + R"(,"versions":[{"version":1,"latest":true,)" +
                   R"("description":)" + attack_ + R"(,"entryPoint":)" + attack_ + R"(,"runtime":)" +
                   attack_ + R"(,"sizes":[{"size":"s","functionId":)" + attack_ + R"(}],)" +
                   R"("requirements":{"requestType":)" + attack_ + R"(,"inputType":)" + attack_ +
                   R"(,"queryParams":[{"name":)" + attack_ + R"(}],"inputJsonSchemaEncoded":)" + encoded +
                   R"(,"inputJsonExample":)" + encoded + R"(,"outputJsonSchemaEncoded":)" + encoded +
                   R"(,"outputJsonExample":)" + attack_ + R"(,"inputFileSchema":{"description":)" + attack_ +
                   R"(,"extensions":[)" + attack_ + "]}}}]}"));

  auto listing = run({"library"});
  EXPECT_EQ(listing.exit_code, 0) << listing.out << listing.err;
  expect_attack_shown_escaped(listing.out);

  auto details = run({"library", "-d", "item"});
  EXPECT_EQ(details.exit_code, 0) << details.out << details.err;
  expect_attack_shown_escaped(details.out);
  // Every field of the item carries the attack; none of them comes out raw.
  EXPECT_EQ(details.out.find('\x1b'), std::string::npos) << details.out;
  // The decoded schema is printed as its JSON text, with the attack in escaped form inside the
  // title.
  EXPECT_NE(details.out.find("Input Schema: {\"title\":\"" + kTerminalAttackShown + "\"}"), std::string::npos)
      << details.out;
}

TEST_F(HostileService, EscapesInDeployRepliesAndErrorsAreShownEscaped) {
  service_.on("POST", "/core-service/v1/upload",
              ScriptedReply::json(200, R"({"function_id":"fn","new":true,"deployedDetails":[{"opid":"o",)"
                                       R"("urlLocation":)" +
                                           attack_ + "}]}"));
  auto deployed = run({"deploy", "-z", "hello.zip"});
  EXPECT_EQ(deployed.exit_code, 0) << deployed.out << deployed.err;
  expect_attack_shown_escaped(deployed.out);

  // Same path re-scripted with a 409 error body: the program exits 1 and prints errorId as Support
  // ID and errorMessage as Error, both escaped, in exactly this layout.
  service_.on("POST", "/core-service/v1/upload",
              ScriptedReply::json(409, R"({"errorId":)" + attack_ + R"(,"errorMessage":)" + attack_ + "}"));
  auto refused = run({"deploy", "-z", "hello.zip"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.out.find("\tSupport ID: " + kTerminalAttackShown + " \nError: " + kTerminalAttackShown),
            std::string::npos)
      << refused.out;

  // A Content-Type echoed in an error, and a decode error quoting a bad value.
  ScriptedReply xml = ScriptedReply::json(200, "<token/>");
  // Only the first eight characters of the attack go into the Content-Type; the expected message
  // shows them escaped, then a newline.
  xml.content_type = "application/xml; x=" + kTerminalAttack.substr(0, 8);
  service_.on("GET", "/auth-service/v1/validate", xml);
  auto echoed = run({"token"});
  EXPECT_EQ(echoed.exit_code, 1);
  EXPECT_NE(echoed.out.find("cannot decode a reply of type application/xml; x=\\x1b]0;owne\n"),
            std::string::npos)
      << echoed.out;
  // createdAt holding the attack makes the reply fail to decode, hence exit 1, and the error that
  // quotes the bad value must show it escaped too.
  service_.on("GET", "/core-service/v1/entity",
              ScriptedReply::json(200, R"({"entities":[{"createdAt":)" + attack_ + "}]}"));
  auto quoted = run({"user", "list"});
  EXPECT_EQ(quoted.exit_code, 1);
  expect_attack_shown_escaped(quoted.out);
}

TEST_F(HostileService, OversizedEndlessAndInflatingRepliesAreCutOff) {
  // 80 MiB, 16 MiB over the cap the expected message names.
  const std::uint64_t past_the_cap = 80ull * 1024 * 1024;
  struct Case {
    std::string name;
    ScriptedReply reply;
  };
  // Three ways past the cap: a gzip body that inflates past it, a body with an announced length
  // past it, and a body of 2^40 bytes with no length, going by the case names for padded_reply's
  // last argument.
  Case cases[] = {
      {"gzip bomb", gzip_bomb(R"({"token":"t","expiry":"e"})", past_the_cap)},
      {"announced length", padded_reply(R"({"token":"t","expiry":"e"})", past_the_cap, true)},
      {"endless body", padded_reply(R"({"token":"t","expiry":"e"})", 1ull << 40, false)},
  };
  for (auto& c : cases) {
    service_.on("GET", "/auth-service/v1/validate", c.reply);
    const auto start = std::chrono::steady_clock::now();
    auto result = run({"token"});
    // Far sooner than the two-minute exchange limit, even on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.name;
    EXPECT_EQ(result.exit_code, 1) << c.name;
    // Every case must fail with the same message, however the size shows up.
    EXPECT_NE(result.out.find("the reply is larger than 64 MiB\n"), std::string::npos)
        << c.name << result.out;
  }
  // Just under the cap is an ordinary reply.
  service_.on("GET", "/auth-service/v1/validate",
              padded_reply(R"({"token":"t","expiry":"e"})", 60ull * 1024 * 1024, false));
  // 60 MiB, 4 MiB under the cap, must decode normally, so the limit is not set too low.
  auto result = run({"token"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
}

TEST_F(HostileService, ARepliedCharsetIsConvertedToUtf8) {
  // The body holds single Latin-1 bytes \xe9 and \xa9; converted, they must come out as their
  // two-byte UTF-8 forms \xc3\xa9 and \xc2\xa9.
  ScriptedReply latin1 = ScriptedReply::json(200, "{\"token\":\"caf\xe9\",\"expiry\":\"\xa9 2030\"}");
  latin1.content_type = "application/json; charset=ISO-8859-1";
  service_.on("GET", "/auth-service/v1/validate", latin1);
  auto result = run({"token"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_NE(result.out.find("Token:\ncaf\xc3\xa9\n\nExpiry: \xc2\xa9 2030\n"), std::string::npos)
      << result.out;

  // Same body with a charset the program cannot map: the run fails and quotes the name from the
  // header, without its quotes.
  latin1.content_type = "application/json; charset=\"x-no-such-charset\"";
  service_.on("GET", "/auth-service/v1/validate", latin1);
  auto unknown = run({"token"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.out.find("unsupported charset \"x-no-such-charset\""), std::string::npos) << unknown.out;
}

TEST_F(HostileService, TooManyOperationsAreNotPolled) {
  std::string details;
  // 100000 identical entries, far more than the 64 the expected message allows.
  for (int i = 0; i < 100000; ++i)
    details += std::string(i == 0 ? "" : ",") + R"({"opid":"o","urlLocation":"u"})";
  service_.on(
      "POST", "/core-service/v1/upload",
      ScriptedReply::json(200, R"({"function_id":"fn","new":true,"deployedDetails":[)" + details + "]}"));
  // -w asks to follow the operations; the program must refuse while reading the upload reply, so
  // the service sees only the upload request itself.
  auto result = run({"deploy", "-z", "hello.zip", "-w"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with(
      "\tThe service listed 100000 deployed sizes, more than the 64 an upload can make; the reply is not "
      "followed\n"))
      << result.out.substr(0, 2000);
  EXPECT_EQ(service_.requests().size(), 1u);
}

}  // namespace
}  // namespace rirederud::testing
