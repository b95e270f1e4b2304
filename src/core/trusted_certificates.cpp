/*
 * Reads the certificate settings from the environment and checks that each named path can be
 * opened, so a wrong path fails with a message naming its variable. CURL_CA_BUNDLE takes
 * precedence over SSL_CERT_FILE, and SSL_CERT_DIR is read on its own.
 */
#include "core/trusted_certificates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud {
namespace {

Error unreadable(const char* variable, const std::string& what, const std::string& path, int error_number) {
  return make_error("cannot read the certificate " + what + " " + path + " named by " + variable + ": " +
                    system_error_text(error_number));
}

Status check_file(const char* variable, const std::string& path) {
  const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The file is opened only to prove it can be read, and the FileHandle closes it on every return.
  if (!file.is_open()) return unreadable(variable, "file", path, errno);
  struct stat facts {};
  if (::fstat(file.get(), &facts) != 0) return unreadable(variable, "file", path, errno);
  // Opening a directory read-only succeeds, so fstat is needed to reject one, reported with
  // EISDIR's text.
  if (S_ISDIR(facts.st_mode)) return unreadable(variable, "file", path, EISDIR);
  return {};
}

Status check_directory(const char* variable, const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  // Likewise the directory is opened and closed at once, and its entries are never read.
  if (directory == nullptr) return unreadable(variable, "directory", path, errno);
  ::closedir(directory);
  return {};
}

}  // namespace

Result<TrustedCertificates> trusted_certificates_from(const Environment& environment) {
  TrustedCertificates trusted;
  const char* file_variable = "CURL_CA_BUNDLE";
  trusted.file = environment.value_or_empty(file_variable);
  if (trusted.file.empty()) {
    file_variable = "SSL_CERT_FILE";
    trusted.file = environment.value_or_empty(file_variable);
  }
  trusted.directory = environment.value_or_empty("SSL_CERT_DIR");
  if (!trusted.file.empty()) {
    if (auto checked = check_file(file_variable, trusted.file); !checked) return checked.error();
  }
  if (!trusted.directory.empty()) {
    if (auto checked = check_directory("SSL_CERT_DIR", trusted.directory); !checked) return checked.error();
  }
  return trusted;
}

}  // namespace rirederud
