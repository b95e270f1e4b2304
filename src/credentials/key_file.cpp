#include "credentials/key_file.h"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/path_text.h"
#include "core/system_error.h"
#include "credentials/atomic_file.h"
#include "credentials/yaml_emitter.h"

namespace rirederud::credentials {
namespace {

Result<std::string> scalar_text(const YAML::Node& node, const char* key) {
  if (!node || node.IsNull()) return std::string{};
  if (!node.IsScalar()) return make_error(std::string("the value of ") + key + " is not text");
  return node.Scalar();
}

}  // namespace

Result<std::filesystem::path> key_file_location(const Context& context) {
  std::string home = context.env.value_or_empty("HOME");
  if (home.empty()) return make_error("$HOME is not defined");
  return (resolve_against(context.working_directory, home) / key_file_name).lexically_normal();
}

Result<Config> decode_key_file(const std::string& text) {
  YAML::Node document;
  try {
    document = YAML::Load(text);
  } catch (const YAML::Exception& error) {
    return make_error("not valid YAML: " + error.msg);
  }
  Config config;
  if (!document || document.IsNull()) return config;
  if (!document.IsMap()) return make_error("not a mapping of keys to values");
  for (const auto& entry : document) {
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    if (key != "apikey" && key != "env") continue;
    auto value = scalar_text(entry.second, key.c_str());
    if (!value) return value.error();
    (key == "apikey" ? config.api_key : config.env) = std::move(*value);
  }
  return config;
}

Result<Config> read_key_file(const std::filesystem::path& location) {
  std::ifstream file(location, std::ios::binary);
  if (!file) return make_error(system_error_text(errno));
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return make_error("read failed");
  std::error_code ignored;
  if (std::filesystem::is_directory(location, ignored)) return make_error(system_error_text(EISDIR));
  return decode_key_file(content.str());
}

Status write_key_file(const std::filesystem::path& location, const Config& config) {
  auto bytes = encode_key_file(config);
  if (!bytes) return bytes.error();
  std::error_code error;
  std::filesystem::create_directories(location.parent_path(), error);
  if (error) return make_error("cannot create " + location.parent_path().string() + ": " + error.message());
  std::filesystem::path target = location;
  // Writing through a link keeps the link and replaces the file it names.
  std::error_code no_link;
  if (std::filesystem::symlink_status(location, no_link).type() == std::filesystem::file_type::symlink) {
    target = std::filesystem::weakly_canonical(location, error);
    if (error) return make_error("cannot follow " + location.string() + ": " + error.message());
  }
  return replace_file_atomically(target, *bytes, S_IRUSR | S_IWUSR);
}

}  // namespace rirederud::credentials
