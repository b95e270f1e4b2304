/*
 * Runs the zip command on a small project that the fixture writes, and checks the archive it
 * produces. The archive is named after the spec's shortname, and its entries sit under one top
 * folder. The tests cover refusal of shortnames that are paths, colour of the status lines, the
 * overwrite rule, reading the archive back with unzip and Python's zipfile, and zip with deploy
 * and wait against the fake service.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fake_service.h"
#include "support/files.h"
#include "support/program_sandbox.h"
#include "support/temp_dir.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;

// ANSI select-graphic-rendition codes: 32 sets a green foreground and 39 restores the default
// foreground. The status lines are framed by these two.
const std::string green = "\x1b[32m";
const std::string plain = "\x1b[39m";

// Asks the shell's command -v, which exits 0 only when the name resolves; all output is discarded.
bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class ZipProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  // The project also holds .git and node_modules, which the listing test expects to be left out.
  // lib/util.py is 5000 bytes so that its size shows up in the listing.
  ZipProgram() {
    const fs::path project = work_.path() / "proj";
    write_file(project / "quelmspec.json",
               R"({"name":"Hello","shortname":"hello_fn","runtime":"python3.11","entrypoint":"main"})");
    write_file(project / "main.py", "def main(request):\n    return 'hello'\n");
    write_file(project / "lib" / "util.py", std::string(5000, 'u'));
    write_file(project / ".git" / "HEAD", "ref: refs/heads/main\n");
    write_file(project / "node_modules" / "x" / "index.js", "x");
  }
};

// A short name that is a path would write the archive (and with -o replace
// any zip file) outside the working directory, with entries outside one top
// folder.
TEST_F(ZipProgram, AShortNameThatIsAPathIsRefused) {
  // outside/escape-up.zip holds known content, to show that -o did not replace it when the
  // shortname pointed there.
  const fs::path outside = work_.path() / "outside";
  fs::create_directories(outside / "in");
  write_file(outside / "escape-up.zip", "precious");
  for (const std::string& name :
       std::vector<std::string>{"../escape-up", outside.string() + "/escape-up", "..", "."}) {
    // The spec is rewritten on each turn with only a name and the shortname under test.
    write_file(work_.path() / "proj" / "quelmspec.json", R"({"name":"Hello","shortname":")" + name + R"("})");
    const RunResult result = run({"zip", "-s", "proj", "-o"});
    EXPECT_EQ(result.exit_code, 1) << name;
    EXPECT_NE(
        result.out.find("Error reading the quelmspec.json: short name \"" + name + "\" is not a bare name"),
        std::string::npos)
        << result.out;
  }
  std::ifstream kept(outside / "escape-up.zip");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
  EXPECT_FALSE(fs::exists(work_.path() / "escape-up.zip"));
  // For the shortname "..", the archive name would be ".." + ".zip", which is "...zip".
  EXPECT_FALSE(fs::exists(work_.path() / "...zip"));
}

// The status lines keep their colours in a pipe, but not when the user asks
// for no colour at all.
TEST_F(ZipProgram, StatusLinesArePlainWhenColourIsRefused) {
  const std::string plain_lines =
      "Directory zipped successfully!\nZip file: hellofn.zip\nReady for deploy\nDone...\n\n";
  // NO_COLOR=1 and TERM=dumb each turn colour off completely; the check below expects no escape
  // byte anywhere in the output.
  for (const auto& [variable, value] :
       std::vector<std::pair<std::string, std::string>>{{"NO_COLOR", "1"}, {"TERM", "dumb"}}) {
    RunOptions options;
    options.env[variable] = value;
    const RunResult result = run({"zip", "-s", "proj", "-o"}, options);
    ASSERT_EQ(result.exit_code, 0) << variable << ": " << result.out << result.err;
    EXPECT_TRUE(result.out.ends_with(plain_lines)) << variable << ": " << result.out;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << variable << ": " << result.out;
  }
  // An empty NO_COLOR does not count as opting out, so the green frame appears even though
  // standard output is a pipe.
  RunOptions empty;
  empty.env["NO_COLOR"] = "";
  EXPECT_NE(run({"zip", "-s", "proj", "-o"}, empty).out.find(green + "Ready for deploy" + plain),
            std::string::npos);
}

TEST_F(ZipProgram, ArchiveReadsBackWithIndependentReaders) {
  const RunResult result = run({"zip", "-s", "proj"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  // Unlike the other lines, "Done...\n" puts its newline inside the colour frame, and a blank line
  // follows the reset.
  EXPECT_NE(result.out.find(green + "Directory zipped successfully!" + plain + "\n" + green +
                            "Zip file: hellofn.zip" + plain + "\n" + green + "Ready for deploy" + plain +
                            "\n" + green + "Done...\n" + plain + "\n"),
            std::string::npos)
      << result.out;
  const fs::path archive = work_.path() / "hellofn.zip";
  // unzip is optional, but python3 is required: without it, the rest of the test is skipped. The
  // script prints each entry's name, the mode bits taken from the upper 16 bits of external_attr
  // in octal, and the entry's length.
  if (have_program("unzip")) {
    EXPECT_EQ(std::system(("unzip -tqq '" + archive.string() + "' >/dev/null").c_str()), 0);
  }
  if (!have_program("python3")) GTEST_SKIP() << "python3 is not available to read the archive back";
  const fs::path listing = work_.path() / "listing.txt";
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist(): print(i.filename, oct(i.external_attr >> 16), len(z.read(i)))\n";
  write_file(work_.path() / "read.py", script);
  ASSERT_EQ(std::system(("python3 '" + (work_.path() / "read.py").string() + "' '" + archive.string() +
                         "' > '" + listing.string() + "'")
                            .c_str()),
            0);
  std::ifstream in(listing);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The top folder is the shortname "hello_fn", while the archive name drops the underscore.
  // Directories carry mode 0o40755 and files 0o100644, and .git and node_modules are absent.
  EXPECT_EQ(text,
            "hello_fn/ 0o40755 0\n"
            "hello_fn/lib/ 0o40755 0\n"
            "hello_fn/lib/util.py 0o100644 5000\n"
            "hello_fn/main.py 0o100644 38\n"
            "hello_fn/quelmspec.json 0o100644 82\n");
}

TEST_F(ZipProgram, SecondRunWithoutOverwriteFails) {
  ASSERT_EQ(run({"zip", "-s", "proj"}).exit_code, 0);
  const RunResult again = run({"zip", "-s", "proj"});
  EXPECT_EQ(again.exit_code, 1);
  // Without -o, an existing hellofn.zip stops the run with a red (31) validation line; with -o,
  // the same run succeeds.
  EXPECT_NE(again.out.find("\x1b[31mValidation error: target zip file hellofn.zip already exists\x1b[39m\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(run({"zip", "-s", "proj", "-o"}).exit_code, 0);
}

TEST_F(ZipProgram, DeployAndWaitThenDone) {
  FakeService service(RIREDERUD_TEST_PORT);
  service.on("POST", "/core-service/v1/upload",
             ScriptedReply::json(200, R"({"function_id":"fn-1","new":false,"deployedDetails":[
                {"Size":"small","opid":"op-1","urlLocation":"http://localhost/fn/small"}]})"));
  // The status path is built from the upload reply's opid and function_id: op-1 and fn-1 give
  // /upload/op-1/fn-1.
  service.on("GET", "/core-service/v1/upload/op-1/fn-1",
             ScriptedReply::json(200, R"({"status":"DEPLOYED"})"));
  const RunResult result = run({"zip", "-s", "proj", "-d", "-w"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  const std::string ready = green + "Ready for deploy" + plain + "\n";
  const std::string done = green + "Done...\n" + plain + "\n";
  const auto ready_at = result.out.find(ready);
  const auto deploying_at = result.out.find("\n\tDeploying function hellofn.zip\n");
  ASSERT_NE(ready_at, std::string::npos) << result.out;
  ASSERT_NE(deploying_at, std::string::npos) << result.out;
  // "Ready for deploy" must come before the deploy line, and the output must end with the Done
  // frame. Two requests means one upload and one status poll that answered DEPLOYED.
  EXPECT_LT(ready_at, deploying_at);
  ASSERT_GE(result.out.size(), done.size());
  EXPECT_EQ(result.out.substr(result.out.size() - done.size()), done);
  EXPECT_EQ(service.requests().size(), 2u);
}

}  // namespace
}  // namespace rirederud::testing
