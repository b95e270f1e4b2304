/*
 * Runs get_library against a FakeService, both to list the library and to show one item's details.
 * The fixture pins TZ to UTC, writes a key file into a temporary home and points the API base at
 * the fake. The listing is checked as a formatted table followed by the bad builds, and each
 * failure must print a single line that never contains the key. The details output is compared in
 * full. The tests also check how an item name is encoded into the path, which README is rendered
 * and when it falls back to plain text, and how damaged schemas are reported.
 */
#include "commands/library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "functionspec/base64.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "term/escaped_text.h"
#include "term/markdown/renderer.h"
#include "term/table.h"

namespace rirederud::commands {
namespace {

using testing::FakeService;
using testing::ScriptedReply;

constexpr const char* kKey = "k3y-for-tests";

class LibraryCommand : public ::testing::Test {
 protected:
  LibraryCommand() : context_(out_, err_) {
    // Zone names in the long date form depend on the machine's zone.
    setenv("TZ", "UTC", 1);
    // tzset applies the TZ just set to later local-time conversions in this process.
    tzset();
    // The key written here is the one requests must send and output must never contain.
    std::ofstream(home_.path() / ".rirederud") << "apikey: " << kKey << "\nenv: rirederud\n";
    context_.env.set("HOME", home_.path().string());
    context_.working_directory = home_.path();
    context_.build.api_base_url = service_.base_url();
    context_.build.console_base_url = "https://console.example.test";
  }

  // details selects one item instead of the listing, and readme asks for that item's README to be
  // rendered.
  ExitStatus run(const std::string& details = "", bool readme = false) {
    return get_library(context_, LibraryOptions{details, readme});
  }

  testing::TempDir home_;
  FakeService service_;
  std::ostringstream out_;
  std::ostringstream err_;
  Context context_;
};

// The table shows createdAt and lastRelease as day-month-year, including a value with a non-UTC
// offset, while a bad build's createdAt is printed in long form. The description containing a
// newline goes into the table unchanged.
const std::string kListing = R"({
  "count": 2,
  "libraryItem": [
    {"name": "weather", "functionId": "fn-1", "owner": "acme", "versions": 3,
     "createdAt": "2024-03-05T14:03:09Z", "lastRelease": "2024-04-01T08:00:00+02:00",
     "description": "Forecasts\nby city"},
    {"name": "resize", "functionId": "fn-2", "owner": "bob", "versions": 12,
     "createdAt": "2023-12-31T23:59:59Z", "lastRelease": "2024-01-02T00:00:00Z", "description": "Images"}
  ],
  "badBuilds": [
    {"buildId": "b-1", "createdAt": "2024-03-05T14:03:09Z", "name": "broken", "functionId": "fn-9",
     "errorDetails": "exit 1"}
  ]
})";

TEST_F(LibraryCommand, ListingPrintsTheTableThenTheBadBuilds) {
  service_.on("GET", "/core-service/v1/library", ScriptedReply::json(200, kListing));
  EXPECT_EQ(run(), ExitStatus::ok);

  // The expected table comes from the same formatter, with the version count passed as an integer
  // cell rather than text.
  auto table = term::format_table(
      {"Name", "Id", "Owner", "Versions", "Created At", "Latest Change", "Description"},
      {{std::string("weather"), std::string("fn-1"), std::string("acme"), std::int64_t{3},
        std::string("05-03-2024"), std::string("01-04-2024"), std::string("Forecasts\nby city")},
       {std::string("resize"), std::string("fn-2"), std::string("bob"), std::int64_t{12},
        std::string("31-12-2023"), std::string("02-01-2024"), std::string("Images")}});
  EXPECT_EQ(out_.str(), table +
                            "\n\nBad Builds:\n"
                            "  Build Id: b-1\n"
                            "  Created At: Tue, 05 Mar 2024 14:03:09 UTC\n"
                            "  Name: broken\n"
                            "  Function ID: fn-9\n"
                            "  Error Message: exit 1\n"
                            "Done!\n");
  EXPECT_EQ(err_.str(), "");
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("x-qf-apikey"), kKey);
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(LibraryCommand, ListingColoursItsLabelsWhenColourIsOn) {
  // With colour on, the section title, the field labels and the error message are each wrapped in
  // an escape sequence and closed by a reset.
  context_.color_enabled = true;
  service_.on("GET", "/core-service/v1/library",
              ScriptedReply::json(
                  200, R"({"libraryItem": [], "badBuilds": [{"buildId": "b", "errorDetails": "e"}]})"));
  EXPECT_EQ(run(), ExitStatus::ok);
  auto out = out_.str();
  EXPECT_NE(out.find("\n\n\x1b[101;1mBad Builds:\x1b[0m\n  \x1b[32;4mBuild Id:\x1b[0m b\n"),
            std::string::npos);
  EXPECT_NE(out.find("  \x1b[32;4mError Message:\x1b[0m \x1b[33;1;40me\x1b[0m\nDone!\n"), std::string::npos);
}

