/*
 * Checks the upload progress bar of deploy: drawn when standard error is a terminal, placed after
 * the announcement and before the report, and absent under NO_COLOR or CI or when standard error
 * is a pipe. run_with_both_streams_on_a_terminal forks the test binary onto its own 80-column
 * pseudo-terminal, so both streams interleave as a user would see them. The fixture writes a 3 MiB
 * archive and scripts one upload reply. Every terminal run also checks that the API key never
 * appears.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "support/fake_service.h"
#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;

struct TerminalRun {
  // Everything the terminal showed: standard output and standard error together.
  std::string shown;
  int exit_code = -1;
};

// Runs the program with standard input, output and error all on one
// pseudo-terminal of 80 columns, as in an interactive shell.
TerminalRun run_with_both_streams_on_a_terminal(const std::vector<std::string>& arguments,
                                                const std::map<std::string, std::string>& env,
                                                const fs::path& working_directory) {
  // argv[0] is a full path because execve does not search PATH.
  std::vector<std::string> words{rirederud_test_binary().string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The child gets only PATH from the test's environment plus the given variables.
  std::vector<std::string> assignments;
  if (const char* path = std::getenv("PATH")) assignments.push_back(std::string("PATH=") + path);
  for (const auto& [name, value] : env) assignments.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  // argv and envp point into words and assignments, which outlive the execve call.
  for (auto& word : words) argv.push_back(word.data());
  for (auto& assignment : assignments) envp.push_back(assignment.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  // If forkpty fails, the run has nothing shown and exit code -1.
  if (child < 0) return {};
  // In the child a failed chdir or exec exits 127, which the parent reads as the exit code.
  if (child == 0) {
    if (chdir(working_directory.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  TerminalRun run;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[4096];
  // Reads in 100 ms polls until read returns 0 or an error, or 20 seconds pass.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    auto count = read(master, buffer, sizeof buffer);
    if (count <= 0) break;  // EIO once the child and its terminal are gone
    run.shown.append(buffer, static_cast<std::size_t>(count));
  }
  // The child is killed only once the deadline has passed, so the waitpid below cannot block
  // forever.
  if (std::chrono::steady_clock::now() >= deadline) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  // A child ended by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

class UploadProgress : public ::testing::Test, protected ProgramSandbox {
 protected:
  UploadProgress() : service_(RIREDERUD_TEST_PORT) {
    // Big enough for the upload to report progress more than once.
    std::string archive("PK\x03\x04", 4);
    // A fixed seed gives the same 3 MiB archive on every run.
    std::mt19937 random(7);
    while (archive.size() < 3 * 1024 * 1024) archive.push_back(static_cast<char>(random()));
    std::ofstream(work_.path() / "hello.zip", std::ios::binary) << archive;
    service_.on("POST", "/core-service/v1/upload",
                ScriptedReply::json(200, R"({"function_id":"fn-9","new":true,"deployedDetails":[
                  {"Size":"small","opid":"op-1","urlLocation":"http://localhost/fn/small"}]})"));
  }

  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    extra["HOME"] = home_.path().string();
    // HOME is always the sandbox's; try_emplace keeps a TERM the caller chose.
    extra.try_emplace("TERM", "xterm");
    return extra;
  }

  // The program on a terminal that shows both of its output streams.
  TerminalRun run_on_terminal(const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& env) {
    TerminalRun run = run_with_both_streams_on_a_terminal(arguments, env, work_.path());
    EXPECT_EQ(run.shown.find(api_key_), std::string::npos) << "the key must never be shown:\n" << run.shown;
    return run;
  }

  FakeService service_;
};

TEST_F(UploadProgress, ABarFollowsTheUploadOnATerminal) {
  auto run = run_on_terminal({"deploy", "-z", "hello.zip"}, env());
  EXPECT_EQ(run.exit_code, 0) << run.shown;

  auto banner = run.shown.find("RiredEruD CLI v1.0.0");
  auto bar_end = run.shown.find("Uploading 100% [");
  auto announcement = run.shown.find("\tDeploying function hello.zip");
  auto report = run.shown.find("\tFunction URL:");
  ASSERT_NE(bar_end, std::string::npos) << run.shown;
  ASSERT_NE(report, std::string::npos) << run.shown;
  EXPECT_LT(banner, announcement);
  // The first draw of the bar, found as a carriage return before Uploading, must come after the
  // announcement.
  EXPECT_LT(announcement, run.shown.find("\rUploading")) << "what was printed before comes before the bar";
  EXPECT_LT(bar_end, report) << "the bar ends before the report";
  // The final bar line, from its 100% draw to the next newline.
  auto bar_line = run.shown.substr(bar_end, run.shown.find('\n', bar_end) - bar_end);
  // Searching from offset 1 skips the line's own Uploading, so a second one means the end was
  // drawn twice.
  EXPECT_EQ(bar_line.find("Uploading", 1), std::string::npos) << "the end is drawn once: " << bar_line;
  EXPECT_NE(bar_line.find("3.0 MiB / 3.0 MiB"), std::string::npos) << bar_line;
  EXPECT_NE(bar_line.find("/s"), std::string::npos) << bar_line;
  // 79 visible columns plus four bytes for the erase sequence and the terminal's \r.
  EXPECT_LE(bar_line.size(), 79u + 4u) << "one terminal line, the erase sequence and the terminal's \\r";
}

TEST_F(UploadProgress, NothingExtraWhenPlainOutputIsAskedFor) {
  for (const auto& [name, value] : std::map<std::string, std::string>{{"NO_COLOR", "1"}, {"CI", "true"}}) {
    auto run = run_on_terminal({"deploy", "-z", "hello.zip"}, env({{name, value}}));
    EXPECT_EQ(run.exit_code, 0) << run.shown;
    EXPECT_EQ(run.shown.find("Uploading"), std::string::npos) << name << ": " << run.shown;
    EXPECT_NE(run.shown.find("\tDeploying function hello.zip"), std::string::npos) << run.shown;
  }
}

TEST_F(UploadProgress, NothingOnStandardErrorWhenItIsNotATerminal) {
  RunOptions options;
  options.env = env();
  options.on_pty = true;  // standard output is a terminal, standard error a pipe
  auto result = run({"deploy", "-z", "hello.zip"}, options);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  // With standard error a pipe, neither stream shows the bar.
  EXPECT_EQ(result.out.find("Uploading"), std::string::npos);
}

}  // namespace
}  // namespace rirederud::testing
