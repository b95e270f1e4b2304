// Distrusts README text from the service: any bytes, including invalid UTF-8,
// escape sequences, deep nesting and huge tables, rendered in both styles. The
// renderer must neither crash nor pass a raw escape character through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/markdown/renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rirederud::term::markdown;
  std::string_view markdown(reinterpret_cast<const char*>(data), size);
  for (const auto* style : {&dark_style(), &light_style()}) {
    auto rendered = render_markdown(markdown, *style);
    if (!rendered) continue;
    // Every escape the output holds is an SGR sequence the renderer made.
    for (std::size_t at = rendered->find('\x1b'); at != std::string::npos; at = rendered->find('\x1b', at + 1)) {
      if (rendered->compare(at, 2, "\x1b[") != 0) __builtin_trap();
      auto end = rendered->find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos || (*rendered)[end] != 'm') __builtin_trap();
    }
  }
  return 0;
}
