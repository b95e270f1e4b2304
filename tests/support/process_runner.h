#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rirederud::testing {

// One scripted keystroke sequence for a program running on a pseudo-terminal:
// once the terminal output after the previous reply's trigger contains
// `when_output_contains`, `send` is typed into the terminal. Replies are
// matched strictly in order, each one once; an empty trigger fires at once.
struct PtyReply {
  std::string when_output_contains;
  std::string send;
  // Also wait until the program has turned the terminal's echo off, as a
  // hidden prompt does (possibly just after printing its prompt).
  bool after_echo_off = false;
};

struct RunOptions {
  // The words after the program word.
  std::vector<std::string> arguments;
  // The child starts from a clean environment holding only PATH (the parent's)
  // and the sanitizer option variables when set; these are added on top. Set
  // HOME to a temporary directory here.
  std::map<std::string, std::string> env;
  // Empty keeps the current directory.
  std::filesystem::path working_directory;
  // Bytes fed to standard input, which is then closed; nothing means /dev/null.
  // On a pseudo-terminal the bytes are typed into the terminal at the start.
  std::optional<std::string> stdin_data;

  // Run with standard input and standard output on a pseudo-terminal of this
  // many columns. Standard error stays a separate pipe. The terminal passes
  // output bytes through unchanged (no "\r\n" translation); echo is on, as in
  // a real terminal, until the program turns it off.
  bool on_pty = false;
  int pty_columns = 80;
  std::vector<PtyReply> pty_script;

  // A child still running after this long is killed and `timed_out` is set.
  std::chrono::milliseconds timeout{10000};
};

struct RunResult {
  // Standard output; on a pseudo-terminal, everything shown on the terminal
  // (including echoed input).
  std::string out;
  std::string err;
  // The exit status, or -1 when the child ended by a signal.
  int exit_code = -1;
  // The signal that ended the child, 0 when it exited.
  int signal = 0;
  bool timed_out = false;
  // How long the child went on after the last scripted reply was typed; zero
  // when there was none.
  std::chrono::milliseconds ran_after_last_reply{0};
};

// Runs `program` to completion (or to the timeout) and collects its output.
// Never hangs: a child that outlives the timeout is killed with its process group.
RunResult run_program(const std::filesystem::path& program, const RunOptions& options);

// The built programs: production addresses, and the test build whose service
// is on loopback at RIREDERUD_TEST_PORT.
std::filesystem::path rirederud_binary();
std::filesystem::path rirederud_test_binary();

}  // namespace rirederud::testing
