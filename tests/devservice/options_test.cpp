/*
 * Checks parse_options, which turns command-line words into service options or an error with a
 * message. Each option accepts both "--name value" and "--name=value". Repeated --seed-key-file
 * values accumulate, and omitted options keep their defaults. The second test checks that
 * out-of-range values, a missing value, a key given on the command line and unknown options are
 * each refused with a message naming the problem.
 */
#include "devservice/options.h"

#include <gtest/gtest.h>

namespace rirederud::devservice {
namespace {

TEST(DevServiceOptions, ReadsEveryOptionInBothForms) {
  // Space-separated and '=' forms are mixed deliberately, including for the same option.
  auto options = parse_options({"--port", "8081", "--db=state.db", "--seed-key-file", "k1",
                                "--seed-key-file=k2", "--ready-after", "3", "--max-upload=2048",
                                "--state-dir", "functions", "--idle-timeout", "0"});
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->port, 8081);
  EXPECT_EQ(options->database_path, "state.db");
  // Seed key files given in both forms keep their command-line order.
  EXPECT_EQ(options->seed_key_files, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(options->ready_after, 3);
  EXPECT_EQ(options->max_upload_bytes, 2048u);
  EXPECT_EQ(options->state_directory, "functions");
  // An idle timeout of 0 is accepted as zero seconds, while --ready-after 0 is refused below.
  EXPECT_EQ(options->instances.idle_limit, std::chrono::seconds(0));

  // An empty argument list is valid and shows every default.
  auto defaults = parse_options({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->port, 0);
  EXPECT_TRUE(defaults->database_path.empty());
  EXPECT_TRUE(defaults->state_directory.empty());
  // ready_after defaults to 1 and must be at least 1.
  EXPECT_EQ(defaults->ready_after, 1);
  EXPECT_EQ(defaults->instances.idle_limit, std::chrono::minutes(5));
}

TEST(DevServiceOptions, RefusesBadValuesWithAMessage) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // 70000 is above 65535, the largest TCP port. "12x" has trailing junk. --seed-key is refused
  // with a message pointing to --seed-key-file, so keys are not taken inline. An empty '=' value
  // for a file option is refused, and a negative idle timeout is refused.
  for (const auto& [arguments, message] :
       std::vector<Case>{{{"--port", "70000"}, "--port"},
                         {{"--port", "12x"}, "--port"},
                         {{"--port"}, "needs a value"},
                         {{"--ready-after", "0"}, "--ready-after"},
                         {{"--seed-key", "a-key-on-the-command-line"}, "--seed-key-file"},
                         {{"--seed-key-file="}, "file path"},
                         {{"--db="}, "file path"},
                         {{"--idle-timeout", "-1"}, "--idle-timeout"},
                         {{"--verbose"}, "unknown option"}}) {
    auto options = parse_options(arguments);
    ASSERT_FALSE(options) << message;
    // Only a fragment of the message is required, so the wording around it may change.
    EXPECT_NE(options.error().message.find(message), std::string::npos) << options.error().message;
  }
}

}  // namespace
}  // namespace rirederud::devservice
