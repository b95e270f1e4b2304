// Showing a README, generated here from a mix of headings, wrapped paragraphs
// with inline styles, nested lists, tables, code blocks, quotes and definition
// lists, timed against a yardstick in the same run: the Markdown library's own
// parse and HTML rendering of the 1 MiB text. Rounds alternate between the
// yardstick and each case; the figures are medians of processor time (which
// other load on the machine disturbs less than the wall clock) and the median
// of each round's ratio to the yardstick.
//
// The cases: a text just under the size past which a README is shown as plain
// text, and the plain-text showing that the program does instead for 1 MiB
// and for small texts whose tables the parser would pad to millions of cells.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "term/escaped_text.h"
#include "term/markdown/render_limits.h"
#include "term/markdown/renderer.h"

namespace {

using namespace rirederud::term;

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
  while (text.size() + section.size() <= target_bytes) text += section;
  return text;
}

// A header of 2000 cells over rows of one cell, each of which the parser pads
// to the header's width: a few kilobytes asking for millions of cells.
std::string padded_tables(const std::string& delimiter_cell, const std::string& line_end, int rows) {
  std::string text;
  for (int column = 0; column < 2000; ++column) text += "|a";
  text += "|" + line_end;
  for (int column = 0; column < 2000; ++column) text += "|" + delimiter_cell;
  text += "|" + line_end;
  for (int row = 0; row < rows; ++row) text += "x" + line_end;
  return text;
}

double cpu_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double wall_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The library's own parse with the same extensions, and its HTML output.
std::size_t html_of(const std::string& text) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_VALIDATE_UTF8);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  }
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* document = cmark_parser_finish(parser);
  char* html = cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
  std::size_t size = std::char_traits<char>::length(html);
  std::free(html);
  cmark_node_free(document);
  cmark_parser_free(parser);
  return size;
}

struct Case {
  const char* name;
  std::size_t input_bytes;
  std::function<std::size_t()> run;  // returns the bytes of output
  std::vector<double> cpu;
  std::vector<double> wall;
  std::vector<double> ratio;
  std::size_t output_bytes = 0;
};

struct Timing {
  double cpu;
  double wall;
};

Timing timed(Case& item) {
  const double cpu_start = cpu_milliseconds();
  const double wall_start = wall_milliseconds();
  item.output_bytes = item.run();
  return {cpu_milliseconds() - cpu_start, wall_milliseconds() - wall_start};
}

}  // namespace

int main() {
  constexpr int kRounds = 11;
  const std::string mebibyte = readme(1 << 20);
  const std::string under_limit = readme(markdown::kMaxRenderedMarkdownBytes);
  const auto& style = markdown::dark_style();
  auto rendered_size = [&style](const std::string& text) {
    auto rendered = markdown::render_markdown(text, style);
    if (!rendered) {
      std::fprintf(stderr, "rendering failed: %s\n", rendered.error().message.c_str());
      std::exit(1);
    }
    if (rendered->refusal) {
      std::fprintf(stderr, "rendering refused: %s\n", rendered->refusal->c_str());
      std::exit(1);
    }
    return rendered->text.size();
  };
  // What the program does with a text past the limits: the renderer refuses
  // it, and it is shown as plain text.
  auto refused_size = [&style](const std::string& text) {
    auto rendered = markdown::render_markdown(text, style);
    if (!rendered || !rendered->refusal) std::exit(1);
    return escape_controls(text, "\t\n").size();
  };
  Case yardstick{
      "library parse + HTML, 1 MiB", mebibyte.size(), [&] { return html_of(mebibyte); }, {}, {}, {}};
  std::vector<Case> cases;
  cases.push_back({"rendered, just under the limit",
                   under_limit.size(),
                   [&] { return rendered_size(under_limit); },
                   {},
                   {},
                   {}});
  cases.push_back({"plain text past the limit, 1 MiB",
                   mebibyte.size(),
                   [&] { return refused_size(mebibyte); },
                   {},
                   {},
                   {}});
  for (const auto& [name, text] :
       {std::pair{"plain text, 16 KB of tables padded by the parser", padded_tables("-\v", "\n", 3000)},
        std::pair{"plain text, 14 KB of such tables ended by CR", padded_tables("-", "\r", 3000)}}) {
    cases.push_back({name, text.size(), [&refused_size, text] { return refused_size(text); }, {}, {}, {}});
  }

  for (int round = 0; round < kRounds; ++round) {
    for (auto& item : cases) {
      const Timing reference = timed(yardstick);
      const Timing measured = timed(item);
      yardstick.cpu.push_back(reference.cpu);
      yardstick.wall.push_back(reference.wall);
      item.cpu.push_back(measured.cpu);
      item.wall.push_back(measured.wall);
      item.ratio.push_back(measured.cpu / reference.cpu);
    }
  }

  double load[3] = {};
  getloadavg(load, 3);
  std::printf("markdown: %d alternating rounds, load average %.2f %.2f %.2f\n", kRounds, load[0], load[1],
              load[2]);
  std::printf("  %-34s %9s %9s %9s %9s  %s\n", "case", "in KiB", "out KiB", "cpu ms", "wall ms",
              "cpu / yardstick");
  std::printf("  %-34s %9zu %9zu %9.1f %9.1f\n", yardstick.name, yardstick.input_bytes >> 10,
              yardstick.output_bytes >> 10, median(yardstick.cpu), median(yardstick.wall));
  for (const auto& item : cases) {
    std::printf("  %-34s %9zu %9zu %9.1f %9.1f  %.2f\n", item.name, item.input_bytes >> 10,
                item.output_bytes >> 10, median(item.cpu), median(item.wall), median(item.ratio));
  }
  std::printf("  peak resident memory %.1f MB\n", static_cast<double>(peak_kilobytes()) / 1024.0);
  return 0;
}
