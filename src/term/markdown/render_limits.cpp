#include "term/markdown/render_limits.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <cstring>
#include <memory>

namespace rirederud::term::markdown {
namespace {

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct ExtensionDeleter {
  void operator()(cmark_syntax_extension* extension) const {
    cmark_syntax_extension_free(cmark_get_default_mem_allocator(), extension);
  }
};

bool is_table(cmark_node* node) {
  const char* type = cmark_node_get_type_string(node);
  return type != nullptr && std::strcmp(type, "table") == 0;
}

// The cells the parser has made so far. The parser offers each line that
// opens no core block to the extensions in the order they were attached; this
// one goes first and never opens a block itself. A table is first seen right
// after its delimiter row made it, with its header row; from then on, seeing
// it as the current container means the table extension is about to add a row
// as wide as the header.
struct TableCellCount {
  std::size_t cells = 0;

  static cmark_node* watch(cmark_syntax_extension* extension, int, cmark_parser*, cmark_node* container,
                           unsigned char*, int) {
    auto* count = static_cast<TableCellCount*>(cmark_syntax_extension_get_private(extension));
    if (container == nullptr || !is_table(container)) return nullptr;
    const std::size_t columns = cmark_gfm_extensions_get_table_columns(container);
    count->cells += columns;
    return nullptr;
  }
};

// Where the line that starts at `at` ends, its line ending included: a line
// feed, a carriage return, or both.
std::size_t line_end(std::string_view text, std::size_t at) {
  const std::size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

}  // namespace

Result<BoundedParse> parse_within_limits(std::string_view markdown) {
  if (markdown.size() > kMaxRenderedMarkdownBytes) return BoundedParse{{}, "the text is larger than 256 KiB"};
  cmark_gfm_core_extensions_ensure_registered();
  TableCellCount count;
  std::unique_ptr<cmark_syntax_extension, ExtensionDeleter> watch(
      cmark_syntax_extension_new("table-cell-count"));
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_VALIDATE_UTF8));
  if (!watch || !parser) return make_error("cannot set up the markdown parser");
  cmark_syntax_extension_set_private(watch.get(), &count, nullptr);
  cmark_syntax_extension_set_open_block_func(watch.get(), &TableCellCount::watch);
  cmark_parser_attach_syntax_extension(parser.get(), watch.get());
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    auto* extension = cmark_find_syntax_extension(name);
    if (extension == nullptr || cmark_parser_attach_syntax_extension(parser.get(), extension) == 0) {
      return make_error(std::string("markdown extension ") + name + " is not available");
    }
  }
  for (std::size_t at = 0; at < markdown.size();) {
    const std::size_t end = line_end(markdown, at);
    cmark_parser_feed(parser.get(), markdown.data() + at, end - at);
    at = end;
    if (count.cells > kMaxRenderedTableCells)
      return BoundedParse{{}, "its tables have more than 10000 cells"};
  }
  OwnedNode document(cmark_parser_finish(parser.get()));
  if (!document) return make_error("cannot parse the markdown text");
  return BoundedParse{std::move(document), std::nullopt};
}

}  // namespace rirederud::term::markdown
