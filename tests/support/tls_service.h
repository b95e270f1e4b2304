#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace rirederud::testing {

// A certificate authority made for one test with the openssl program, and a
// server certificate it signed for localhost and 127.0.0.1. No system store
// knows the authority, so only a client told about it trusts the server.
class TestCertificateAuthority {
 public:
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
// answers GET /auth-service/v1/validate with a token record and serves one
// bare git repository at /templates.git over git's smart HTTP protocol.
class TlsService {
 public:
  TlsService(const TestCertificateAuthority& authority, std::filesystem::path git_repository = {});
  ~TlsService();
  TlsService(const TlsService&) = delete;
  TlsService& operator=(const TlsService&) = delete;

  // https://localhost:<port>
  std::string base_url() const;
  // Requests that got through the handshake.
  int requests() const { return requests_; }

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  std::filesystem::path git_repository_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace rirederud::testing
