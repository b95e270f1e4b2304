/*
 * Checks which certificate authorities the HTTP client trusts when it calls a TLS test service,
 * given only an Environment that may set SSL_CERT_FILE, SSL_CERT_DIR or CURL_CA_BUNDLE. One
 * authority is made for the whole suite, and each TEST_F builds a fresh TlsService signed by it.
 * Each test sends the validate request through validate_with, then compares the Result, the
 * error's message and detail, and the service's request count. The last test calls
 * trusted_certificates_from directly to show that empty variables name no authority.
 */
#include "core/trusted_certificates.h"

#include <gtest/gtest.h>

#include <fstream>

#include "service/http_client.h"
#include "support/temp_dir.h"
#include "support/tls_service.h"

namespace rirederud::service {
namespace {

namespace fs = std::filesystem;

// One authority for the whole suite: making keys is the slow part.
class TrustedCertificates : public ::testing::Test {
 protected:
  // Built before the first test and deleted after the last. Every fixture, and so every service_,
  // is made between the two calls.
  static void SetUpTestSuite() { authority_ = new testing::TestCertificateAuthority; }
  static void TearDownTestSuite() {
    delete authority_;
    authority_ = nullptr;
  }
  // Dereferences without a check, so it may only be called between SetUpTestSuite and
  // TearDownTestSuite.
  static const testing::TestCertificateAuthority& authority() { return *authority_; }

  // The client sees only the given environment, so the test alone decides which trust variables
  // exist. The Result holds either the response or the client's error.
  Result<Response> validate_with(const Environment& environment) {
    HttpClient client(environment);
    Request request;
    request.url = service_.base_url() + "/auth-service/v1/validate";
    return client.send(request);
  }

  // Initialized from the shared authority when each fixture is built, which happens after
  // SetUpTestSuite has run.
  testing::TlsService service_{authority()};
  testing::TempDir scratch_;

 private:
  static inline testing::TestCertificateAuthority* authority_ = nullptr;
};

TEST_F(TrustedCertificates, TheServiceIsTrustedOnlyThroughANamedAuthority) {
  // An empty Environment leaves the client with no named authority, so the test authority is
  // unknown and the handshake must fail.
  EXPECT_FALSE(validate_with(Environment{}).ok()) << "no system store knows the test authority";

  const fs::path empty_bundle = scratch_.path() / "empty.pem";
  // A zero-byte file: a bundle that exists but holds no authority.
  std::ofstream(empty_bundle).flush();
  const std::string ca_file = authority().certificate_file().string();
  const std::string ca_directory = authority().certificate_directory().string();
  // Each map names the right authority in a different way. The last one pairs it with an empty
  // SSL_CERT_FILE, so it passes only if CURL_CA_BUNDLE takes precedence.
  const std::map<std::string, std::string> trusting[] = {
      {{"SSL_CERT_FILE", ca_file}},
      {{"SSL_CERT_DIR", ca_directory}},
      {{"CURL_CA_BUNDLE", ca_file}},
      // The curl variable wins over the general one.
      {{"CURL_CA_BUNDLE", ca_file}, {"SSL_CERT_FILE", empty_bundle.string()}},
  };
  for (const auto& variables : trusting) {
    auto response = validate_with(Environment(variables));
    // std::map orders keys, so begin() is the alphabetically first variable, e.g. CURL_CA_BUNDLE
    // in the last case.
    ASSERT_TRUE(response.ok()) << variables.begin()->first << ": " << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"token":"tls-token","expiry":"2030-01-01"})");
  }
  // Four settings gave four requests, so each setting reached the service exactly once.
  EXPECT_EQ(service_.requests(), 4);
}

