#include "functionspec/spec_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>

#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud::functionspec {

namespace {

Error system_error(std::string_view operation, const std::filesystem::path& path, int code) {
  return rirederud::system_error(std::string(operation) + " " + path.string(), code);
}

// A new file next to `target` with a name no one else uses.
Result<std::filesystem::path> create_temporary(const std::filesystem::path& target, int& descriptor) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << '.' << target.filename().string() << '.' << std::hex << random() << ".tmp";
    auto candidate = target.parent_path() / name.str();
    descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor >= 0) return candidate;
    if (errno != EEXIST) return system_error("open", candidate, errno);
  }
  return make_error("open " + target.string() + ": no free temporary name");
}

}  // namespace

Result<QuelmSpec> decode_spec(std::string_view text) { return json::decode<QuelmSpec>(text); }

std::string encode_spec(const QuelmSpec& spec) { return json::encode(spec, 2); }

Result<std::string> read_file_text(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return system_error("open", path, errno);
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(descriptor);
      return system_error("read", path, code);
    }
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return text;
}

Status write_spec_file(const std::filesystem::path& path, const QuelmSpec& spec) {
  std::error_code ignored;
  // Writing through a link replaces the file it points to, not the link.
  const std::filesystem::path target =
      std::filesystem::is_symlink(path, ignored) ? std::filesystem::canonical(path, ignored) : path;
  if (target.empty()) return make_error("open " + path.string() + ": cannot resolve link");

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;

  int descriptor = -1;
  auto temporary = create_temporary(target, descriptor);
  if (!temporary) return temporary.error();

  auto fail = [&](Error error) -> Status {
    ::close(descriptor);
    ::unlink(temporary->c_str());
    return error;
  };
  if (auto status = write_all(descriptor, encode_spec(spec)); !status)
    return fail(with_context("write " + temporary->string(), status.error()));
  if (exists && ::fchmod(descriptor, existing.st_mode & 07777) != 0) {
    return fail(system_error("chmod", *temporary, errno));
  }
  if (::fsync(descriptor) != 0) return fail(system_error("sync", *temporary, errno));
  if (::close(descriptor) != 0) {
    const int code = errno;
    ::unlink(temporary->c_str());
    return system_error("close", *temporary, code);
  }
  if (::rename(temporary->c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary->c_str());
    return system_error("rename", target, code);
  }
  return {};
}

}  // namespace rirederud::functionspec
