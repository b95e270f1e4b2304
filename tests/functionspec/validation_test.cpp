/*
 * Tests spec validation: the semantic-version check, validate for the top-level spec, the list of
 * accepted runtimes and validate_params for the request requirements. Both validators edit the
 * spec while checking, either filling in a default version or upper-casing and filling in query
 * parameter text. Each reports a single fixed message for the rule it finds broken. Cases change
 * one field of a spec that otherwise passes.
 */
#include "functionspec/validation.h"

#include <gtest/gtest.h>

#include <set>

namespace rirederud::functionspec {
namespace {

// Every field validate checks gets a passing value, so each case below breaks exactly one rule.
QuelmSpec valid_spec() {
  QuelmSpec spec;
  spec.name = "Image resizer";
  spec.quelmspec_version = "v1.0.0";
  spec.short_name = "img-resize";
  spec.runtime = "python312";
  spec.entry_point = "main";
  spec.description = "Resizes images";
  return spec;
}

TEST(SemanticVersion, AcceptsOnlyTheVPrefixedForms) {
  // A version needs a lowercase v. Minor and patch may be left out only when there is no
  // pre-release or build suffix. Numeric parts and numeric pre-release identifiers have no leading
  // zeros. Identifiers are non-empty and use only letters, digits and hyphens, and build
  // identifiers may start with zeros.
  for (const char* good : {"v1", "v1.2", "v1.2.3", "v0.0.0", "v10.20.30", "v1.2.3-rc.1", "v1.2.3-0",
                           "v1.2.3-0a", "v1.2.3+build.007", "v1.2.3-beta+exp.sha.5114f85", "v1.2.3--x"}) {
    EXPECT_TRUE(is_semantic_version(good)) << good;
  }
  for (const char* bad :
       {"",        "v",          "1.2.3",     "V1.2.3",  "v01.2.3", "v1.02.3",  "v1.2.03",     "v1.2-beta",
        "v1-beta", "v1.2+build", "v1.2.3-01", "v1.2.3-", "v1.2.3+", "v1.2.3.4", "v1.2.3-a..b", "v1.2.3+a_b",
        "v1.",     "v1..2",      " v1.2.3",   "v1.2.3 "}) {
    EXPECT_FALSE(is_semantic_version(bad)) << bad;
  }
}

TEST(Validate, DefaultsTheVersionAndAcceptsAValidSpec) {
  QuelmSpec spec = valid_spec();
  // An empty version is not an error: validate fills in v1.0.0 and passes.
  spec.quelmspec_version.clear();
  EXPECT_TRUE(validate(spec));
  EXPECT_EQ(spec.quelmspec_version, "v1.0.0");
}

TEST(Validate, ReportsTheFirstBrokenRule) {
  const std::string all_fields = "all fields must be set";
  const std::string length = "shortname must be between 5 and 25 characters";
  const std::string alphabet = "shortname can only have letters and numbers, along with -";
  const std::string runtime = "runtime is not valid";
  // Short names must be 5 to 25 characters of ASCII letters, digits and hyphens. Non-ASCII bytes
  // fail the alphabet rule even when the byte count is in range. Runtimes must match a listed name
  // exactly, so a change of case, a dotted version or an unlisted version is rejected.
  const std::pair<std::function<void(QuelmSpec&)>, std::string> cases[] = {
      {[](QuelmSpec& s) { s.quelmspec_version = "1.0.0"; },
       "version must be set, using semver formatting: vMajor.Minor.Patch, for example v1.0.0"},
      {[](QuelmSpec& s) { s.description.clear(); }, all_fields},
      {[](QuelmSpec& s) { s.name.clear(); }, all_fields},
      {[](QuelmSpec& s) { s.entry_point.clear(); }, all_fields},
      {[](QuelmSpec& s) { s.short_name = "abcd"; }, length},
      {[](QuelmSpec& s) { s.short_name = std::string(26, 'a'); }, length},
      {[](QuelmSpec& s) { s.short_name = "my_func"; }, alphabet},
      {[](QuelmSpec& s) { s.short_name = "caf\xC3\xA9s"; }, alphabet},
      {[](QuelmSpec& s) { s.short_name = "\xC3\xA9\xC3\xA9x"; }, alphabet},
      {[](QuelmSpec& s) { s.runtime = "Python312"; }, runtime},
      {[](QuelmSpec& s) { s.runtime = "python3.12"; }, runtime},
      {[](QuelmSpec& s) { s.runtime = "go117"; }, runtime},
  };
  for (const auto& [change, message] : cases) {
    QuelmSpec spec = valid_spec();
    change(spec);
    auto status = validate(spec);
    ASSERT_FALSE(status) << message;
    EXPECT_EQ(status.error().message, message);
  }
  // Exactly 25 characters is still within the limit, and upper-case letters count as letters.
  for (const char* name : {"abcde", "my-func-2", "ABCDEFGHIJKLMNOPQRSTUVWXY"}) {
    QuelmSpec spec = valid_spec();
    spec.short_name = name;
    EXPECT_TRUE(validate(spec)) << name;
  }
}

TEST(Runtimes, ConcatenateTheSevenListsInOrder) {
  // The seven lists are joined so that python312 lands at index 8 and go122 at index 14. There are
  // 35 distinct names, and each one passes validate.
  const auto& runtimes = all_runtimes();
  EXPECT_EQ(runtimes.front(), "nodejs20");
  EXPECT_EQ(runtimes[8], "python312");
  EXPECT_EQ(runtimes[14], "go122");
  EXPECT_EQ(runtimes.back(), "dotnet6");
  EXPECT_EQ(std::set<std::string_view>(runtimes.begin(), runtimes.end()).size(), 35u);
  for (std::string_view runtime : runtimes) {
    QuelmSpec spec = valid_spec();
    spec.runtime = std::string(runtime);
    EXPECT_TRUE(validate(spec)) << runtime;
  }
}

TEST(ValidateParams, UpperCasesAndFillsInWhileChecking) {
  QuelmSpec spec = valid_spec();
  // Request and input types are upper-cased in place, and an unset output type may stay unset. An
  // empty description or example in a query parameter becomes NO_DESC, while set ones are kept.
  spec.requirements.emplace();
  spec.requirements->request_type = "post";
  spec.requirements->input_type = "json";
  spec.requirements->query_params = {QueryParam{"q", false, "", ""}, QueryParam{"n", true, "count", "3"}};
  EXPECT_TRUE(validate_params(spec));
  EXPECT_EQ(spec.requirements->request_type, "POST");
  EXPECT_EQ(spec.requirements->input_type, "JSON");
  EXPECT_FALSE(spec.requirements->output_type);
  EXPECT_EQ(spec.requirements->query_params[0]->description, "NO_DESC");
  EXPECT_EQ(spec.requirements->query_params[0]->example_data, "NO_DESC");
  EXPECT_EQ(spec.requirements->query_params[1]->description, "count");
}

TEST(ValidateParams, ReportsTheFirstBrokenRuleKeepingEarlierChanges) {
  QuelmSpec spec = valid_spec();
  // Missing requirements and requirements with no request type give the same message.
  EXPECT_EQ(validate_params(spec).error().message, "RequestType must be set, for all requirements");
  spec.requirements.emplace();
  EXPECT_EQ(validate_params(spec).error().message, "RequestType must be set, for all requirements");

  // Values are upper-cased before they are checked, so the change stays in the spec even when the
  // check then fails.
  spec.requirements->request_type = "patch";
  EXPECT_EQ(validate_params(spec).error().message, "RequestType must be one of GET, POST, PUT, DELETE");
  EXPECT_EQ(spec.requirements->request_type, "PATCH");

  spec.requirements->request_type = "get";
  spec.requirements->input_type = "xml";
  EXPECT_EQ(validate_params(spec).error().message, "InputType must be one of JSON, FILE, NONE");
  EXPECT_EQ(spec.requirements->input_type, "XML");

  spec.requirements->input_type = "file";
  // An output type that is set but empty fails, unlike one left unset.
  spec.requirements->output_type = "";
  EXPECT_EQ(validate_params(spec).error().message, "OutputType must be one of JSON, FILE, NONE");

  spec.requirements->output_type = "none";
  // Query parameters are handled in order. The first gets its defaults filled in, and the null
  // entry stops the check with the name message. The one after it is never reached and keeps its
  // empty description.
  spec.requirements->query_params = {QueryParam{"first", false, "", ""}, std::nullopt,
                                     QueryParam{"after", false, "", ""}};
  EXPECT_EQ(validate_params(spec).error().message, "QueryParam name must be set");
  EXPECT_EQ(spec.requirements->query_params[0]->description, "NO_DESC");
  EXPECT_EQ(spec.requirements->query_params[2]->description, "");

  // An empty name fails with the same message as a null entry.
  spec.requirements->query_params = {QueryParam{"", false, "d", "e"}};
  EXPECT_EQ(validate_params(spec).error().message, "QueryParam name must be set");
}

}  // namespace
}  // namespace rirederud::functionspec
