/*
 * Renders a parsed Markdown document into styled terminal lines, then into one string with ANSI
 * sequences. render_markdown parses within the limits, turns definition-list paragraphs into
 * custom blocks, and hands the tree to Renderer. Renderer's blocks and block methods walk block
 * nodes recursively, while inlines flattens each paragraph into styled spans that wrap_spans
 * breaks to the width. Spans are views, so any text built here is copied into the renderer's
 * TextStore, and the document and detached nodes stay alive until the output is written. Nesting
 * past kMaxDepth falls back to plain text, and tables add to a running byte estimate; once that
 * estimate passes the limit, the whole rendering is refused.
 */
#include "term/markdown/renderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "term/markdown/definition_lists.h"
#include "term/markdown/render_limits.h"
#include "term/markdown/styled_text.h"
#include "term/text_width.h"

namespace rirederud::term::markdown {
namespace {

// Deeper structure is shown as its plain text, which bounds both the
// recursion and the indentation.
constexpr int kMaxDepth = 48;
// Narrower than this, wrapping no longer helps reading.
constexpr int kMinTextWidth = 20;
// Padding around inline code and the first heading: a no-break space, so that
// wrapping neither drops it nor breaks a line there.
constexpr std::string_view kPad = "\u00a0";
// About what the start and reset sequences of one table cell line take.
constexpr std::size_t kColourBytesPerCell = 24;

// The registered type name, used to recognise extension nodes such as tables, task items and
// strikethrough; it is empty when cmark gives none.
std::string_view type_name(cmark_node* node) {
  const char* name = cmark_node_get_type_string(node);
  return name == nullptr ? std::string_view{} : std::string_view(name);
}

// Gives an empty view for a null pointer, so callers never build a string_view from nullptr.
std::string_view text_of(const char* text) { return text == nullptr ? std::string_view{} : text; }

// All text below a node, gathered without recursion.
std::string plain_text(cmark_node* root) {
  std::string text;
  auto* iter = cmark_iter_new(root);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    // Containers are also reported on exit; only the entering event is used, so each node is
    // looked at once.
    if (event != CMARK_EVENT_ENTER) continue;
    auto* node = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_HTML_INLINE:
        text += without_controls(text_of(cmark_node_get_literal(node)));
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        text += ' ';
        break;
      default:
        // Other leaves with a literal, such as code and HTML blocks, are kept and set off by a
        // space from what came before.
        if (cmark_node_first_child(node) == nullptr && cmark_node_get_literal(node) != nullptr) {
          if (!text.empty()) text += ' ';
          text += without_controls(text_of(cmark_node_get_literal(node)));
        }
        break;
    }
  }
  cmark_iter_free(iter);
  // Newlines from multi-line literals become spaces, so the result is a single line of text.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Column widths that fit `available` columns in all: every column keeps its
// natural width when the table fits; otherwise the narrow columns keep theirs
// and the wide ones share what is left evenly, one column at the least each.
std::vector<int> fitted_column_widths(const std::vector<int>& natural, int available) {
  int total = 0;
  for (int width : natural) total += width;
  if (total <= available) return natural;
  // Example: natural {3, 30, 40} in 40 columns totals 73, so columns are placed narrowest first.
  // 40/3 = 13 leaves the 3 as is (37 left), 37/2 = 18 cuts the 30 to 18 (19 left), and 19/1 = 19
  // cuts the 40 to 19, giving {3, 18, 19}.
  std::vector<std::size_t> narrowest_first(natural.size());
  for (std::size_t i = 0; i < natural.size(); ++i) narrowest_first[i] = i;
  // stable_sort keeps equal widths in column order, so ties are placed left to right.
  std::stable_sort(narrowest_first.begin(), narrowest_first.end(),
                   [&](std::size_t a, std::size_t b) { return natural[a] < natural[b]; });
  std::vector<int> widths(natural.size(), 1);
  int left = available;
  for (std::size_t placed = 0; placed < narrowest_first.size(); ++placed) {
    const std::size_t column = narrowest_first[placed];
    // Each column gets an even share of what is still free among the columns not yet placed;
    // narrow columns take less than their share, which leaves more for the wider ones placed
    // later.
    const int share = left / static_cast<int>(narrowest_first.size() - placed);
    // One column at the least, even when less than one per column is left, so the total can then
    // pass available.
    widths[column] = std::min(natural[column], std::max(1, share));
    left -= widths[column];
  }
  return widths;
}

void append_blank_separated(std::vector<Line>& into, std::vector<Line> lines, bool tight) {
  if (lines.empty()) return;
  // A blank line goes between blocks, but not before the first one and not in tight lists; an
  // empty block adds nothing, not even the separator.
  if (!into.empty() && !tight) into.emplace_back();
  for (auto& line : lines) into.push_back(std::move(line));
}

// Puts `first` before the first line and `rest` before the others.
std::vector<Line> prefixed(std::vector<Line> lines, const Span& first, const Span& rest) {
  // An empty block still gets one line, so a list item with no content still shows its marker.
  if (lines.empty()) lines.emplace_back();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Span& prefix = i == 0 ? first : rest;
    bool blank_prefix = prefix.text.find_first_not_of(' ') == std::string::npos;
    // Indentation alone on an empty line would only leave trailing blanks.
    if (prefix.text.empty() || (blank_prefix && lines[i].empty())) continue;
    lines[i].insert(lines[i].begin(), prefix);
  }
  return lines;
}

