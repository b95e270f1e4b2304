// Distrusts the command line: any bytes, split into words at NUL bytes, are
// parsed against the real command tree. Parsing alone never runs a handler,
// so nothing here touches the network or the disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the terminal width, so narrow help layouts are reached too.
  int width = data[0];
  std::vector<std::string> words(1);
  for (std::size_t index = 1; index < size; ++index) {
    if (data[index] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[index]);
    }
  }
  auto outcome =
      rirederud::cli::parse_command_line({&rirederud::cli::command_table(), "rirederud", width, words});
  if (outcome.chain.empty() || outcome.chain.front().command != &rirederud::cli::command_table())
    __builtin_trap();
  if (outcome.kind == rirederud::cli::ParseKind::refused && outcome.text.empty()) __builtin_trap();
  return 0;
}
