#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace rirederud::testing {

// A temporary home that holds a readable key file, and a working directory in
// which a built program runs. Black-box fixtures derive from it. Every run
// fails the test when the key shows in the program's output.
class ProgramSandbox {
 protected:
  explicit ProgramSandbox(std::string api_key = "secret-key");

  // Runs the test build of the program with HOME set to the sandbox's home
  // (unless `options` sets it) in the working directory.
  RunResult run(std::vector<std::string> arguments, RunOptions options = {}) const;
  // The same for another program, such as the production build or a shell.
  RunResult run_program_in_sandbox(const std::filesystem::path& program, std::vector<std::string> arguments,
                                   RunOptions options = {}) const;

  // Replaces the key file with `content`, or removes it.
  void write_key_file(const std::string& content) const;
  void remove_key_file() const;
  std::filesystem::path key_file() const { return home_.path() / ".rirederud"; }

  // The key the program must never show; a test that stores another key
  // (typed into `secret`, say) names it here.
  std::string api_key_;
  // Off for a test of a program that runs without HOME.
  bool define_home_ = true;
  TempDir home_;
  TempDir work_;
};

}  // namespace rirederud::testing
