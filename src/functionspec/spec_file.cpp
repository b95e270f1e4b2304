#include "functionspec/spec_file.h"

#include "core/atomic_file.h"

namespace rirederud::functionspec {

Result<QuelmSpec> decode_spec(std::string_view text) { return json::decode<QuelmSpec>(text); }

std::string encode_spec(const QuelmSpec& spec) { return json::encode(spec, 2); }

Status write_spec_file(const std::filesystem::path& path, const QuelmSpec& spec) {
  std::error_code ignored;
  // Writing through a link replaces the file it points to, not the link.
  const std::filesystem::path target =
      std::filesystem::is_symlink(path, ignored) ? std::filesystem::canonical(path, ignored) : path;
  if (target.empty()) return make_error("open " + path.string() + ": cannot resolve link");
  return replace_file(target, encode_spec(spec), 0644, NewFileMode::less_umask);
}

}  // namespace rirederud::functionspec
