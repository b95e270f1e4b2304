/*
 * Runs the installed program with its settings taken only from environment variables and checks
 * how it reaches loopback and TLS services. The checks cover the key from RIREDERUD_API_KEY,
 * refusal of plain http to other hosts, trust in the authority named by SSL_CERT_FILE or
 * CURL_CA_BUNDLE, refused downgrade redirects, and an unreadable authority file. One
 * TestCertificateAuthority is made for the whole suite and handed to each TlsService. Each test
 * passes its own environment to run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/fake_service.h"
#include "support/program_sandbox.h"
#include "support/template_repository.h"
#include "support/tls_service.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEnvironmentKey = "qf-from-the-environment-9c1e";

// The ordinary program, as installed, pointed at loopback services through
// the environment alone. The home holds no key file.
class EnvironmentProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  EnvironmentProgram() : ProgramSandbox(kEnvironmentKey) { remove_key_file(); }

  // The authority is created once per suite and deleted in TearDownTestSuite, so authority() is
  // valid only between those two calls.
  static void SetUpTestSuite() { authority_ = new TestCertificateAuthority; }
  static void TearDownTestSuite() {
    delete authority_;
    authority_ = nullptr;
  }
  static const TestCertificateAuthority& authority() { return *authority_; }

  RunResult run(std::vector<std::string> arguments, std::map<std::string, std::string> env) {
    RunOptions options;
    options.env = std::move(env);
    // This goes through run_program_in_sandbox with rirederud_binary(), adding the given
    // variables, rather than through ProgramSandbox::run.
    return run_program_in_sandbox(rirederud_binary(), std::move(arguments), options);
  }

 private:
  static inline TestCertificateAuthority* authority_ = nullptr;
};

TEST_F(EnvironmentProgram, TalksToALoopbackServiceWithTheKeyFromTheEnvironment) {
  FakeService service;
  service.on("GET", "/auth-service/v1/validate", ScriptedReply::json(200, R"({"token":"t","expiry":"e"})"));
  const std::string address = "http://localhost:" + std::to_string(service.port());
  auto result = run({"token"}, {{"RIREDERUD_API_KEY", kEnvironmentKey},
                                {"RIREDERUD_API_URL", address},
                                {"RIREDERUD_CONSOLE_URL", "https://console.staging.test"}});
  // The whole of standard output is compared, so the banner, the mode line and the token details
  // must all match exactly.
  EXPECT_EQ(result.out,
            "\nRiredEruD CLI v1.0.0 - http://console.staging.test \n\nRunning in development mode\n"
            "Token details:\n\nToken:\nt\n\nExpiry: e\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The key read from the environment is sent in the request header.
  EXPECT_EQ(requests[0].header("X-Qf-Apikey"), kEnvironmentKey);
  // The key is used for the request but never stored in the home.
  EXPECT_FALSE(fs::exists(key_file())) << "the key file is never written for the user";
}

TEST_F(EnvironmentProgram, RefusesPlainHttpToAnotherMachine) {
  // Each of the three URL variables is checked alone with a private address, and the program must
  // stop before printing anything.
  for (const char* variable : {"RIREDERUD_API_URL", "RIREDERUD_CONSOLE_URL", "RIREDERUD_TEMPLATES_URL"}) {
    auto result = run({"token"}, {{"RIREDERUD_API_KEY", kEnvironmentKey}, {variable, "http://10.1.2.3/x"}});
    EXPECT_EQ(result.out, "") << variable;
    EXPECT_EQ(result.err, std::string("rirederud: ") + variable +
                              ": plain http:// is only allowed for a loopback host (localhost, 127.0.0.1, "
                              "[::1]), not for 10.1.2.3; use https://\n");
    EXPECT_EQ(result.exit_code, 1);
  }
}

TEST_F(EnvironmentProgram, TrustsTheNamedAuthorityForTheServiceAndTheTemplates) {
  ensure_template_repository(RIREDERUD_TEST_TEMPLATES_REPO);
  TlsService service(authority(), RIREDERUD_TEST_TEMPLATES_REPO);
  std::map<std::string, std::string> env{{"RIREDERUD_API_KEY", kEnvironmentKey},
                                         {"RIREDERUD_API_URL", service.base_url()},
                                         {"RIREDERUD_TEMPLATES_URL", service.base_url() + "/templates.git"}};

  // Without SSL_CERT_FILE the test authority is not trusted, so this same call fails.
  auto untrusted = run({"token"}, env);
  EXPECT_EQ(untrusted.exit_code, 1);
  EXPECT_NE(untrusted.out.find("\tError calling out to service Get"), std::string::npos) << untrusted.out;

  env["SSL_CERT_FILE"] = authority().certificate_file().string();
  auto token = run({"token"}, env);
  EXPECT_EQ(token.exit_code, 0) << token.out << token.err;
  EXPECT_NE(token.out.find("Token:\ntls-token\n"), std::string::npos) << token.out;

  // create fetches templates from the same TLS service, so the named authority must also cover the
  // templates URL.
  auto created = run({"create", "-n", "fn", "-l", "go", "-d", "."}, env);
  EXPECT_EQ(created.exit_code, 0) << created.out << created.err;
  EXPECT_TRUE(fs::exists(work_.path() / "fn/main.go"));
}

TEST_F(EnvironmentProgram, AnUntrustedServiceNamesTheAuthoritySettingThatWon) {
  const TestCertificateAuthority other;
  TlsService service(authority());
  const std::string right = authority().certificate_file().string();
  const std::string wrong = other.certificate_file().string();
  // A CI machine exports CURL_CA_BUNDLE for everything; the README's example
  // names the company authority in SSL_CERT_FILE.
  auto result = run({"token"}, {{"RIREDERUD_API_KEY", kEnvironmentKey},
                                {"RIREDERUD_API_URL", service.base_url()},
                                {"CURL_CA_BUNDLE", wrong},
                                {"SSL_CERT_FILE", right}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("\tError calling out to service Get \"" + service.base_url() +
                            "/auth-service/v1/validate\": "),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(
      result.err.starts_with("rirederud: the certificate of localhost:" + std::to_string(service.port()) +
                             " is not trusted by the authorities in " + wrong +
                             " named by CURL_CA_BUNDLE (which overrides SSL_CERT_FILE=" + right + ") ("))
      << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  // No request reached the service, because the certificate check failed first.
  EXPECT_EQ(service.requests(), 0);
}

TEST_F(EnvironmentProgram, ASecureServiceCannotRedirectToPlainHttpElsewhere) {
  TlsService service(authority());
  // The plain http:// host is reached through this proxy, which would hand
  // out a token if it were asked.
  FakeService proxy;
  // Any request reaching the proxy would get a token, so finding "unencrypted" in the output would
  // mean the redirect had been followed.
  proxy.otherwise([](const RecordedRequest&) {
    return ScriptedReply::json(200, R"({"token":"unencrypted","expiry":"e"})");
  });
  const std::string base = service.base_url() + "/to/http/plain.example.test";
  auto result = run({"token"}, {{"RIREDERUD_API_KEY", kEnvironmentKey},
                                {"RIREDERUD_API_URL", base},
                                {"SSL_CERT_FILE", authority().certificate_file().string()},
                                {"HTTP_PROXY", proxy.base_url()}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with("\tError calling out to service Get \"" + base +
                                   "/auth-service/v1/validate\": refused a redirect from https to plain http "
                                   "at http://plain.example.test/auth-service/v1/validate\n"))
      << result.out;
  EXPECT_EQ(result.out.find("unencrypted"), std::string::npos);
  // The proxy saw no request, so the redirect was refused before any plain connection was made.
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(EnvironmentProgram, AnUnreadableAuthorityFileIsOneClearError) {
  // The authority file is named but never created.
  const std::string missing = (work_.path() / "company-ca.pem").string();
  auto result = run({"create", "-n", "fn", "-l", "go", "-d", "."},
                    {{"RIREDERUD_API_KEY", kEnvironmentKey}, {"SSL_CERT_FILE", missing}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "rirederud: cannot read the certificate file " + missing +
                            " named by SSL_CERT_FILE: no such file or directory\n");
  // The error stops create before the function folder is made.
  EXPECT_FALSE(fs::exists(work_.path() / "fn"));
}

}  // namespace
}  // namespace rirederud::testing
