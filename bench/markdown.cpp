// Rendering a 1 MB README, generated here from a mix of headings, wrapped
// paragraphs with inline styles, nested lists, tables, code blocks, quotes and
// definition lists. Prints the best and median time of several runs and the
// peak resident memory of the process.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "term/markdown/renderer.h"

namespace {

std::string readme(std::size_t target_bytes) {
  const std::string section =
      "## Section heading with `code`\n\n"
      "A paragraph with **strong**, *emphasis*, ~~struck~~ text and a [link](https://example.com/docs/page) "
      "that goes on long enough to be wrapped at the terminal width several times over, with 日本語 wide "
      "characters mixed in so that widths are counted properly.\n\n"
      "- first item\n- second item\n  - nested item with more words than fit on one line of the terminal at "
      "all\n"
      "- [x] a finished task\n\n"
      "1. one\n2. two\n\n"
      "| Name | Value | Count |\n|:-----|:-----:|------:|\n| alpha | 日本 | 1 |\n| beta | x | 22 |\n\n"
      "```python\ndef handler(event):\n    return {\"ok\": True}\n```\n\n"
      "> A quote that also wraps when it is long enough to reach the margin of the terminal window.\n\n"
      "Term\n: Its description.\n\n";
  std::string text = "# Big README\n\n";
  while (text.size() < target_bytes) text += section;
  return text;
}

// Processor time of this process, which a busy machine disturbs less than the
// wall clock.
double cpu_milliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  using namespace rirederud::term::markdown;
  auto text = readme(1 << 20);
  long before = peak_kilobytes();
  std::vector<double> times;
  std::vector<double> cpu_times;
  std::size_t output_bytes = 0;
  for (int run = 0; run < 7; ++run) {
    auto cpu_start = cpu_milliseconds();
    auto start = std::chrono::steady_clock::now();
    auto rendered = render_markdown(text, run % 2 == 0 ? dark_style() : light_style());
    auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!rendered) {
      std::fprintf(stderr, "rendering failed: %s\n", rendered.error().message.c_str());
      return 1;
    }
    output_bytes = rendered->size();
    times.push_back(elapsed);
    cpu_times.push_back(cpu_milliseconds() - cpu_start);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu_times.begin(), cpu_times.end());
  std::printf("markdown: input %zu bytes, output %zu bytes\n", text.size(), output_bytes);
  std::printf("markdown: best %.1f ms, median %.1f ms (processor time: best %.1f ms, median %.1f ms)\n",
              times.front(), times[times.size() / 2], cpu_times.front(), cpu_times[cpu_times.size() / 2]);
  std::printf("markdown: peak resident memory %.1f MB (%.1f MB before rendering)\n",
              peak_kilobytes() / 1024.0, before / 1024.0);
  return 0;
}
