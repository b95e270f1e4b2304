/*
 * Locates, reads, decodes and writes the key file. Decoding loads every document of the YAML
 * stream with libyaml, wrapping parser and document in unique_ptrs whose deleters free both
 * libyaml's data and the struct. Only the first document fills the Config, and only its apikey and
 * env keys are read. Writing encodes the Config as YAML text, creates the directory and hands the
 * bytes to replace_file.
 */
#include "credentials/key_file.h"

#include <sys/stat.h>
#include <yaml.h>

#include <cerrno>
#include <memory>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/path_text.h"
#include "core/system_error.h"
#include "credentials/yaml_emitter.h"

namespace rirederud::credentials {
namespace {

constexpr std::size_t max_key_file_bytes = 64 * 1024;

struct ParserDeleter {
  void operator()(yaml_parser_t* parser) const {
    yaml_parser_delete(parser);
    delete parser;
  }
};
struct DocumentDeleter {
  void operator()(yaml_document_t* document) const {
    yaml_document_delete(document);
    delete document;
  }
};
using Parser = std::unique_ptr<yaml_parser_t, ParserDeleter>;
using Document = std::unique_ptr<yaml_document_t, DocumentDeleter>;

Error parse_error(const yaml_parser_t& parser) {
  std::string message = "not valid YAML: ";
  message += parser.problem != nullptr ? parser.problem : "unreadable document";
  if (parser.problem != nullptr) {
    message += " at line " + std::to_string(parser.problem_mark.line + 1) + ", column " +
               std::to_string(parser.problem_mark.column + 1);
  }
  return make_error(message);
}

// The next document of the stream; a null pointer at the end of the stream.
Result<Document> next_document(yaml_parser_t& parser) {
  Document document(new yaml_document_t{});
  if (yaml_parser_load(&parser, document.get()) == 0) {
    // A failed load leaves nothing to delete.
    *document = yaml_document_t{};
    return parse_error(parser);
  }
  // libyaml marks the end of the stream with a document that has no root node; callers treat the
  // null Document as that end.
  if (yaml_document_get_root_node(document.get()) == nullptr) return Document{};
  return document;
}

// Null is an explicit null tag or a plain scalar spelled empty, ~ or one of the null words; a
// quoted '' or "null" stays text.
bool is_null(const yaml_node_t& node) {
  if (node.tag != nullptr && std::string_view(reinterpret_cast<const char*>(node.tag)) == YAML_NULL_TAG)
    return true;
  if (node.data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return false;
  std::string_view text(reinterpret_cast<const char*>(node.data.scalar.value), node.data.scalar.length);
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// The text written in the file, whatever type it looks like; null is empty.
Result<std::string> scalar_text(const yaml_node_t& node, const std::string& key) {
  if (node.type != YAML_SCALAR_NODE) return make_error("the value of " + key + " is not text");
  if (is_null(node)) return std::string{};
  return std::string(reinterpret_cast<const char*>(node.data.scalar.value), node.data.scalar.length);
}

Result<Config> decode_document(yaml_document_t& document) {
  Config config;
  const yaml_node_t* root = yaml_document_get_root_node(&document);
  // A document that is only null, such as a bare ~, gives an empty record.
  if (root->type == YAML_SCALAR_NODE && is_null(*root)) return config;
  if (root->type != YAML_MAPPING_NODE) return make_error("not a mapping of keys to values");
  for (auto* pair = root->data.mapping.pairs.start; pair < root->data.mapping.pairs.top; ++pair) {
    const yaml_node_t* key_node = yaml_document_get_node(&document, pair->key);
    const yaml_node_t* value_node = yaml_document_get_node(&document, pair->value);
    // Non-text keys and unresolved node ids are skipped, and keys match only in exact case, so
    // APIKEY is ignored.
    if (key_node == nullptr || value_node == nullptr || key_node->type != YAML_SCALAR_NODE) continue;
    std::string key(reinterpret_cast<const char*>(key_node->data.scalar.value), key_node->data.scalar.length);
    if (key != "apikey" && key != "env") continue;
    // The assignment below means a repeated apikey or env key overwrites the earlier value.
    auto value = scalar_text(*value_node, key);
    if (!value) return value.error();
    (key == "apikey" ? config.api_key : config.env) = std::move(*value);
  }
  return config;
}

}  // namespace

Result<std::filesystem::path> key_file_location(const std::string& home,
                                                const std::filesystem::path& working_directory) {
  if (home.empty()) return make_error("$HOME is not defined");
  // For example, home /home/u/ gives /home/u/.rirederud; lexically_normal drops . and .. parts.
  return (resolve_against(working_directory, home) / key_file_name).lexically_normal();
}

Result<Config> decode_key_file(const std::string& text) {
  Parser parser(new yaml_parser_t{});
  if (yaml_parser_initialize(parser.get()) == 0) return make_error("out of memory");
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  auto first = next_document(*parser);
  if (!first) return first.error();
  // The record comes from the first document, but the whole stream must be
  // YAML: a file that breaks off half-way is not trusted to hold the key.
  for (;;) {
    auto later = next_document(*parser);
    if (!later) return later.error();
    // A null Document means the stream has ended without error.
    if (!*later) break;
  }
  // An empty stream leaves first null, which gives an empty record once the rest has been checked.
  if (!*first) return Config{};
  return decode_document(**first);
}

Result<Config> read_key_file(const std::filesystem::path& location) {
  const FileHandle file(open_to_read(location));
  if (file.get() < 0) return make_error(system_error_text(errno));
  auto text = read_regular(file.get(), max_key_file_bytes);
  if (!text) return text.error();
  return decode_key_file(*text);
}

Status write_key_file(const std::filesystem::path& location, const Config& config) {
  auto bytes = encode_key_file(config);
  if (!bytes) return bytes.error();
  std::error_code error;
  // create_directories succeeds without change when the directory already exists.
  std::filesystem::create_directories(location.parent_path(), error);
  if (error) return make_error("cannot create " + location.parent_path().string() + ": " + error.message());
  std::filesystem::path target = location;
  // Writing through a link keeps the link and replaces the file it names.
  std::error_code no_link;
  if (std::filesystem::symlink_status(location, no_link).type() == std::filesystem::file_type::symlink) {
    // weakly_canonical resolves every link on the way, so the rename lands on the file the link
    // names instead of replacing the link itself.
    target = std::filesystem::weakly_canonical(location, error);
    if (error) return make_error("cannot follow " + location.string() + ": " + error.message());
  }
  // A new file gets read and write for its owner only.
  return replace_file(target, *bytes, S_IRUSR | S_IWUSR, NewFileMode::exact);
}

}  // namespace rirederud::credentials