TEST_F(LibraryCommand, EmptyLibraryIsTheHeaderLineAndDone) {
  service_.on("GET", "/core-service/v1/library",
              ScriptedReply::json(200, R"({"libraryItem": [], "badBuilds": []})"));
  // readme is set, but the listing still prints only the empty table and Done!.
  EXPECT_EQ(run("", true), ExitStatus::ok);
  EXPECT_EQ(out_.str(),
            term::format_table(
                {"Name", "Id", "Owner", "Versions", "Created At", "Latest Change", "Description"}, {}) +
                "Done!\n");
}

TEST_F(LibraryCommand, FailedCallsPrintOneLineAndFail) {
  struct Case {
    const char* name;
    const char* path;
    ScriptedReply reply;
    std::string details;
    std::string expected_start;
  };
  // Any listing status other than 200 gives the list error. A 200 body that does not decode gives
  // the call error line. A details call that is not 200 gives the cannot-find line.
  const Case cases[] = {
      {"listing 201", "/core-service/v1/library", ScriptedReply::json(201, "{}"), "",
       "\tAn error happened when attempting to list the library!\n"},
      {"listing 500", "/core-service/v1/library", ScriptedReply::json(500, "{}"), "",
       "\tAn error happened when attempting to list the library!\n"},
      {"listing undecodable", "/core-service/v1/library", ScriptedReply::json(200, "{\"libraryItem\": 3}"),
       "", "\tError calling out to service "},
      {"details 500", "/core-service/v1/library/x", ScriptedReply::json(500, "{}"), "x",
       "\tCannot find library item requested, is the name correct?\n"},
      {"details 404", "/core-service/v1/library/nope", ScriptedReply::json(404, "{}"), "nope",
       "\tCannot find library item requested, is the name correct?\n"},
  };
  for (const auto& c : cases) {
    out_.str("");
    service_.on("GET", c.path, c.reply);
    EXPECT_EQ(run(c.details), ExitStatus::failed) << c.name;
    auto out = out_.str();
    EXPECT_TRUE(out.starts_with(c.expected_start)) << c.name << ": " << out;
    // Exactly one newline, so the failure message is the whole output.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name;
    // The key must never appear in what is printed.
    EXPECT_EQ(out.find(kKey), std::string::npos) << c.name;
  }
}

TEST_F(LibraryCommand, UnreachableServiceIsAFailedCall) {
  {
    // The fake is destroyed at the end of this block, leaving a base URL that it no longer serves.
    FakeService closed;
    context_.build.api_base_url = closed.base_url();
  }
  EXPECT_EQ(run(), ExitStatus::failed);
  EXPECT_TRUE(out_.str().starts_with("\tError calling out to service Get \"")) << out_.str();
}