// The lines it makes point at text of the document and of the renderer, so
// both must outlive them.
class Renderer {
 public:
  // Holds a reference, so the style sheet must outlive the renderer and the lines it makes, since
  // spans point at its strings.
  explicit Renderer(const StyleSheet& style) : style_(style) {}

  // Whether the tables laid out so far passed kMaxRenderedTableBytes; the
  // rest of each table is then left out and the rendering is not to be used.
  bool past_table_limit() const { return table_bytes_ > kMaxRenderedTableBytes; }

  // Renders each child of parent in order and joins the results with append_blank_separated; tight
  // is passed down to every child block.
  std::vector<Line> blocks(cmark_node* parent, int width, int depth, bool tight) {
    std::vector<Line> lines;
    for (auto* child = cmark_node_first_child(parent); child; child = cmark_node_next(child)) {
      append_blank_separated(lines, block(child, width, depth, tight), tight);
    }
    return lines;
  }

 private:
  std::vector<Line> block(cmark_node* node, int width, int depth, bool tight) {
    // Width is clamped first, so deep indentation never leaves fewer than kMinTextWidth columns;
    // lines can then be wider than the caller asked for.
    width = std::max(width, kMinTextWidth);
    // Past kMaxDepth the node's text is shown as one wrapped paragraph, which stops the recursion.
    if (depth > kMaxDepth) return wrap_spans({Span{kept_.keep(plain_text(node)), style_.document}}, width);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        return wrap_spans(inlines(node, style_.document, depth), width);
      case CMARK_NODE_HEADING:
        return heading(node, width, depth);
      case CMARK_NODE_BLOCK_QUOTE:
        return block_quote(node, width, depth);
      case CMARK_NODE_LIST:
        return list(node, width, depth);
      case CMARK_NODE_CODE_BLOCK:
        return code_block(node);
      case CMARK_NODE_HTML_BLOCK:
        return verbatim(literal_of(node), style_.document);
      case CMARK_NODE_THEMATIC_BREAK:
        return {Line{Span{style_.horizontal_rule_text, style_.horizontal_rule}}};
      case CMARK_NODE_CUSTOM_BLOCK:
        if (is_definition_part(node, DefinitionPart::list)) return definition_list(node, width, depth);
        // Term and description blocks outside a list, and any other custom block, are rendered as
        // their children one level deeper.
        return blocks(node, width, depth + 1, tight);
      default:
        break;
    }
    // Extension block types are not in the switch, so tables are recognised by their type name
    // here; any other block renders its children one level deeper.
    if (type_name(node) == "table") return table(node, width, depth);
    return blocks(node, width, depth + 1, tight);
  }

  std::vector<Line> heading(cmark_node* node, int width, int depth) {
    // Level 1 headings are framed by padded spans in the first-heading style; other levels show
    // their level as a run of '#' and a space, e.g. "### " for level 3.
    if (cmark_node_get_heading_level(node) == 1) {
      std::vector<Span> spans{Span{kPad, style_.first_heading}};
      auto text = inlines(node, style_.document.overlaid(style_.first_heading), depth);
      spans.insert(spans.end(), text.begin(), text.end());
      spans.push_back(Span{kPad, style_.first_heading});
      return wrap_spans(spans, width);
    }
    auto heading_style = style_.document.overlaid(style_.heading);
    std::vector<Span> spans{
        Span{kept_.keep(std::string(static_cast<std::size_t>(cmark_node_get_heading_level(node)), '#') + " "),
             heading_style}};
    auto text = inlines(node, heading_style, depth);
    spans.insert(spans.end(), text.begin(), text.end());
    return wrap_spans(spans, width);
  }

  std::vector<Line> block_quote(cmark_node* node, int width, int depth) {
    Span bar{style_.block_quote_prefix, style_.document.overlaid(style_.block_quote)};
    int bar_width = display_width(bar.text);
    // The quote bar goes before every line, and its width is taken from the content's width; quote
    // content is always rendered loose, with blank lines between blocks.
    return prefixed(blocks(node, width - bar_width, depth + 1, false), bar, bar);
  }

  std::vector<Line> list(cmark_node* node, int width, int depth) {
    bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    bool tight = cmark_node_get_list_tight(node) != 0;
    int number = cmark_node_get_list_start(node);
    const char* delimiter = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? ") " : ". ";
    // Markers are all built before any item is rendered, so the widest of them can set how far
    // ordered items are indented.
    std::vector<std::string> markers;
    for (auto* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
      // Task items take a checkbox marker whether or not the list is ordered.
      if (type_name(item) == "tasklist") {
        markers.push_back(cmark_gfm_extensions_get_tasklist_item_checked(item) ? style_.task_done
                                                                               : style_.task_open);
      } else if (ordered) {
        // Numbers count up from the list's start, e.g. a start of 9 gives "9. " and then "10. ".
        markers.push_back(std::to_string(number++) + delimiter);
      } else {
        // Bullets cycle through three by nesting depth; list_depth_ is raised only after the
        // markers are made, so a top-level list uses the first bullet.
        markers.push_back(style_.bullets[list_depth_ % 3]);
      }
    }
    int marker_width = 0;
    for (const auto& marker : markers) marker_width = std::max(marker_width, display_width(marker));
    ++list_depth_;
    std::vector<Line> lines;
    std::size_t index = 0;
    auto marker_style = style_.document.overlaid(style_.list_marker);
    for (auto* item = cmark_node_first_child(node); item; item = cmark_node_next(item), ++index) {
      auto& marker = markers[index];
      // Numbers line up on their right; bullets and task boxes keep their own width.
      int item_width = ordered ? marker_width : display_width(marker);
      // Example: markers "9. " and "10. " give marker_width 4, so the first becomes " 9. " and the
      // text of both items starts at the same column.
      std::string padding(static_cast<std::size_t>(item_width - display_width(marker)), ' ');
      Span first{kept_.keep(padding + marker), marker_style};
      // Continuation lines of an item are indented by blanks as wide as its marker, so they line
      // up under the item's text.
      Span rest{blanks(item_width), marker_style};
      append_blank_separated(lines, prefixed(blocks(item, width - item_width, depth + 1, tight), first, rest),
                             tight);
    }
    // Restored after the items, so sibling lists keep the same bullet.
    --list_depth_;
    return lines;
  }

  std::vector<Line> code_block(cmark_node* node) {
    auto style = style_.document.overlaid(style_.code_block);
    auto lines = verbatim(literal_of(node), style);
    // The margin span carries no style, so the code block's colours start only after the
    // indentation.
    Span margin{blanks(style_.code_block_margin), TextStyle{}};
    return prefixed(std::move(lines), margin, margin);
  }

  std::vector<Line> verbatim(std::string_view text, const TextStyle& style) {
    std::vector<Line> lines;
    std::size_t start = 0;
    // Splits at line feeds. A final line feed makes no extra line and an empty text gives no
    // lines, e.g. "a\n\nb\n" gives a, an empty line, and b.
    while (start < text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      Line line;
      // Empty lines stay without spans, so prefixed can leave them unindented.
      if (end > start) line.push_back(Span{text.substr(start, end - start), style});
      lines.push_back(std::move(line));
      start = end + 1;
    }
    return lines;
  }

  // Terms are wrapped at the full width, while each description is indented by definition_prefix
  // and rendered tight.
  std::vector<Line> definition_list(cmark_node* node, int width, int depth) {
    std::vector<Line> lines;
    Span indent{style_.definition_prefix, TextStyle{}};
    int indent_width = display_width(indent.text);
    bool after_description = false;
    for (auto* part = cmark_node_first_child(node); part; part = cmark_node_next(part)) {
      if (is_definition_part(part, DefinitionPart::term)) {
        // A term after a description starts a new entry, so a blank line goes between them;
        // consecutive terms stay together.
        if (after_description) lines.emplace_back();
        for (auto* paragraph = cmark_node_first_child(part); paragraph;
             paragraph = cmark_node_next(paragraph)) {
          auto term = wrap_spans(
              inlines(paragraph, style_.document.overlaid(style_.definition_term), depth + 1), width);
          lines.insert(lines.end(), term.begin(), term.end());
        }
        after_description = false;
      } else {
        auto description = prefixed(blocks(part, width - indent_width, depth + 1, true), indent, indent);
        lines.insert(lines.end(), description.begin(), description.end());
        after_description = true;
      }
    }
    return lines;
  }

  std::vector<Line> table(cmark_node* node, int width, int depth) {
    // Once the estimate has passed the limit, later tables are not laid out at all.
    if (past_table_limit()) return {};
    // One alignment byte per column; 'r' and 'c' are read below, and anything else is laid out to
    // the left.
    const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
    std::vector<std::vector<Line>> rows;
    std::vector<bool> header_rows;
    std::size_t columns = 0;
    for (auto* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
      bool header = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
      std::vector<Line> cells;
      for (auto* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
        auto style = header ? style_.document.overlaid(style_.table_header) : style_.document;
        Line line;
        // Hard breaks inside a cell become spaces, so the natural width is the cell's whole text
        // on one line.
        for (auto& span : inlines(cell, style, depth + 1)) line.push_back(on_one_line(span));
        cells.push_back(std::move(line));
      }
      // Rows can have different numbers of cells; the table is as wide as its widest row.
      columns = std::max(columns, cells.size());
      rows.push_back(std::move(cells));
      header_rows.push_back(header);
    }
    std::vector<int> natural(columns, 0);
    for (const auto& row : rows) {
      for (std::size_t column = 0; column < row.size(); ++column) {
        natural[column] = std::max(natural[column], line_width(row[column]));
      }
    }
    // Separators sit only between columns, so n columns take n - 1 separators from the width.
    const int separators =
        columns > 1 ? static_cast<int>(columns - 1) * display_width(style_.table_column_separator) : 0;
    const std::vector<int> widths = fitted_column_widths(natural, width - separators);
    // Estimated bytes per physical line: one per display column of the separators and cells, plus
    // one for the line break.
    std::size_t line_bytes = static_cast<std::size_t>(separators) + 1;
    for (int column_width : widths) line_bytes += static_cast<std::size_t>(column_width);
    auto rule_style = style_.document.overlaid(style_.table_rule);
    std::vector<Line> lines;
    for (std::size_t index = 0; index < rows.size(); ++index) {
      // Each cell wrapped within its column; the row is as tall as its tallest cell.
      std::vector<std::vector<Line>> cell_lines(columns);
      std::size_t height = 1;
      for (std::size_t column = 0; column < rows[index].size(); ++column) {
        const Line& cell = rows[index][column];
        cell_lines[column] =
            line_width(cell) <= widths[column] ? std::vector<Line>{cell} : wrap_spans(cell, widths[column]);
        height = std::max(height, cell_lines[column].size());
      }
      // A squeezed column can make a row as many lines as its cell has
      // characters, each as wide as the whole table; every cell line also
      // carries its colour sequences.
      table_bytes_ += height * (line_bytes + columns * kColourBytesPerCell);
      // Stops at the first row that passes the limit and drops the whole table; render_markdown
      // then refuses the rendering.
      if (past_table_limit()) return {};
      for (std::size_t physical = 0; physical < height; ++physical) {
        Line line;
        for (std::size_t column = 0; column < columns; ++column) {
          if (column > 0) line.push_back(Span{style_.table_column_separator, rule_style});
          // Shorter cells, and columns a row does not have, are filled with empty lines up to the
          // row's height.
          Line cell = physical < cell_lines[column].size() ? cell_lines[column][physical] : Line{};
          int missing = widths[column] - line_width(cell);
          char alignment = alignments != nullptr ? static_cast<char>(alignments[column]) : 0;
          // Example: with 5 columns missing, a left cell gets 0 blanks before, a right cell gets
          // 5, and a centred cell gets 2 before and 3 after.
          int before = alignment == 'r' ? missing : alignment == 'c' ? missing / 2 : 0;
          if (before > 0) line.push_back(Span{blanks(before), style_.document});
          line.insert(line.end(), cell.begin(), cell.end());
          if (missing - before > 0) line.push_back(Span{blanks(missing - before), style_.document});
        }
        lines.push_back(std::move(line));
      }
      // A header row is followed by a rule as wide as each column, joined at the separators by the
      // crossing text.
      if (header_rows[index]) {
        Line rule;
        for (std::size_t column = 0; column < columns; ++column) {
          std::string text;
          if (column > 0) text += style_.table_header_crossing;
          for (int i = 0; i < widths[column]; ++i) text += style_.table_header_rule;
          rule.push_back(Span{kept_.keep(std::move(text)), rule_style});
        }
        lines.push_back(std::move(rule));
      }
    }
    return lines;
  }

  std::vector<Span> inlines(cmark_node* parent, const TextStyle& style, int depth) {
    std::vector<Span> spans;
    // Flattens the inline children into spans that carry the combined style of every enclosing
    // emphasis, link or strikethrough.
    add_inlines(parent, style, depth, spans);
    return spans;
  }

  void add_inlines(cmark_node* parent, const TextStyle& style, int depth, std::vector<Span>& spans) {
    for (auto* node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
      // Depth grows by one per inline nesting level here, so emphasis, links and strikethrough
      // wrapping their children also count towards kMaxDepth.
      add_inline(node, style, depth + 1, spans);
    }
  }

  void add_inline(cmark_node* node, const TextStyle& style, int depth, std::vector<Span>& spans) {
    // Nesting that is too deep is shown as its plain text in the current style.
    if (depth > kMaxDepth) {
      spans.push_back(Span{kept_.keep(plain_text(node)), style});
      return;
    }
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_HTML_INLINE:
        spans.push_back(Span{literal_of(node), style});
        return;
      case CMARK_NODE_SOFTBREAK:
        // Soft breaks become spaces, so wrapping decides where lines end; hard breaks are kept as
        // a line feed span.
        spans.push_back(Span{" ", style});
        return;
      case CMARK_NODE_LINEBREAK:
        spans.push_back(Span{"\n", style});
        return;
      case CMARK_NODE_CODE: {
        // Inline code is padded with no-break spaces and made into one line, then copied into
        // kept_, because the built string would otherwise end with this call.
        std::string code(kPad);
        code += literal_of(node);
        code += kPad;
        std::replace(code.begin(), code.end(), '\n', ' ');
        spans.push_back(Span{kept_.keep(std::move(code)), style.overlaid(style_.inline_code)});
        return;
      }
      case CMARK_NODE_EMPH:
        add_inlines(node, style.overlaid(style_.emphasis), depth, spans);
        return;
      case CMARK_NODE_STRONG:
        add_inlines(node, style.overlaid(style_.strong), depth, spans);
        return;
      case CMARK_NODE_LINK:
        link(node, style, depth, spans);
        return;
      case CMARK_NODE_IMAGE:
        image(node, style, spans);
        return;
      default:
        break;
    }
    if (type_name(node) == "strikethrough") {
      add_inlines(node, style.overlaid(style_.strikethrough), depth, spans);
      return;
    }
    // Unknown inline types render their children in the surrounding style.
    add_inlines(node, style, depth, spans);
  }

  void link(cmark_node* node, const TextStyle& style, int depth, std::vector<Span>& spans) {
    auto url = cleaned(cmark_node_get_url(node));
    auto text = plain_text(node);
    auto address_style = style.overlaid(style_.link_address);
    // Autolinks show only the address when the text is the URL itself, or the URL without a
    // mailto: or http: prefix, e.g. text T with URL "mailto:" + T.
    if (!url.empty() && (text == url || "mailto:" + text == url || "http://" + text == url)) {
      spans.push_back(Span{kept_.keep(std::move(text)), address_style});
      return;
    }
    add_inlines(node, style.overlaid(style_.link_text), depth, spans);
    // An empty URL, or an in-page anchor starting with '#', adds no address after the link text.
    if (url.empty() || url.starts_with('#')) return;
    spans.push_back(Span{" ", style});
    spans.push_back(Span{url, address_style});
  }

  void image(cmark_node* node, const TextStyle& style, std::vector<Span>& spans) {
    auto url = cleaned(cmark_node_get_url(node));
    auto alt = plain_text(node);
    // The alt text is labelled "Image: " and followed by the style's arrow; without alt text, only
    // the URL is shown.
    if (!alt.empty()) {
      spans.push_back(Span{kept_.keep("Image: " + alt), style.overlaid(style_.image_text)});
      spans.push_back(Span{style_.image_arrow, style.overlaid(style_.image_text)});
    }
    spans.push_back(Span{url, style.overlaid(style_.image_address)});
  }

  // Text from the document, copied only when something has to be removed.
  std::string_view cleaned(const char* text) {
    auto view = text_of(text);
    // Text with control characters is copied without them into kept_; other text stays a view
    // straight into the document, so the document must outlive the lines.
    return is_free_of_controls(view) ? view : kept_.keep(without_controls(view));
  }

  std::string_view literal_of(cmark_node* node) { return cleaned(cmark_node_get_literal(node)); }

  // A table cell is laid out on one line before it is wrapped in its column.
  Span on_one_line(Span span) {
    // A span without line feeds is returned unchanged, with no copy.
    if (span.text.find('\n') == std::string_view::npos) return span;
    std::string text(span.text);
    std::replace(text.begin(), text.end(), '\n', ' ');
    span.text = kept_.keep(std::move(text));
    return span;
  }

  std::string_view blanks(int count) {
    static constexpr std::string_view kBlanks = "                                ";
    // Negative counts give an empty view; counts up to the static run of blanks share it, and
    // longer ones are copied into kept_.
    const auto length = static_cast<std::size_t>(std::max(count, 0));
    return length <= kBlanks.size() ? kBlanks.substr(0, length) : kept_.keep(std::string(length, ' '));
  }

  const StyleSheet& style_;
  // Owns every string built during rendering; spans hold views into it, so it must outlive the
  // returned lines.
  TextStore kept_;
  // Nesting depth of the lists being rendered, which chooses the bullet.
  std::size_t list_depth_ = 0;
  // Estimated bytes of all tables laid out so far, summed across the whole document.
  std::size_t table_bytes_ = 0;
};

}  // namespace

