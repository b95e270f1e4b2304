/*
 * Checks addresses_for_run, which starts from the addresses built into the program, replaces each
 * with its environment variable when that is set, and refuses values that break the scheme rules.
 * Each case sets one variable in a fresh Environment, so the other two addresses stay as built.
 * Accepted cases compare the address the variable controls; refused ones match only the start of
 * the error message.
 */
#include "cli/service_addresses.h"

#include <gtest/gtest.h>

namespace rirederud::cli {
namespace {

// The built addresses are all https, so any change in a result comes from the environment.
const BuildSettings kBuilt{"https://api.example.test", "https://console.example.test",
                           "https://git.example.test/templates.git"};

struct AddressCase {
  std::string variable;
  std::string value;
  // The address the run uses, or the start of the refusal.
  std::string expected;
  bool accepted;
};

// Accepted: https with trailing slashes dropped, even doubled ones; plain http only for localhost
// in any letter case, any 127.x.x.x address or [::1]; for templates also a local path or a file:
// address; an empty value keeps the built address. Refused: http hosts that merely begin with a
// loopback name or put it before an @, other schemes or none, https with no host, a query, and a
// bare relative word for templates.
TEST(ServiceAddresses, EnvironmentReplacesTheBuiltAddressesUnderTheBuildRules) {
  const AddressCase cases[] = {
      {"RIREDERUD_API_URL", "https://api.staging.test", "https://api.staging.test", true},
      {"RIREDERUD_API_URL", "https://api.staging.test/base//", "https://api.staging.test/base", true},
      {"RIREDERUD_API_URL", "http://localhost:8080", "http://localhost:8080", true},
      {"RIREDERUD_API_URL", "http://LOCALHOST:8080", "http://LOCALHOST:8080", true},
      {"RIREDERUD_API_URL", "http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
      {"RIREDERUD_API_URL", "http://127.1.2.3", "http://127.1.2.3", true},
      {"RIREDERUD_API_URL", "http://[::1]:8080", "http://[::1]:8080", true},
      {"RIREDERUD_CONSOLE_URL", "https://console.staging.test/", "https://console.staging.test", true},
      {"RIREDERUD_TEMPLATES_URL", "/srv/git/templates.git", "/srv/git/templates.git", true},
      {"RIREDERUD_TEMPLATES_URL", "file:///srv/git/templates.git", "file:///srv/git/templates.git", true},
      {"RIREDERUD_TEMPLATES_URL", "http://127.0.0.1:9/t.git", "http://127.0.0.1:9/t.git", true},
      {"RIREDERUD_API_URL", "", "https://api.example.test", true},
      {"RIREDERUD_API_URL", "http://api.staging.test", "RIREDERUD_API_URL: plain http:// is only allowed",
       false},
      {"RIREDERUD_API_URL", "http://localhost@evil.test", "RIREDERUD_API_URL: plain http://", false},
      {"RIREDERUD_API_URL", "http://127.0.0.1.evil.test", "RIREDERUD_API_URL: plain http://", false},
      {"RIREDERUD_API_URL", "http://[::2]", "RIREDERUD_API_URL: plain http://", false},
      {"RIREDERUD_CONSOLE_URL", "http://console.staging.test", "RIREDERUD_CONSOLE_URL: plain http://", false},
      {"RIREDERUD_TEMPLATES_URL", "http://git.staging.test/t.git", "RIREDERUD_TEMPLATES_URL: plain http://",
       false},
      {"RIREDERUD_API_URL", "api.staging.test", "RIREDERUD_API_URL is not an https:// address", false},
      {"RIREDERUD_API_URL", "ftp://api.staging.test", "RIREDERUD_API_URL is not an https:// address", false},
      {"RIREDERUD_API_URL", "https://", "RIREDERUD_API_URL is not an https:// address", false},
      {"RIREDERUD_API_URL", "https://api.staging.test/?x=1", "RIREDERUD_API_URL must not hold a query",
       false},
      {"RIREDERUD_TEMPLATES_URL", "templates.git", "RIREDERUD_TEMPLATES_URL is neither", false},
  };
  // A new Environment per case keeps one case's variable out of the next.
  for (const auto& c : cases) {
    Environment environment;
    environment.set(c.variable, c.value);
    auto addresses = addresses_for_run(kBuilt, environment);
    // The ASSERT stops at the first case whose acceptance differs, printing the value and, for a
    // refusal, its message.
    ASSERT_EQ(addresses.ok(), c.accepted)
        << c.value << ": " << (addresses ? std::string("accepted") : addresses.error().message);
    if (!c.accepted) {
      EXPECT_TRUE(addresses.error().message.starts_with(c.expected)) << addresses.error().message;
      continue;
    }
    // Picks the field that the case's variable governs; any variable other than the first two is
    // read as the templates one.
    const std::string& used = c.variable == "RIREDERUD_API_URL"       ? addresses->api_base_url
                              : c.variable == "RIREDERUD_CONSOLE_URL" ? addresses->console_base_url
                                                                      : addresses->templates_repo_url;
    EXPECT_EQ(used, c.expected) << c.value;
  }
}

// An empty Environment leaves all three built addresses exactly as they were.
TEST(ServiceAddresses, WithoutVariablesTheBuildsAddressesStay) {
  auto addresses = addresses_for_run(kBuilt, Environment{});
  ASSERT_TRUE(addresses.ok());
  EXPECT_EQ(addresses->api_base_url, kBuilt.api_base_url);
  EXPECT_EQ(addresses->console_base_url, kBuilt.console_base_url);
  EXPECT_EQ(addresses->templates_repo_url, kBuilt.templates_repo_url);
}

}  // namespace
}  // namespace rirederud::cli