TEST_F(LibraryCommand, MissingKeyFileMeansNoCallAndNoOutput) {
  std::filesystem::remove(home_.path() / ".rirederud");
  EXPECT_EQ(run("weather"), ExitStatus::failed);
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(LibraryCommand, ItemNameIsOnePercentEncodedPathSegment) {
  // Every path gets a 404, so the request is recorded whatever its path.
  service_.otherwise([](const auto&) { return ScriptedReply::json(404, "{}"); });
  EXPECT_EQ(run("my fn/ü?#"), ExitStatus::failed);
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The name becomes one path segment: the space, the slash, the two UTF-8 bytes of ü, the
  // question mark and the hash are all percent-encoded. The empty query shows that ? did not start
  // one.
  EXPECT_EQ(requests[0].path, "/core-service/v1/library/my%20fn%2F%C3%BC%3F%23");
  EXPECT_EQ(requests[0].query, "");
}

std::string b64(const std::string& text) { return functionspec::base64_encode(text); }

// Version 2 carries the requirements: base64 schemas and input example, a null query parameter,
// one parameter without a required flag, file schemas, and an output example given as plain JSON
// rather than base64. The readmeFile values are built with b64 so their rendering can be compared.
std::string details_reply() {
  return R"({
  "name": "weather", "functionId": "fn-1", "owner": "acme", "ownerDescription": "Acme Inc",
  "versionCount": 2, "createdAt": "2024-03-05T14:03:09Z", "updatedAt": "2024-03-06T10:00:00+05:30",
  "versions": [
    {"version": 1, "latest": false, "releaseDate": "2024-03-05T14:03:09Z", "runtime": "go1.22",
     "entryPoint": "Main", "description": "first", "readmeFile": ")" +
         b64("# Old") + R"(", "sizes": [{"size": "small", "functionId": "s-1"}]},
    {"version": 2, "latest": true, "releaseDate": "2024-03-06T00:00:00Z", "runtime": "python3.12",
     "entryPoint": "handler", "description": "second", "readmeFile": ")" +
         b64("# Weather\n\nShows *forecasts*.") + R"(", "changeLog": "Y2hhbmdlcw==",
     "sizes": [{"size": "small", "functionId": "s-2"}, {"size": "large", "functionId": "l-2"}],
     "requirements": {
       "requestType": "POST", "inputType": "JSON",
       "queryParams": [{"name": "city", "required": true}, null, {"name": "units"}],
       "inputJsonSchemaEncoded": ")" +
         b64("{\n  \"type\": \"object\"\n}") + R"(",
       "inputJsonExample": ")" +
         b64("{\"city\":\"Oslo\"}") + R"(",
       "inputFileSchema": {"description": "a photo", "required": true, "extensions": ["jpg", "png"]},
       "outputJsonSchemaEncoded": ")" +
         b64("{}") + R"(",
       "outputJsonExample": "{\"t\":3}",
       "outputFileSchema": {"description": "a chart", "extensions": ["svg"]}
     }}
  ]
})";
}

// Each version prints its description and entry point, then indented fields. Each size lists its
// id, a Function URL built from the item's functionId, and a URL made of the API base, the size id
// and the function id. Requirements are printed once, after the versions. The null query parameter
// is skipped and a missing required flag prints false. Timestamps keep their offset, as with
// +0530.
const std::string kDetailsText =
    "Function Name: weather\n"
    "Function ID: fn-1\n"
    "Owner: acme\n"
    "Owner Description: Acme Inc\n"
    "Version Count: 2\n"
    "Created At: Tue, 05 Mar 2024 14:03:09 UTC\n"
    "Updated At: Wed, 06 Mar 2024 10:00:00 +0530\n"
    "Versions:\n"
    "Description: first\n"
    "Entry Point: Main\n"
    "  Version: 1\n"
    "  Latest: false\n"
    "    FunctionId: s-1\n"
    "    Function URL: https://console.example.test/function/fn-1\n"
    "    URL: {api}/s-1/fn-1\n"
    "  Release Date: Tue, 05 Mar 2024 14:03:09 UTC\n"
    "  Runtime: go1.22\n"
    "\n"
    "Description: second\n"
    "Entry Point: handler\n"
    "  Version: 2\n"
    "  Latest: true\n"
    "    FunctionId: s-2\n"
    "    Function URL: https://console.example.test/function/fn-1\n"
    "    URL: {api}/s-2/fn-1\n"
    "    FunctionId: l-2\n"
    "    Function URL: https://console.example.test/function/fn-1\n"
    "    URL: {api}/l-2/fn-1\n"
    "  Release Date: Wed, 06 Mar 2024 00:00:00 UTC\n"
    "  Runtime: python3.12\n"
    "  Readme File: Found\n"
    "  ChangeLog File: found\n"
    "\n"
    "  Requirements:\n"
    "    Request Type: POST\n"
    "    Input Type: JSON\n"
    "     Query Param: city, Required: true\n"
    "     Query Param: units, Required: false\n"
    "    Input Schema: {\n"
    "  \"type\": \"object\"\n"
    "}\n"
    "    Input JSON Example: {\"city\":\"Oslo\"}\n"
    "    Input File Description: a photo\n"
    "    Input File Required: true\n"
    "    Input File Extensions: jpg, png\n"
    "    Output Schema: {}\n"
    "    Output JSON Example: {\"t\":3}\n"
    "    Output File Description: a chart\n"
    "    Output File Extensions: svg\n"
    "\n";