Result<Rendering> render_markdown(std::string_view markdown, const StyleSheet& style, int width) {
  auto parsed = parse_within_limits(markdown);
  // Parser failures are passed on as errors.
  if (!parsed) return parsed.error();
  // A text past the limits gives no output, only the reason for refusing it.
  if (parsed->refusal) return Rendering{{}, std::move(parsed->refusal)};
  OwnedNode document = std::move(parsed->document);
  // detached holds the paragraphs whose text the moved inline nodes still use, so it must live
  // until the lines are written out below.
  auto detached = gather_definition_lists(document.get());

  Renderer renderer(style);
  // The margin is taken off both sides before laying out; the top level starts loose, at depth 0.
  auto lines = renderer.blocks(document.get(), width - 2 * style.margin, 0, false);
  // Tables that passed the byte estimate make the partial lines unusable, so only the reason is
  // returned.
  if (renderer.past_table_limit()) return Rendering{{}, "its tables would take more than 4 MiB"};
  std::string margin(static_cast<std::size_t>(style.margin), ' ');
  SgrCache cache;
  // Sizes are summed first, one byte per line for the line breaks plus the margin and each line's
  // ANSI size, so out is reserved once; the same SgrCache serves both passes.
  std::size_t size = lines.size();
  for (const auto& line : lines) size += margin.size() + ansi_size(line, cache);
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    // Empty lines get no margin, so they carry no trailing blanks.
    if (lines[i].empty()) continue;
    out += margin;
    append_ansi(out, lines[i], cache);
  }
  return Rendering{std::move(out), std::nullopt};
}

}  // namespace rirederud::term::markdown
