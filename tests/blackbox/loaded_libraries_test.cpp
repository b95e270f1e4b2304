/*
 * Runs the program with the glibc loader's LD_DEBUG=files trace on standard error and checks which
 * shared objects each command opened. Local commands must open none of the HTTP, git or markdown
 * stacks. token must open the HTTP stack but not git, zip must open the HTTP stack only when
 * deploying, and create must open git but neither HTTP nor markdown. opened_objects pulls file
 * names from the trace and opened matches them by substring.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/program_sandbox.h"
#include "support/template_repository.h"

namespace rirederud::testing {
namespace {

// The shared objects a run of the program opened, as the dynamic loader's
// trace names them.
std::vector<std::string> opened_objects(const std::string& trace) {
  std::vector<std::string> files;
  std::size_t at = 0;
  // Each file= entry yields the text up to the next space, tab, newline or bracket; if none
  // follows, end is npos and substr takes the rest of the trace.
  while ((at = trace.find("file=", at)) != std::string::npos) {
    // Skips the five characters of file=.
    at += 5;
    auto end = trace.find_first_of(" \t\n[", at);
    files.push_back(trace.substr(at, end - at));
  }
  return files;
}

bool opened(const std::vector<std::string>& files, const std::string& part) {
  for (const auto& file : files) {
    if (file.find(part) != std::string::npos) return true;
  }
  return false;
}

// Each module, its library and a library only that one pulls in (the two
// share others, such as libssh2).
const std::vector<std::string> kHttpStack = {"rirederud-http", "libcurl", "libnghttp2"};
const std::vector<std::string> kGitStack = {"rirederud-git", "libgit2", "libhttp_parser"};
const std::vector<std::string> kMarkdown = {"cmark"};

class LoadedLibraries : public ::testing::Test, protected ProgramSandbox {
 protected:
  LoadedLibraries() : ProgramSandbox("trace-key") {}

  std::vector<std::string> traced_run(std::vector<std::string> arguments, int expected_exit = 0) {
    RunOptions options;
    // The trace lists each object the loader opens on standard error, which is parsed below.
    options.env["LD_DEBUG"] = "files";
    auto result = run(std::move(arguments), options);
    EXPECT_EQ(result.exit_code, expected_exit) << result.out << result.err;
    auto files = opened_objects(result.err);
    // No trace at all would let every not-opened check pass vacuously.
    EXPECT_FALSE(files.empty()) << "no loader trace in: " << result.err;
    return files;
  }
};

TEST_F(LoadedLibraries, LocalCommandsOpenNoHeavyLibrary) {
  const std::vector<std::vector<std::string>> local_commands = {{"-h"},
                                                                {"nosuch"},
                                                                {"base64", "-e", "x"},
                                                                {"spec", "-j", R"({"a":[1,"b"]})"},
                                                                {"user", "delete", "-e", "a@b.c"}};
  for (const auto& command : local_commands) {
    // base64 and spec are expected to exit 0, the other three 1; the library checks apply either
    // way.
    auto files = traced_run(command, command[0] == "base64" || command[0] == "spec" ? 0 : 1);
    for (const auto& heavy : {kHttpStack, kGitStack, kMarkdown}) {
      for (const auto& library : heavy)
        EXPECT_FALSE(opened(files, library)) << command[0] << " opened " << library;
    }
  }
}

TEST_F(LoadedLibraries, ServiceCommandsOpenTheHttpStackOnly) {
  FakeService service(RIREDERUD_TEST_PORT);
  service.on("GET", "/auth-service/v1/validate",
             ScriptedReply::json(200, R"({"token":"t","expiry":"2030-01-01T00:00:00Z"})"));
  auto files = traced_run({"token"});
  EXPECT_TRUE(opened(files, "rirederud-http"));
  EXPECT_TRUE(opened(files, "libcurl"));
  for (const auto& library : kGitStack) EXPECT_FALSE(opened(files, library)) << library;
}

TEST_F(LoadedLibraries, ZipOpensTheHttpStackOnlyToDeploy) {
  const auto project = work_.path() / "fn";
  std::filesystem::create_directories(project);
  std::ofstream(project / "quelmspec.json") << R"({"name":"Fn","shortname":"fn","runtime":"python3.11"})";
  std::ofstream(project / "main.py") << "def main(request):\n    return 'hello'\n";
  // zip with these options must not open any part of the HTTP stack.
  auto files = traced_run({"zip", "-s", "fn", "-o"});
  for (const auto& library : kHttpStack) EXPECT_FALSE(opened(files, library)) << library;

  // The service answers nothing it was not told to, so the upload fails; what
  // counts here is that the deploy had the stack to try it.
  FakeService service(RIREDERUD_TEST_PORT);
  // Adding -d makes zip deploy; it is expected to exit 1 here.
  files = traced_run({"zip", "-s", "fn", "-o", "-d"}, 1);
  EXPECT_TRUE(opened(files, "rirederud-http"));
}

TEST_F(LoadedLibraries, CreateOpensGitButNeitherHttpNorMarkdown) {
  // create needs the template repository in place before it runs.
  ensure_template_repository(RIREDERUD_TEST_TEMPLATES_REPO);
  auto files = traced_run({"create", "-n", "fn", "-l", "go", "-d", "."});
  EXPECT_TRUE(opened(files, "rirederud-git"));
  EXPECT_TRUE(opened(files, "libgit2"));
  for (const auto& heavy : {kHttpStack, kMarkdown}) {
    for (const auto& library : heavy) EXPECT_FALSE(opened(files, library)) << library;
  }
}

}  // namespace
}  // namespace rirederud::testing
