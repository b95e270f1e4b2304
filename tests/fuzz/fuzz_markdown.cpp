// Distrusts README text from the service: any bytes, including invalid UTF-8,
// escape sequences, deep nesting and huge tables, rendered in both styles. The
// renderer must neither crash nor pass a raw escape character through.
// A README past the render limits (its size, its tables' cells and laid-out
// size) is refused by the renderer and shown as plain text with every control
// escaped; the escaped text must hold no control but the kept tabs and line
// feeds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/escaped_text.h"
#include "term/markdown/renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rirederud::term::markdown;
  std::string_view markdown(reinterpret_cast<const char*>(data), size);
  for (const auto* style : {&dark_style(), &light_style()}) {
    auto rendered = render_markdown(markdown, *style);
    if (!rendered) continue;
    if (rendered->refusal) {
      for (unsigned char c : rirederud::term::escape_controls(markdown, "\t\n")) {
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) __builtin_trap();
      }
      return 0;
    }
    // Every escape the output holds is an SGR sequence the renderer made.
    const std::string& text = rendered->text;
    for (std::size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b', at + 1)) {
      if (text.compare(at, 2, "\x1b[") != 0) __builtin_trap();
      auto end = text.find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos || text[end] != 'm') __builtin_trap();
    }
  }
  return 0;
}
