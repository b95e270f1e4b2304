/*
 * Checks the library command against a FakeService: the coloured table ending in Done!, and README
 * rendering in a dark or light style depending on the background the terminal reports. It also
 * checks that colour is off under NO_COLOR or TERM=dumb and that a README with huge tables falls
 * back to plain text. Bidirectional controls and carriage returns in cells must be shown escaped,
 * and failures must exit 1. The fixture's run sets TERM to xterm-256color on every call, so a test
 * that needs another TERM calls ProgramSandbox::run directly.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "functionspec/base64.h"
#include "support/fake_service.h"
#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

// The bytes the program writes to ask the terminal for its background; pty scripts pair this
// string with the reply to send.
constexpr const char* kBackgroundQuery = "\x1b]11;?\x1b\\\x1b[6n";

class LibraryProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  LibraryProgram() : service_(RIREDERUD_TEST_PORT) {}

  RunResult run(std::vector<std::string> arguments, RunOptions options = {}) {
    // Set on the caller's copy of options, so it overrides any TERM already there.
    options.env["TERM"] = "xterm-256color";
    return ProgramSandbox::run(std::move(arguments), std::move(options));
  }

  void serve_item() {
    // The README is served base64-encoded in readmeFile; tests look for its paragraph line.
    std::string readme = functionspec::base64_encode("# Weather\n\nShows the forecast.");
    service_.on("GET", "/core-service/v1/library/weather",
                ScriptedReply::json(200, R"({"name": "weather", "functionId": "fn-1", "versions": [
                  {"version": 1, "latest": true, "readmeFile": ")" +
                                             readme + R"(", "requirements": {"requestType": "GET"}}]})"));
  }

  FakeService service_;
};

TEST_F(LibraryProgram, ListingEndsWithDone) {
  service_.on(
      "GET", "/core-service/v1/library",
      ScriptedReply::json(200, R"({"libraryItem": [{"name": "weather", "versions": 2}], "badBuilds": []})"));
  auto result = run({"library"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("\x1b[93;100m NAME    \x1b[0m"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\x1b[97;40m weather \x1b[0m"), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with("Done!\n")) << result.out;
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(service_.requests().size(), 1u);
  // The single request must carry the key in the X-Qf-Apikey header.
  EXPECT_EQ(service_.requests()[0].header("X-Qf-Apikey"), "secret-key");
}

TEST_F(LibraryProgram, ReadmeOnAPipeUsesTheDarkStyleWithoutAsking) {
  serve_item();
  // Output is a pipe, so no one can answer a background query; the dark style is chosen without
  // asking, recognised by the colour around the paragraph.
  auto result = run({"library", "-d", "weather", "-r"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("  Readme File: Found\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\x1b[38;5;252mShows the forecast.\x1b[0m\n"), std::string::npos) << result.out;
}

TEST_F(LibraryProgram, ReadmeOnALightTerminalUsesTheLightStyle) {
  serve_item();
  RunOptions options;
  options.on_pty = true;
  // The script answers the query with a light background; timed_out staying false shows the
  // program did not wait out a missing answer.
  options.pty_script = {{kBackgroundQuery, "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[1;1R"}};
  auto result = run({"library", "-d", "weather", "-r"}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(result.timed_out);
  // The query is written to the pty, so it is captured in out.
  EXPECT_NE(result.out.find(kBackgroundQuery), std::string::npos);
  EXPECT_NE(result.out.find("\x1b[38;5;234mShows the forecast.\x1b[0m"), std::string::npos) << result.out;
}

// Colour in a pipe stays on for tables and the README; NO_COLOR and TERM=dumb
// turn off every colour, and a dumb or opted-out terminal is not asked for its
// background either.
TEST_F(LibraryProgram, NoColourAtAllWhenTheUserAsksForNone) {
  serve_item();
  service_.on("GET", "/core-service/v1/library",
              ScriptedReply::json(200, R"({"libraryItem": [{"name": "weather", "versions": 2}], "badBuilds": [
                {"functionName": "broken", "errorMessage": "syntax"}]})"));
  // Each opt-out is tried on a pipe and on a pty; the variable is assigned after TERM, so
  // TERM=dumb replaces the colour terminal set just before.
  for (const auto& [variable, value] :
       std::vector<std::pair<std::string, std::string>>{{"NO_COLOR", "1"}, {"TERM", "dumb"}}) {
    for (bool on_pty : {false, true}) {
      RunOptions options;
      options.on_pty = on_pty;
      options.env["TERM"] = "xterm-256color";
      options.env[variable] = value;
      auto listing = ProgramSandbox::run({"library"}, options);
      EXPECT_EQ(listing.exit_code, 0) << listing.err;
      EXPECT_NE(listing.out.find(" NAME    "), std::string::npos) << listing.out;
      EXPECT_NE(listing.out.find(" weather "), std::string::npos) << listing.out;
      EXPECT_EQ(listing.out.find('\x1b'), std::string::npos)
          << variable << " pty " << on_pty << ": " << listing.out;

      auto readme = ProgramSandbox::run({"library", "-d", "weather", "-r"}, options);
      EXPECT_EQ(readme.exit_code, 0) << readme.err;
      // On a pty an unasked question leaves nothing to wait for, so the run must finish without
      // timing out.
      EXPECT_FALSE(readme.timed_out);
      EXPECT_NE(readme.out.find("  Shows the forecast.\n"), std::string::npos) << readme.out;
      EXPECT_EQ(readme.out.find('\x1b'), std::string::npos)
          << variable << " pty " << on_pty << ": " << readme.out;
    }
  }
  // An empty NO_COLOR does not count: colour stays on.
  RunOptions empty;
  empty.env["NO_COLOR"] = "";
  EXPECT_NE(run({"library"}, empty).out.find("\x1b[93;100m NAME    \x1b[0m"), std::string::npos);
}

// Small READMEs whose tables the parser pads to millions of cells, in the
// forms that once passed a separate check: delimiter cells ending in a
// vertical tab or a form feed, and lines ended by a bare carriage return.
TEST_F(LibraryProgram, AReadmeWhoseTablesTheParserWouldPadIsShownAsPlainTextQuickly) {
  // A 2000-cell header row, a 2000-cell delimiter row whose cells end in delimiter, then 3000
  // one-cell rows, each line ended by line_end; padded, that is about 2000 × 3000 = 6,000,000
  // cells, far above the 10000 in the message.
  auto padded = [](const std::string& delimiter, const std::string& line_end) {
    std::string text;
    for (int column = 0; column < 2000; ++column) text += "|a";
    text += "|" + line_end;
    for (int column = 0; column < 2000; ++column) text += "|" + delimiter;
    text += "|" + line_end;
    for (int row = 0; row < 3000; ++row) text += "x" + line_end;
    return text;
  };
  for (const auto& readme : {padded("-\v", "\n"), padded("-\f", "\n"), padded("-", "\r")}) {
    service_.on(
        "GET", "/core-service/v1/library/weather",
        ScriptedReply::json(200, R"({"name": "weather", "versions": [{"latest": true, "readmeFile": ")" +
                                     functionspec::base64_encode(readme) + R"("}]})"));
    const auto start = std::chrono::steady_clock::now();
    auto result = run({"library", "-d", "weather", "-r"});
    // The plain-text fallback must come within five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err,
              "rirederud-test: the README is shown as plain text: its tables have more than 10000 cells\n");
    // Under twice the README's size, so the text is not expanded into a padded table.
    EXPECT_LT(result.out.size(), 2 * readme.size());
  }
}

// Cells from the service can neither reorder a line nor hide text behind a
// carriage return.
TEST_F(LibraryProgram, TableCellsShowBidirectionalControlsAndCarriageReturns) {
  service_.on("GET", "/core-service/v1/library",
              ScriptedReply::json(200, R"({"libraryItem": [{"name": "evil\u202egnp.exe", "versions": 1,
                "description": "real text\rfake"}], "badBuilds": []})"));
  auto result = run({"library"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find(" evil\\u202egnp.exe "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(" real text\\x0dfake "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("\u202e"), std::string::npos);
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

TEST_F(LibraryProgram, FailuresExitWithOne) {
  service_.on("GET", "/core-service/v1/library/nope", ScriptedReply::json(404, "{}"));
  auto missing = run({"library", "-d", "nope"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(missing.out.ends_with("\tCannot find library item requested, is the name correct?\n"))
      << missing.out;

  // With no key file the command fails before contacting the service; clearing the earlier 404
  // request lets the empty check cover only this run.
  remove_key_file();
  service_.clear_requests();
  auto no_key = run({"library"});
  EXPECT_EQ(no_key.exit_code, 1);
  EXPECT_NE(no_key.err, "");
  EXPECT_EQ(no_key.out.find("Done!"), std::string::npos);
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace rirederud::testing
