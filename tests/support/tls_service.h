#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace rirederud::testing {

// A certificate authority made for one test with the openssl program, and a
// server certificate it signed for localhost, 127.0.0.1 and
// `proxied_host_name`. No system store knows the authority, so only a client
// told about it trusts the server.
class TestCertificateAuthority {
 public:
  // A name no resolver knows: only a proxy that sends it to the server reaches
  // it (loopback names are always reached directly).
  static constexpr const char* proxied_host_name = "templates.proxied.test";

  TestCertificateAuthority();

  // The authority's certificate, as a file and as a hashed directory.
  std::filesystem::path certificate_file() const { return directory_.path() / "ca.pem"; }
  std::filesystem::path certificate_directory() const { return directory_.path() / "hashed"; }
  std::filesystem::path server_certificate() const { return directory_.path() / "server.pem"; }
  std::filesystem::path server_key() const { return directory_.path() / "server.key"; }

 private:
  TempDir directory_;
};

// An HTTPS server on 127.0.0.1 with the authority's server certificate. It
// answers GET /auth-service/v1/validate with a token record, serves one bare
// git repository at /templates.git over git's smart HTTP protocol, and
// answers GET /to/<scheme>/<host>/<path> with a 302 to <scheme>://<host>/<path>.
//
// It runs in a child process, so the test's own process keeps no server
// threads: code under test that forks (the clone runs in a child) must not
// inherit a lock that one of them held at that moment.
enum class TlsVersions { any, only_1_3 };

class TlsService {
 public:
  TlsService(const TestCertificateAuthority& authority, std::filesystem::path git_repository = {},
             TlsVersions versions = TlsVersions::any);
  ~TlsService();
  TlsService(const TlsService&) = delete;
  TlsService& operator=(const TlsService&) = delete;

  // https://localhost:<port>
  std::string base_url() const;
  int port() const { return port_; }
  // Requests that got through the handshake.
  int requests() const { return requests_->load(); }

 private:
  [[noreturn]] void serve(const TestCertificateAuthority& authority, int ready);
  void stop();

  std::filesystem::path git_repository_;
  TlsVersions versions_;
  int port_ = 0;
  // In memory shared with the server process.
  std::atomic<int>* requests_ = nullptr;
  pid_t server_process_ = -1;
};

}  // namespace rirederud::testing