// Replaces each five-character "{api}" placeholder with the fake's base URL, which is only known
// at run time.
std::string with_api(std::string text, const std::string& api) {
  for (auto at = text.find("{api}"); at != std::string::npos; at = text.find("{api}"))
    text.replace(at, 5, api);
  return text;
}

TEST_F(LibraryCommand, DetailsShowEveryVersionAndTheLatestRequirements) {
  service_.on("GET", "/core-service/v1/library/weather", ScriptedReply::json(200, details_reply()));
  EXPECT_EQ(run("weather"), ExitStatus::ok);
  EXPECT_EQ(out_.str(), with_api(kDetailsText, service_.base_url()));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(LibraryCommand, ReadmeOfTheLatestVersionIsRendered) {
  service_.on("GET", "/core-service/v1/library/weather", ScriptedReply::json(200, details_reply()));
  EXPECT_EQ(run("weather", true), ExitStatus::ok);
  // Output is not a terminal here, so the dark style is used without asking.
  auto rendered =
      term::markdown::render_markdown("# Weather\n\nShows *forecasts*.", term::markdown::dark_style());
  ASSERT_TRUE(rendered.ok());
  // The details text, then a blank line, the rendered README and a final newline.
  EXPECT_EQ(out_.str(), with_api(kDetailsText, service_.base_url()) + "\n" + rendered->text + "\n");
}

TEST_F(LibraryCommand, LastLatestReadmeWinsAndOthersAreIgnored) {
  // Builds one version entry with the given latest flag and a base64 README.
  auto version = [](bool latest, const std::string& readme) {
    return std::string(R"({"version": 1, "latest": )") + (latest ? "true" : "false") +
           R"(, "readmeFile": ")" + b64(readme) + R"("})";
  };
  // The rendered README here is "second". It replaced "first", the non-latest "third" was passed
  // over, and the empty README of the last latest version did not replace it.
  service_.on("GET", "/core-service/v1/library/x",
              ScriptedReply::json(200, R"({"name": "x", "versions": [)" + version(true, "first") + "," +
                                           version(true, "second") + "," + version(false, "third") + "," +
                                           version(true, "") + "]}"));
  EXPECT_EQ(run("x", true), ExitStatus::ok);
  auto rendered = term::markdown::render_markdown("second", term::markdown::dark_style());
  EXPECT_TRUE(out_.str().ends_with("\n\n" + rendered->text + "\n")) << out_.str();
}

// A 28 KB README holding a 2000 x 2000 table once took seconds, gigabytes
// and printed 144 MB; past the limits it is shown as it came, controls escaped.
TEST_F(LibraryCommand, AReadmeTooCostlyToRenderIsShownAsPlainText) {
  // The parser pads every one-cell row to the header's 2000 cells.
  std::string wide_table;
  // Rows 0 and 1 have 2000 cells each, the header and its "|-" delimiter row. The next 2000 rows
  // have one cell each.
  for (int line = 0; line < 2002; ++line) {
    for (int column = 0; column < (line < 2 ? 2000 : 1); ++column) wide_table += line == 1 ? "|-" : "|x";
    wide_table += "|\n";
  }
  // The second README is a heading containing a screen escape, followed by 300 KiB of text. Each
  // README must finish within five seconds, warn on standard error, and print with its controls
  // escaped except tab and newline.
  for (const std::string& readme : {wide_table, "# Big\x1b[2J\n\n" + std::string(300 * 1024, 'b')}) {
    service_.on("GET", "/core-service/v1/library/x",
                ScriptedReply::json(200, R"({"name": "x", "versions": [{"latest": true, "readmeFile": ")" +
                                             b64(readme) + R"("}]})"));
    out_.str("");
    err_.str("");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("x", true), ExitStatus::ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(err_.str().starts_with("rirederud: the README is shown as plain text: ")) << err_.str();
    EXPECT_TRUE(out_.str().ends_with("\n" + term::escape_controls(readme, "\t\n") + "\n"));
    // The raw escape must not reach the output.
    EXPECT_EQ(out_.str().find("\x1b[2J"), std::string::npos);
  }
}

