#include "project/templates/spec_rewrite.h"

#include <algorithm>

#include "core/file_io.h"
#include "functionspec/spec_file.h"

namespace rirederud::project::templates {

std::string short_name_of(const std::string& function_name) {
  std::string short_name = function_name;
  std::erase(short_name, ' ');
  std::erase(short_name, '_');
  return short_name;
}

Status rewrite_short_name(const std::filesystem::path& project_directory, const std::string& function_name) {
  const std::filesystem::path path = project_directory / functionspec::spec_file_name;
  auto text = read_regular_file(path, functionspec::max_spec_file_bytes);
  if (!text) return with_context("failed to read spec file", text.error());
  auto spec = functionspec::decode_spec(*text);
  if (!spec) return with_context("failed to unmarshal spec file", spec.error());
  spec->short_name = short_name_of(function_name);
  if (Status written = functionspec::write_spec_file(path, *spec); !written) {
    return with_context("failed to write updated spec file", written.error());
  }
  return {};
}

}  // namespace rirederud::project::templates
