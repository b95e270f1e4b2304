#pragma once

#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace rirederud::testing {

// A temporary home that holds a readable key file, and a working directory in
// which the test build of the program runs. Black-box fixtures derive from it.
class ProgramSandbox {
 protected:
  ProgramSandbox();

  RunResult run(std::vector<std::string> arguments) const;

  TempDir home_;
  TempDir work_;
};

}  // namespace rirederud::testing
