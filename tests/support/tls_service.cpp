/*
 * Runs a test HTTPS server in a forked child process, after building a throwaway certificate
 * authority with the openssl command-line tool. The TlsService constructor maps one shared atomic
 * counter and forks. It then blocks on a pipe until the child reports the port it bound. The child
 * registers its handlers, serves until killed, and answers git smart-HTTP requests by running git
 * upload-pack on the configured repository. stop(), called when startup fails and from the
 * destructor, kills and reaps the child and unmaps the counter.
 */
#include "support/tls_service.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;

// Wraps the path in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so a'b yields 'a'\''b'.
std::string quoted(const fs::path& path) {
  std::string text = "'";
  for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

void run_shell(const std::string& command) {
  // All output is discarded; any nonzero status from std::system, including failure to start the
  // shell, throws with the command text.
  if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

// Standard output of a shell command.
std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  char buffer[65536];
  // Loops until fread returns 0, so output of any length is collected in 64 KiB chunks.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

std::string packet_line(const std::string& text) {
  char length[5];
  // Git pkt-line framing: four lowercase hex digits giving the length including those four digits.
  // "# service=git-upload-pack\n" is 26 bytes, so the prefix is 001e; length holds the four digits
  // plus the terminating NUL.
  std::snprintf(length, sizeof length, "%04zx", text.size() + 4);
  return length + text;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() {
  const fs::path& at = directory_.path();
  const std::string dir = quoted(at);
  // The authority's key and certificate must exist before the server request below can be signed
  // with them.
  run_shell("cd " + dir +
            " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test Authority'"
            " -keyout ca.key -out ca.pem");
  // The temporary stream is flushed and closed at the end of this statement, before openssl reads
  // server.ext as -extfile.
  std::ofstream(at / "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:" << proxied_host_name
                                   << "\n";
  run_shell("cd " + dir +
            " && openssl req -newkey rsa:2048 -nodes -subj '/CN=localhost' -keyout server.key -out server.csr"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
            " -extfile server.ext -out server.pem");
  fs::create_directories(at / "hashed");
  fs::copy_file(at / "ca.pem", at / "hashed" / "ca.pem");
  // openssl rehash adds subject-hash named links in the directory, which is the form
  // certificate_directory() is offered in.
  run_shell("openssl rehash " + quoted(at / "hashed"));
}

TlsService::TlsService(const TestCertificateAuthority& authority, fs::path git_repository,
                       TlsVersions versions)
    : git_repository_(std::move(git_repository)), versions_(versions) {
  // MAP_SHARED | MAP_ANONYMOUS memory stays shared across fork, so requests() in this process sees
  // the increments the child makes; the atomic is placement-constructed in it.
  void* shared =
      ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("cannot share memory with the test TLS server");
  requests_ = new (shared) std::atomic<int>(0);
  int ends[2];
  // The pipe carries the bound port from the child to this process.
  if (::pipe(ends) != 0) throw std::runtime_error("cannot make a pipe for the test TLS server");
  server_process_ = ::fork();
  if (server_process_ == 0) {
    ::close(ends[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    serve(authority, ends[1]);
  }
  ::close(ends[1]);
  // A failed fork or a short read leaves port_ at 0, which triggers the cleanup below.
  if (server_process_ < 0 || ::read(ends[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) {
    port_ = 0;
  }
  ::close(ends[0]);
  if (port_ <= 0) {
    stop();
    throw std::runtime_error("test TLS server cannot start on 127.0.0.1");
  }
}

void TlsService::serve(const TestCertificateAuthority& authority, int ready) {
  httplib::SSLServer https(authority.server_certificate().c_str(), authority.server_key().c_str());
  // std::_Exit ends the child without running the atexit handlers and static destructors it
  // inherited from the test process.
  if (!https.is_valid()) std::_Exit(1);
  // With only_1_3 the minimum protocol becomes TLS 1.3, so a client limited to older versions
  // fails the handshake.
  if (versions_ == TlsVersions::only_1_3 &&
      SSL_CTX_set_min_proto_version(https.ssl_context(), TLS1_3_VERSION) != 1)
    std::_Exit(1);
  // Runs for each parsed request, so only connections that completed the handshake are counted;
  // Unhandled lets routing continue.
  https.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    ++*requests_;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  https.Get("/auth-service/v1/validate", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"token":"tls-token","expiry":"2030-01-01"})", "application/json");
  });
  https.Get(R"(/to/(https?)/([^/]+)(/.*))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_redirect(request.matches[1].str() + "://" + request.matches[2].str() +
                          request.matches[3].str());
  });
  https.Get("/templates.git/info/refs", [this](const httplib::Request&, httplib::Response& response) {
    std::string advertised =
        output_of("git upload-pack --stateless-rpc --advertise-refs " + quoted(git_repository_));
    // The advertisement starts with a service pkt-line and a "0000" flush before upload-pack's own
    // output.
    response.set_content(packet_line("# service=git-upload-pack\n") + "0000" + advertised,
                         "application/x-git-upload-pack-advertisement");
  });
  https.Post("/templates.git/git-upload-pack",
             [this](const httplib::Request& request, httplib::Response& response) {
               TempDir scratch;
               // The request body goes to a file and reaches git by shell redirection, because the
               // popen pipe only reads.
               std::ofstream(scratch.path() / "request", std::ios::binary) << request.body;
               std::string result = output_of("git upload-pack --stateless-rpc " + quoted(git_repository_) +
                                              " < " + quoted(scratch.path() / "request"));
               response.set_content(result, "application/x-git-upload-pack-result");
             });
  // The port is reported only after binding, so a connection the parent makes before
  // listen_after_bind runs waits in the backlog instead of being refused.
  const int port = https.bind_to_any_port("127.0.0.1");
  if (port <= 0 || ::write(ready, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) std::_Exit(1);
  ::close(ready);
  https.listen_after_bind();
  std::_Exit(0);
}

TlsService::~TlsService() { stop(); }

void TlsService::stop() {
  if (server_process_ > 0) {
    ::kill(server_process_, SIGKILL);
    // waitpid is retried when a signal interrupts it, so the killed child is always reaped.
    while (::waitpid(server_process_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::munmap(requests_, sizeof(std::atomic<int>));
}

// The localhost name matches the server certificate's subjectAltName.
std::string TlsService::base_url() const { return "https://localhost:" + std::to_string(port_); }

}  // namespace rirederud::testing
