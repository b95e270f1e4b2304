/*
 * Gives each black-box test a fresh home holding a key file and a fresh working directory, runs
 * programs there through run_program, and checks every run's standard output and error for the
 * stored key.
 */
#include "support/program_sandbox.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace rirederud::testing {

// The key file is written at construction, so every run sees it unless the test rewrites or
// removes it.
ProgramSandbox::ProgramSandbox(std::string api_key) : api_key_(std::move(api_key)) {
  write_key_file("apikey: " + api_key_ + "\nenv: rirederud\n");
}

RunResult ProgramSandbox::run(std::vector<std::string> arguments, RunOptions options) const {
  return run_program_in_sandbox(rirederud_test_binary(), std::move(arguments), std::move(options));
}

RunResult ProgramSandbox::run_program_in_sandbox(const std::filesystem::path& program,
                                                 std::vector<std::string> arguments,
                                                 RunOptions options) const {
  options.arguments = std::move(arguments);
  // try_emplace keeps a HOME the caller already put in options.env; with define_home_ off no HOME
  // is added at all.
  if (define_home_) options.env.try_emplace("HOME", home_.path().string());
  if (options.working_directory.empty()) options.working_directory = work_.path();
  RunResult result = run_program(program, options);
  // An empty key is skipped, since finding an empty string matches at position 0 of any output.
  if (!api_key_.empty()) {
    EXPECT_EQ(result.out.find(api_key_), std::string::npos) << "the key must never be shown:\n" << result.out;
    EXPECT_EQ(result.err.find(api_key_), std::string::npos) << "the key must never be shown:\n" << result.err;
  }
  return result;
}

void ProgramSandbox::write_key_file(const std::string& content) const { write_file(key_file(), content); }

void ProgramSandbox::remove_key_file() const { std::filesystem::remove(key_file()); }

}  // namespace rirederud::testing
