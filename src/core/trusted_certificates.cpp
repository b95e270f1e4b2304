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
  if (!file.is_open()) return unreadable(variable, "file", path, errno);
  struct stat facts {};
  if (::fstat(file.get(), &facts) != 0) return unreadable(variable, "file", path, errno);
  if (S_ISDIR(facts.st_mode)) return unreadable(variable, "file", path, EISDIR);
  return {};
}

Status check_directory(const char* variable, const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return unreadable(variable, "directory", path, errno);
  ::closedir(directory);
  return {};
}

}  // namespace

Result<TrustedCertificates> trusted_certificates_from(const Environment& environment) {
  TrustedCertificates trusted;
  const std::string general_file = environment.value_or_empty("SSL_CERT_FILE");
  trusted.file = environment.value_or_empty("CURL_CA_BUNDLE");
  if (!trusted.file.empty()) {
    trusted.file_variable = "CURL_CA_BUNDLE";
    trusted.overridden_file = general_file;
  } else if (!general_file.empty()) {
    trusted.file = general_file;
    trusted.file_variable = "SSL_CERT_FILE";
  }
  trusted.directory = environment.value_or_empty("SSL_CERT_DIR");
  if (!trusted.file.empty()) {
    if (auto checked = check_file(trusted.file_variable.c_str(), trusted.file); !checked)
      return checked.error();
  }
  if (!trusted.directory.empty()) {
    if (auto checked = check_directory("SSL_CERT_DIR", trusted.directory); !checked) return checked.error();
  }
  return trusted;
}

std::string trusted_certificates_description(const TrustedCertificates& trusted) {
  if (!trusted.named()) return "the system's certificate store";
  std::string description;
  if (!trusted.file.empty()) {
    description = "the authorities in " + trusted.file + " named by " + trusted.file_variable;
    if (!trusted.overridden_file.empty()) {
      description += " (which overrides SSL_CERT_FILE=" + trusted.overridden_file + ")";
    }
  }
  if (!trusted.directory.empty()) {
    description += description.empty() ? "the authorities" : " and those";
    description += " in the directory " + trusted.directory + " named by SSL_CERT_DIR";
  }
  return description;
}

}  // namespace rirederud