TEST_F(LibraryCommand, DamagedSchemasAreReportedAndShowWhatDecoded) {
  // Colour is on so error lines, which use their own escape, can be told apart from ordinary
  // labels.
  context_.color_enabled = true;
  service_.on("GET", "/core-service/v1/library/x", ScriptedReply::json(200, R"({"name": "x", "versions": [
    {"latest": true, "requirements": {"requestType": "GET",
      "inputJsonSchemaEncoded": "e30=!!!!", "inputJsonExample": "%%",
      "inputFileSchema": "not an object", "outputJsonSchemaEncoded": "e3",
      "outputFileSchema": [1]}}]})"));
  // Damaged schemas make the command fail even though the details are still printed.
  EXPECT_EQ(run("x"), ExitStatus::failed);
  const std::string label = "\x1b[32;4m";
  const std::string fault = "\x1b[31;4m";
  const std::string reset = "\x1b[0m";
  auto out = out_.str();
  // The input schema and example each print an error line and then their label with whatever value
  // was produced. A file schema that is not an object prints an error under the ordinary label,
  // followed by empty fields and Required false. The output schema error is followed by an empty
  // value.
  auto expected = "    " + fault + "Input Schema: Error getting schema, please contact support" + reset +
                  "\n" + "    " + label + "Input Schema:" + reset + " {}\n" +  //
                  "    " + fault + "Input JSON Example: Error getting example data, please contact support" +
                  reset + "\n" + "    " + label + "Input JSON Example:" + reset + " \n" +  //
                  "    " + label + "Input File Schema: Error getting schema, please contact support" + reset +
                  "\n" + "    " + label + "Input File Description:" + reset + " \n" +    //
                  "    " + label + "Input File Required:" + reset + " false\n" +         //
                  "    " + label + "Input File Extensions:" + reset + " \n" +            //
                  "    " + fault + "Error decoding output JSON schema" + reset + "\n" +  //
                  "    " + label + "Output Schema:" + reset + " \n" +                    //
                  "    " + label + "Input Output Schema: Error getting schema, please contact support" +
                  reset + "\n" + "    " + label + "Output File Description:" + reset + " \n" +  //
                  "    " + label + "Output File Extensions:" + reset + " \n\n";
  EXPECT_TRUE(out.ends_with(expected)) << out;
}

TEST_F(LibraryCommand, DetailsWithoutVersionsAreTheHeaderLines) {
  service_.on("GET", "/core-service/v1/library/x", ScriptedReply::json(200, R"({"name": "x"})"));
  // With no versions only the header lines are printed, even with readme set. Missing fields are
  // empty, the count is 0 and missing timestamps show the zero time.
  EXPECT_EQ(run("x", true), ExitStatus::ok);
  EXPECT_EQ(
      out_.str(),
      "Function Name: x\nFunction ID: \nOwner: \nOwner Description: \nVersion Count: 0\n"
      "Created At: Mon, 01 Jan 0001 00:00:00 UTC\nUpdated At: Mon, 01 Jan 0001 00:00:00 UTC\nVersions:\n");
}

TEST_F(LibraryCommand, ExampleWithoutSchemaIsNotShown) {
  // An input example without an input schema is left out, and no output example line appears when
  // there is none. The output schema alone is still shown.
  service_.on("GET", "/core-service/v1/library/x", ScriptedReply::json(200, R"({"versions": [
    {"latest": true, "requirements": {"inputJsonExample": "e30=", "outputJsonSchemaEncoded": "e30="}}]})"));
  EXPECT_EQ(run("x"), ExitStatus::ok);
  auto out = out_.str();
  EXPECT_EQ(out.find("Input JSON Example"), std::string::npos);
  EXPECT_EQ(out.find("Output JSON Example"), std::string::npos);
  EXPECT_NE(out.find("    Output Schema: {}\n"), std::string::npos);
}

}  // namespace
}  // namespace rirederud::commands
