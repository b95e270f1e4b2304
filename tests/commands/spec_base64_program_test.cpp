/*
 * Runs the built program in a sandbox with no key file and checks the spec and base64 commands end
 * to end. Each run's standard output has the banner cut off by after_banner before comparison, and
 * standard error and the exit code are checked alongside.
 */
#include <gtest/gtest.h>

#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

// The built program, which needs no key for these: banner first, then the
// command's own lines.
class LocalUtilities : public ::testing::Test, protected ProgramSandbox {
 protected:
  // Every test starts without a key file, so any passing test shows that its command needs no key.
  LocalUtilities() { remove_key_file(); }

  RunResult run(std::vector<std::string> arguments) const {
    return run_program_in_sandbox(rirederud_binary(), std::move(arguments));
  }

  // Keeps only what follows the first " \n\n"; if that marker is absent the whole output comes
  // back unchanged, so a missing banner shows up as a mismatch instead of an empty string.
  static std::string after_banner(const std::string& out) {
    const std::string banner_end = " \n\n";
    const auto position = out.find(banner_end);
    return position == std::string::npos ? out : out.substr(position + banner_end.size());
  }
};

TEST_F(LocalUtilities, SpecPrintsTheSchemaWithoutAKeyFile) {
  // The text after the JSON object is not part of the sample, yet the expected schema is built
  // from the object alone; its keys come out sorted and the output is one line with no frame.
  auto result = run({"spec", "-j", R"({"b": 1, "a": "x&y"} and more)", "-r", "-f"});
  EXPECT_EQ(
      after_banner(result.out),
      R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"a":{"type":"string"},)"
      R"("b":{"type":"integer"}},"required":["a","b"],"title":"Generated schema from quelmfaas",)"
      R"("type":"object"})"
      "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);

  // Without the two flags the same command prints an indented schema between a header and two
  // rules of 30 dashes.
  result = run({"spec", "--json", "{}"});
  EXPECT_EQ(after_banner(result.out),
            "Json Schema (basic):\n" + std::string(30, '-') +
                "\n\n{\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n"
                "  \"properties\": {},\n  \"title\": \"Generated schema from quelmfaas\",\n"
                "  \"type\": \"object\"\n}\n\n" +
                std::string(30, '-') + "\n\n");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(LocalUtilities, SpecReportsAnUnreadableSample) {
  auto result = run({"spec", "-j", ""});
  EXPECT_EQ(after_banner(result.out), "Error generating schema unexpected end of json input\n");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(LocalUtilities, Base64RoundTripAndFailures) {
  auto result = run({"base64", "-e", "hello"});
  EXPECT_EQ(after_banner(result.out), "aGVsbG8=\n");
  EXPECT_EQ(result.exit_code, 0);

  result = run({"base64", "--decode", "aGVsbG8="});
  EXPECT_EQ(after_banner(result.out), "hello\n");
  EXPECT_EQ(result.exit_code, 0);

  result = run({"base64", "-d", "aGVsbG8"});
  EXPECT_EQ(after_banner(result.out), "Error decoding string illegal base64 data at input byte 4\n");
  EXPECT_EQ(result.exit_code, 1);

  // Neither -e nor -d is given, so the command prints "Unknown command" and exits with 1.
  result = run({"base64"});
  EXPECT_EQ(after_banner(result.out), "Unknown command\n");
  EXPECT_EQ(result.exit_code, 1);
}

}  // namespace
}  // namespace rirederud::testing
