/*
 * Runs the create command end to end against template repositories and checks what it leaves on
 * disk. CreateProgram makes sure the templates repository exists once per suite. Tests point the
 * program elsewhere through RIREDERUD_TEMPLATES_URL, to make clones fail, carry links, run long or
 * go over HTTPS. A failing run must exit with 1, print an "Error," line and remove the folders it
 * made, .temp-repo included, while folders it did not make stay. CreateOverHttps adds a
 * certificate authority shared by its tests, TLS services, proxies, and the certificate and proxy
 * variables the clone reads.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>

#include "support/connect_proxy.h"
#include "support/files.h"
#include "support/program_sandbox.h"
#include "support/temp_dir.h"
#include "support/template_repository.h"
#include "support/tls_service.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Options whose only setting is the child's environment.
RunOptions with_env(std::map<std::string, std::string> env) {
  RunOptions options;
  options.env = std::move(env);
  return options;
}

class CreateProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  // Runs once before the suite's tests, so each test can clone the templates repository.
  static void SetUpTestSuite() { ensure_template_repository(RIREDERUD_TEST_TEMPLATES_REPO); }
};

TEST_F(CreateProgram, ScaffoldsAProjectFromTheTemplatesRepository) {
  // The destination "apps/" has a trailing slash and must still produce apps/My Fn_1.
  auto result = run({"create", "-n", "My Fn_1", "-l", "node.js", "-d", "apps/"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(result.out.ends_with(
      "\nProject created successfully!\nPlease read the README.md for getting started.\n"))
      << result.out;
  EXPECT_TRUE(fs::exists(work_.path() / "apps/My Fn_1/index.js"));
  const std::string spec = file_text(work_.path() / "apps/My Fn_1/quelmspec.json");
  // The expected shortname "MyFn1" drops the space and the underscore of "My Fn_1".
  EXPECT_NE(spec.find("\"shortname\": \"MyFn1\""), std::string::npos) << spec;
  EXPECT_FALSE(fs::exists(work_.path() / "apps/.temp-repo"));
}

TEST_F(CreateProgram, FailuresExitWithStatusOne) {
  // An unsupported language must create nothing, not even the project folder.
  auto unsupported = run({"create", "-n", "fn", "-l", "ts", "-d", "."});
  EXPECT_EQ(unsupported.exit_code, 1);
  EXPECT_TRUE(unsupported.out.ends_with("  Error, Language is not supported: ts\n")) << unsupported.out;
  EXPECT_FALSE(fs::exists(work_.path() / ".temp-repo"));

  EXPECT_FALSE(fs::exists(work_.path() / "fn")) << "a failed run takes back the folder it made";

  // The same name then succeeds; a further run finds the folder and must leave its files alone.
  auto again = run({"create", "-n", "fn", "-l", "go", "-d", "."});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  auto exists = run({"create", "-n", "fn", "-l", "go", "-d", "."});
  EXPECT_EQ(exists.exit_code, 1);
  EXPECT_TRUE(exists.out.ends_with("  Error, folder already exists: fn\n")) << exists.out;
  EXPECT_TRUE(fs::exists(work_.path() / "fn/main.go")) << "a folder the run did not make stays";
}

// A retry in CI must not be refused because the first attempt left folders.
TEST_F(CreateProgram, AFailedCloneTakesBackTheFoldersItMade) {
  fs::create_directories(work_.path() / "kept");
  const std::map<std::string, std::string> missing_repository{
      {"RIREDERUD_TEMPLATES_URL", "file://" + (work_.path() / "missing.git").string()}};
  auto failed =
      run({"create", "-n", "fn", "-l", "go", "-d", "kept/new/deeper"}, with_env(missing_repository));
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(failed.out.ends_with("  Error, failed to clone repository \n")) << failed.out;
  EXPECT_TRUE(fs::is_empty(work_.path() / "kept")) << "the parents the run made go too, the others stay";

  // With the default repository the same destination then works.
  auto retried = run({"create", "-n", "fn", "-l", "go", "-d", "kept/new/deeper"});
  EXPECT_EQ(retried.exit_code, 0) << retried.out << retried.err;
  EXPECT_TRUE(fs::exists(work_.path() / "kept/new/deeper/fn/main.go"));
}

// The spec file of a template is rewritten in the project; a link planted in
// the repository must never carry that write to a file elsewhere.
TEST_F(CreateProgram, NeverWritesThroughALinkFromTheRepository) {
  const std::string outside_spec = "{\n  \"name\": \"Mine\",\n  \"shortname\": \"mine\"\n}\n";
  write_file(work_.path() / "outside.json", outside_spec);
  TempDir repositories;
  struct Case {
    std::string link_target;
    bool created;
  };
  // The first two links leave the project, one absolute and one relative; the third stays inside
  // it.
  const Case cases[] = {
      {(work_.path() / "outside.json").string(), false},
      {"../../outside.json", false},
      {"config/spec.json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link_target);
    const fs::path repository = repositories.path() / "linked.git";
    // The repository is rebuilt for each case, with the spec file a link to c.link_target.
    make_repository_with_linked_spec(repository, c.link_target);
    fs::remove_all(work_.path() / "apps");
    fs::create_directories(work_.path() / "apps");
    auto result = run({"create", "-n", "fn", "-l", "go", "-d", "apps"},
                      with_env({{"RIREDERUD_TEMPLATES_URL", "file://" + repository.string()}}));
    // The outside file must be unchanged in every case, success or failure.
    EXPECT_EQ(file_text(work_.path() / "outside.json"), outside_spec);
    if (c.created) {
      EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
      // The project's spec is written as a regular file, not through the link.
      EXPECT_FALSE(fs::is_symlink(work_.path() / "apps/fn/quelmspec.json"));
      EXPECT_NE(file_text(work_.path() / "apps/fn/quelmspec.json").find("\"shortname\": \"fn\""),
                std::string::npos);
      EXPECT_NE(file_text(work_.path() / "apps/fn/config/spec.json").find("\"shortname\": \"linked\""),
                std::string::npos)
          << "the file the link named is left as the template had it";
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_NE(result.out.find("  Error, Failed to update spec file: failed to read spec file: "),
                std::string::npos)
          << result.out;
      EXPECT_NE(result.out.find("outside the project"), std::string::npos) << result.out;
      // A refusal also takes back the project folder.
      EXPECT_TRUE(fs::is_empty(work_.path() / "apps"));
    }
  }
}

TEST_F(CreateProgram, ANameThatIsAPathIsRefused) {
  fs::create_directories(work_.path() / "dest");
  // Relative escapes, an absolute path and ".." are refused, and so are "_.." and "_". None of
  // them may create anything in dest or next to it.
  for (const std::string name : {"../x", "a/../../x", "/absolute/x", "..", "_..", "_"}) {
    auto result = run({"create", "-n", name, "-l", "go", "-d", "dest"});
    EXPECT_EQ(result.exit_code, 1) << name;
    EXPECT_NE(result.out.find("  Error, invalid name: "), std::string::npos) << result.out;
  }
  EXPECT_TRUE(fs::is_empty(work_.path() / "dest"));
  // "../x" taken from dest would land here.
  EXPECT_FALSE(fs::exists(work_.path() / "x"));
}

// Only a missing folder may be created; any other failure to look at it is
// reported as it is, not as an existing folder.
TEST_F(CreateProgram, AFolderThatCannotBeExaminedIsReportedAsSuch) {
  // A 300-character name is longer than common file systems allow for one name, so looking at the
  // folder fails with "file name too long" instead of finding it missing.
  auto result = run({"create", "-n", std::string(300, 'n'), "-l", "go", "-d", "."});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with("  Error, cannot examine the folder: " + std::string(300, 'n') +
                                   ": file name too long\n"))
      << result.out;
}

// Some steps of a clone (packing a local repository, writing the checked-out
// files) never come back to the program until they end; Ctrl-C must still end
// the run at once and take back what it made, so the same command works again.
// A second Ctrl-C, as an impatient user types it, must not cut the clean-up
// short either.
TEST_F(CreateProgram, CtrlCDuringTheCloneEndsItAtOnceAndLeavesNothingBehind) {
  TempDir repositories;
  const fs::path large = repositories.path() / "large.git";
  make_large_repository(large, 12, 4 << 20);

  for (int presses : {1, 2}) {
    SCOPED_TRACE(std::to_string(presses) + " Ctrl-C");
    fs::remove_all(work_.path() / "apps");
    fs::create_directories(work_.path() / "apps");
    RunOptions options;
    options.on_pty = true;
    options.env = {{"RIREDERUD_TEMPLATES_URL", "file://" + large.string()}};
    // The script answers the clone's "Compressing objects" output with the Ctrl-C byte.
    options.pty_script = {{"Compressing objects", "\x03"}};
    // The second round adds another entry with an empty prompt, sending a second Ctrl-C.
    if (presses == 2) options.pty_script.push_back({"", "\x03"});
    options.timeout = 120s;
    auto interrupted = run({"create", "-n", "fn", "-l", "go", "-d", "apps"}, options);
    EXPECT_FALSE(interrupted.timed_out);
    // The program must end by SIGINT itself, not by the test's timeout.
    EXPECT_EQ(interrupted.signal, SIGINT) << interrupted.out << interrupted.err;
    // Half a second is the aim; the slack is for a loaded machine. The whole
    // clone takes several times longer.
    EXPECT_LT(interrupted.ran_after_last_reply, 2500ms);
    EXPECT_TRUE(fs::is_empty(work_.path() / "apps")) << "neither the clone nor the project folder is left";
  }

  // After both interrupted rounds, the default repository must still clone into the same place.
  auto again = run({"create", "-n", "fn", "-l", "go", "-d", "apps"});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_TRUE(fs::exists(work_.path() / "apps/fn/main.go"));
  EXPECT_FALSE(fs::exists(work_.path() / "apps/.temp-repo"));
}

// A port on which nothing listens: bound once to learn a free one, then closed.
int closed_port() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // A zero port asks bind for any free port on loopback; getsockname then reads which one it got.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(listener);
  // Converted from network byte order. The socket is closed by now, so nothing listens on this
  // port when it is returned.
  return ntohs(address.sin_port);
}

// The clone goes through the same network settings as the service calls: TLS
// 1.3, the named certificate authorities, proxies and their exceptions. Its
// errors name the host and the cause.
class CreateOverHttps : public CreateProgram {
 protected:
  static void SetUpTestSuite() {
    CreateProgram::SetUpTestSuite();
    // One authority serves the whole suite and is deleted at teardown; a test that needs another
    // one makes its own.
    authority_ = new TestCertificateAuthority;
  }
  static void TearDownTestSuite() {
    delete authority_;
    authority_ = nullptr;
  }

  RunResult create_from(const std::string& address, std::map<std::string, std::string> env) const {
    // The URL set here overrides any the caller put in env.
    env["RIREDERUD_TEMPLATES_URL"] = address;
    return run({"create", "-n", "fn", "-l", "go", "-d", "apps"}, with_env(env));
  }
  void expect_clone_failure(const RunResult& result, const std::string& cause) const {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.ends_with("  Error, failed to clone repository \n")) << result.out;
    EXPECT_NE(result.err.find(cause), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(work_.path() / "apps/fn")) << "a failed clone takes back the project folder";
    EXPECT_FALSE(fs::exists(work_.path() / "apps/.temp-repo"));
  }

  static TestCertificateAuthority* authority_;
};

TestCertificateAuthority* CreateOverHttps::authority_ = nullptr;

TEST_F(CreateOverHttps, ClonesFromAServerThatSpeaksOnlyTls13) {
  TlsService service(*authority_, RIREDERUD_TEST_TEMPLATES_REPO, TlsVersions::only_1_3);
  const std::string refuse_tls12 =
      "openssl s_client -tls1_2 -connect 127.0.0.1:" + std::to_string(service.port()) +
      " </dev/null >/dev/null 2>&1";
  // openssl s_client with -tls1_2 must fail to connect, which shows the server speaks only TLS 1.3
  // before the clone is judged.
  ASSERT_NE(std::system(refuse_tls12.c_str()), 0) << "the server must refuse TLS 1.2";

  auto result = create_from(service.base_url() + "/templates.git",
                            {{"SSL_CERT_FILE", authority_->certificate_file().string()}});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(fs::exists(work_.path() / "apps/fn/main.go"));
}

TEST_F(CreateOverHttps, TrustsTheAuthoritiesInTheSameOrderAsServiceCalls) {
  TestCertificateAuthority other;
  TlsService service(*authority_, RIREDERUD_TEST_TEMPLATES_REPO);
  const std::string address = service.base_url() + "/templates.git";
  const std::string right = authority_->certificate_file().string();
  const std::string wrong = other.certificate_file().string();
  struct Case {
    std::map<std::string, std::string> env;
    bool trusted;
  };
  // With no setting the clone fails. SSL_CERT_FILE or SSL_CERT_DIR naming the authority succeeds.
  // CURL_CA_BUNDLE is taken ahead of SSL_CERT_FILE, so it decides the outcome either way.
  const Case cases[] = {
      {{}, false},
      {{{"SSL_CERT_FILE", right}}, true},
      {{{"SSL_CERT_DIR", authority_->certificate_directory().string()}}, true},
      {{{"CURL_CA_BUNDLE", right}, {"SSL_CERT_FILE", wrong}}, true},
      {{{"CURL_CA_BUNDLE", wrong}, {"SSL_CERT_FILE", right}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    fs::remove_all(work_.path() / "apps");
    auto result = create_from(address, c.env);
    if (c.trusted) {
      EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
      EXPECT_TRUE(fs::exists(work_.path() / "apps/fn/main.go"));
    } else {
      // The expected error names the host as localhost with the service's port.
      expect_clone_failure(
          result, "the certificate of localhost:" + std::to_string(service.port()) + " is not trusted");
    }
  }
}

TEST_F(CreateOverHttps, GoesThroughTheProxyTheEnvironmentNames) {
  // Skips, giving the reason, when the proxy helper cannot run here.
  if (auto reason = ConnectProxy::unavailable_reason(); !reason.empty()) GTEST_SKIP() << reason;
  TlsService service(*authority_, RIREDERUD_TEST_TEMPLATES_REPO);
  // The proxied host name is used instead of a loopback address; the NO_PROXY case below shows it
  // cannot be resolved without the proxy.
  const std::string host =
      std::string(TestCertificateAuthority::proxied_host_name) + ":" + std::to_string(service.port());
  // Both the upper-case and the lower-case variable must be honoured.
  for (const char* variable : {"HTTPS_PROXY", "https_proxy"}) {
    SCOPED_TRACE(variable);
    fs::remove_all(work_.path() / "apps");
    ConnectProxy proxy(service.port());
    auto result =
        create_from("https://" + host + "/templates.git",
                    {{variable, proxy.url()}, {"SSL_CERT_FILE", authority_->certificate_file().string()}});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(fs::exists(work_.path() / "apps/fn/main.go"));
    // The proxy must have been used, and only for CONNECT tunnels to the named host.
    ASSERT_FALSE(proxy.requests().empty());
    for (const auto& request : proxy.requests()) EXPECT_EQ(request, "CONNECT " + host + " HTTP/1.1");
  }
}

TEST_F(CreateOverHttps, ProxyFailuresAreNamedInPlainWords) {
  if (auto reason = ConnectProxy::unavailable_reason(); !reason.empty()) GTEST_SKIP() << reason;
  TlsService service(*authority_, RIREDERUD_TEST_TEMPLATES_REPO);
  const std::string host =
      std::string(TestCertificateAuthority::proxied_host_name) + ":" + std::to_string(service.port());
  const std::string address = "https://" + host + "/templates.git";
  const std::string trusted = authority_->certificate_file().string();

  // This proxy answers the tunnel request with status 403.
  ConnectProxy refusing(service.port(), ConnectProxy::Mode::refuse);
  expect_clone_failure(
      create_from(address, {{"HTTPS_PROXY", refusing.url()}, {"SSL_CERT_FILE", trusted}}),
      "the proxy " + refusing.url() + " refused the connection to " + host + " with status 403");

  // A proxy address on a port where nothing listens.
  const std::string absent = "http://127.0.0.1:" + std::to_string(closed_port());
  expect_clone_failure(create_from(address, {{"HTTPS_PROXY", absent}, {"SSL_CERT_FILE", trusted}}),
                       "cannot connect to the proxy " + absent);

  ConnectProxy bypassed(service.port());
  // NO_PROXY naming the host sends the clone straight to it, where the name cannot be resolved, so
  // the proxy gets no request.
  expect_clone_failure(
      create_from(address, {{"HTTPS_PROXY", bypassed.url()},
                            {"NO_PROXY", TestCertificateAuthority::proxied_host_name},
                            {"SSL_CERT_FILE", trusted}}),
      std::string("cannot resolve the address of ") + TestCertificateAuthority::proxied_host_name);
  EXPECT_TRUE(bypassed.requests().empty()) << "NO_PROXY sends the clone past the proxy";
}

}  // namespace
}  // namespace rirederud::testing
