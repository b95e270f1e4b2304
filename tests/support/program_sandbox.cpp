#include "support/program_sandbox.h"

#include <fstream>

namespace rirederud::testing {

ProgramSandbox::ProgramSandbox() {
  std::ofstream(home_.path() / ".rirederud") << "apikey: secret-key\nenv: rirederud\n";
}

RunResult ProgramSandbox::run(std::vector<std::string> arguments) const {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.env["HOME"] = home_.path().string();
  options.working_directory = work_.path();
  return run_program(rirederud_test_binary(), options);
}

}  // namespace rirederud::testing
