/*
 * Sets the short name in a project's spec file: it reads the file, decodes it, replaces only the
 * short name and writes the file back. When the spec file is a symbolic link, the link's canonical
 * target must lie inside the canonical project directory before it is read. The new text then
 * replaces the link rather than being written through it.
 */
#include "project/templates/spec_rewrite.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "functionspec/spec_file.h"

namespace rirederud::project::templates {

namespace {

// Compares lexically, so both paths must already be canonical; "/p/a" against "/p" gives "a"
// (inside), "/q/a" gives "../q/a" (outside), and "/p" against itself gives "." (inside).
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& directory) {
  auto relative = path.lexically_relative(directory);
  return !relative.empty() && *relative.begin() != "..";
}

// The spec file came from the templates repository, and so may be a link
// planted there: it is read only when it stays inside the project, and the
// new text replaces the link itself, never the file it points to.
Status check_link_stays_inside(const std::filesystem::path& path, const std::filesystem::path& project) {
  std::error_code error;
  const auto target = std::filesystem::canonical(path, error);
  if (error) return make_error("open " + path.string() + ": " + error.message());
  // The project is canonicalised as well, so a project reached through links is compared by the
  // same real path as the target.
  const auto inside = std::filesystem::canonical(project, error);
  if (error) return make_error("open " + project.string() + ": " + error.message());
  if (!lies_within(target, inside)) {
    return make_error(path.string() + " is a link to " + target.string() + ", outside the project");
  }
  return {};
}

}  // namespace

std::string short_name_of(const std::string& function_name) {
  std::string short_name = function_name;
  // Example: "my func_name" becomes "myfuncname".
  std::erase(short_name, ' ');
  std::erase(short_name, '_');
  return short_name;
}

Status rewrite_short_name(const std::filesystem::path& project_directory, const std::string& function_name) {
  const std::filesystem::path path = project_directory / functionspec::spec_file_name;
  struct stat facts {};
  // lstat looks at the entry itself; a failing lstat counts as not a link and leaves
  // read_regular_file to report the error.
  const bool is_link = ::lstat(path.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode);
  if (is_link) {
    if (Status inside = check_link_stays_inside(path, project_directory); !inside) {
      return with_context("failed to read spec file", inside.error());
    }
  }
  auto text = read_regular_file(path, functionspec::max_spec_file_bytes);
  if (!text) return with_context("failed to read spec file", text.error());
  auto spec = functionspec::decode_spec(*text);
  if (!spec) return with_context("failed to unmarshal spec file", spec.error());
  spec->short_name = short_name_of(function_name);
  // For a link, replace_file puts a new file with mode 0644 less the umask in the link's place;
  // write_spec_file is used only on a plain file.
  Status written = is_link
                       ? replace_file(path, functionspec::encode_spec(*spec), 0644, NewFileMode::less_umask)
                       : functionspec::write_spec_file(path, *spec);
  if (!written) return with_context("failed to write updated spec file", written.error());
  return {};
}

}  // namespace rirederud::project::templates