TEST_F(TrustedCertificates, AnUnreadableNamedAuthorityIsOneClearFailureAndNothingIsSent) {
  // Never created, so reading it fails with no such file.
  const std::string missing = (scratch_.path() / "missing.pem").string();
  const std::string address = service_.base_url() + "/auth-service/v1/validate";
  struct Case {
    std::map<std::string, std::string> variables;
    std::string cause;
  };
  // Three unreadable sources: a missing file, a directory given where a file is expected, and a
  // missing directory. Each cause names the path and the variable that set it.
  const Case cases[] = {
      {{{"SSL_CERT_FILE", missing}},
       "cannot read the certificate file " + missing + " named by SSL_CERT_FILE: no such file or directory"},
      {{{"CURL_CA_BUNDLE", scratch_.path().string()}},
       "cannot read the certificate file " + scratch_.path().string() +
           " named by CURL_CA_BUNDLE: is a directory"},
      {{{"SSL_CERT_DIR", missing}},
       "cannot read the certificate directory " + missing +
           " named by SSL_CERT_DIR: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto response = validate_with(Environment(c.variables));
    ASSERT_FALSE(response.ok());
    // The whole message is fixed: Get, the quoted URL, then the cause.
    EXPECT_EQ(response.error().message, "Get \"" + address + "\": " + c.cause);
  }
  // Zero requests shows every failure happened before any connection reached the service.
  EXPECT_EQ(service_.requests(), 0);
}

TEST_F(TrustedCertificates, AnUntrustedCertificateNamesTheAuthoritiesAskedAndTheirSetting) {
  // A second authority that did not sign the service's certificate, used as the wrong trust
  // anchor.
  const testing::TestCertificateAuthority other;
  const std::string right = authority().certificate_file().string();
  const std::string wrong = other.certificate_file().string();
  const fs::path empty_bundle = scratch_.path() / "empty.pem";
  std::ofstream(empty_bundle).flush();
  const std::string host = "localhost:" + std::to_string(service_.port());
  struct Case {
    std::map<std::string, std::string> variables;
    std::string detail_start;
  };
  // Each detail_start is only a prefix ending at an opening parenthesis, so whatever the client
  // appends after it is not compared. The third case shows a right SSL_CERT_FILE is ignored when
  // CURL_CA_BUNDLE is set, yet still reported. The fourth lists the file and the directory
  // together. The empty bundle is reported as unusable rather than as untrusting.
  const Case cases[] = {
      {{},
       "the certificate of " + host +
           " is not trusted by the system's certificate store; name the authority that signed it in "
           "SSL_CERT_FILE or SSL_CERT_DIR ("},
      {{{"SSL_CERT_FILE", wrong}},
       "the certificate of " + host + " is not trusted by the authorities in " + wrong +
           " named by SSL_CERT_FILE ("},
      {{{"CURL_CA_BUNDLE", wrong}, {"SSL_CERT_FILE", right}},
       "the certificate of " + host + " is not trusted by the authorities in " + wrong +
           " named by CURL_CA_BUNDLE (which overrides SSL_CERT_FILE=" + right + ") ("},
      {{{"CURL_CA_BUNDLE", wrong}, {"SSL_CERT_DIR", other.certificate_directory().string()}},
       "the certificate of " + host + " is not trusted by the authorities in " + wrong +
           " named by CURL_CA_BUNDLE and those in the directory " + other.certificate_directory().string() +
           " named by SSL_CERT_DIR ("},
      {{{"SSL_CERT_FILE", empty_bundle.string()}},
       "cannot use the authorities in " + empty_bundle.string() + " named by SSL_CERT_FILE ("},
  };
  for (const auto& c : cases) {
    auto response = validate_with(Environment(c.variables));
    ASSERT_FALSE(response.ok()) << ::testing::PrintToString(c.variables);
    // The message keeps the Get and address form, while the explanation goes in detail.
    EXPECT_TRUE(response.error().message.starts_with("Get \"" + service_.base_url()))
        << response.error().message;
    EXPECT_TRUE(response.error().detail.starts_with(c.detail_start))
        << ::testing::PrintToString(c.variables) << "\n"
        << response.error().detail;
  }
}

// Variables that are set but empty count as unset: the call succeeds and named() is false.
TEST(TrustedCertificatesFromEnvironment, EmptyVariablesNameNothing) {
  auto trusted = trusted_certificates_from(
      Environment({{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}, {"CURL_CA_BUNDLE", ""}}));
  ASSERT_TRUE(trusted.ok());
  EXPECT_FALSE(trusted->named());
}

}  // namespace
}  // namespace rirederud::service
