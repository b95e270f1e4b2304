/*
 * Turns plain and marked-up text into roff. escaped_characters writes backslashes as \e and, for
 * code, hyphens as \-. guarded_line_start puts \& before a leading dot or quote. inline_roff turns
 * backtick spans bold. markup_to_roff reads the line markup, tracking whether an example block is
 * open and whether a .PP is owed before the next plain line.
 */
#include "cli/docs/roff.h"

#include <sstream>
#include <vector>

namespace rirederud::cli::docs {
namespace {

std::string escaped_characters(const std::string& text, bool minus_signs) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\e";
    } else if (c == '-' && minus_signs) {
      escaped += "\\-";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// \& has no width, so the line prints the same but is not read as a request.
std::string guarded_line_start(std::string line) {
  if (!line.empty() && (line.front() == '.' || line.front() == '\'')) line.insert(0, "\\&");
  return line;
}

// Escapes the text and turns `code` spans into bold with minus signs.
std::string inline_roff(const std::string& text) {
  std::string result;
  std::size_t at = 0;
  while (at < text.size()) {
    // An unmatched backtick is kept as plain text. For example, "run `a-b` now" gives "run
    // \fBa\-b\fR now", while "a `b" stays "a `b".
    auto open = text.find('`', at);
    auto close = open == std::string::npos ? std::string::npos : text.find('`', open + 1);
    if (close == std::string::npos) {
      result += escaped_characters(text.substr(at), false);
      break;
    }
    result += escaped_characters(text.substr(at, open - at), false);
    result += "\\fB" + escaped_characters(text.substr(open + 1, close - open - 1), true) + "\\fR";
    at = close + 1;
  }
  // The guard checks the finished line; a line that begins with a span starts with \fB and needs
  // none.
  return guarded_line_start(result);
}

// Leading blanks and tabs are cut, and trailing ones plus "\r" as well, so lines with CRLF endings
// parse the same.
std::string trimmed(const std::string& line) {
  auto first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

std::string roff_escaped(const std::string& text) {
  return guarded_line_start(escaped_characters(text, false));
}

std::string markup_to_roff(const std::string& markup) {
  std::istringstream lines(markup);
  std::ostringstream roff;
  std::string line;
  bool in_example = false;
  bool paragraph_due = false;
  // Closes the no-fill example block and owes a paragraph, so the next plain text starts a new
  // one.
  auto end_example = [&] {
    if (!in_example) return;
    roff << ".fi\n.RE\n";
    in_example = false;
    paragraph_due = true;
  };
  while (std::getline(lines, line)) {
    std::string text = trimmed(line);
    if (text.empty()) {
      end_example();
      // A blank line always owes a paragraph, even right after a heading or tag.
      paragraph_due = true;
      continue;
    }
    if (text.starts_with("# ")) {
      end_example();
      roff << ".SH " << roff_escaped(trimmed(text.substr(2))) << "\n";
      paragraph_due = false;
    } else if (text.starts_with("* ")) {
      end_example();
      roff << ".TP\n" << inline_roff(trimmed(text.substr(2))) << "\n";
      paragraph_due = false;
    } else if (text.starts_with("$ ")) {
      // Consecutive "$ " lines share one indented block, opened only once.
      if (!in_example) {
        roff << ".PP\n.RS 4\n.nf\n";
        in_example = true;
      }
      // The whole line, "$ " included, is bold with minus signs. It starts with \fB, so it needs
      // no line-start guard.
      roff << "\\fB" << escaped_characters(text, true) << "\\fR\n";
      paragraph_due = false;
    } else {
      end_example();
      // Right after a heading or "* " tag no .PP is written, so the first text lines form the
      // tag's body.
      if (paragraph_due) roff << ".PP\n";
      paragraph_due = false;
      roff << inline_roff(text) << "\n";
    }
  }
  // Closes an example still open at the end of the markup.
  end_example();
  return roff.str();
}

}  // namespace rirederud::cli::docs
