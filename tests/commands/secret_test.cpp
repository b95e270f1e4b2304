/*
 * Tests the secret-key command by running get_api_key with a pseudo-terminal as its standard
 * input. A worker thread or a forked child runs the command, and the test waits until the command
 * turns echo off. The test then types keys through the controller end. Finally it checks what was
 * printed, the key file written under the fixture's temporary home, and that echo is back on.
 * Cases cover too-short keys, end of input, input that is not a terminal, a missing HOME, a failed
 * write, and signals that arrive during the read.
 */
#include "commands/secret.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"

namespace rirederud::commands {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

// Every expected stdout starts with this prompt, followed by a line break printed by the command
// itself, since the typed newline is not echoed.
constexpr const char* prompt = "Enter (or paste from your UI Profile page) your secret key: ";

// Owns a pty pair: the terminal end is handed to the command as stdin, while the controller end
// plays both keyboard and screen.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    if (openpty(&controller_, &terminal_, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
  }
  ~PseudoTerminal() {
    close(controller_);
    close(terminal_);
  }
  int terminal() const { return terminal_; }

  // Echo state of the terminal end; the command is expected to clear ECHO while reading and set it
  // again afterwards.
  bool echo_on() const {
    termios settings{};
    tcgetattr(terminal_, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }
  void wait_for_echo_off() const {
    // Checks every millisecond for up to 2000 tries and returns quietly on timeout, so callers
    // assert the echo state themselves.
    for (int i = 0; i < 2000 && echo_on(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void type(const std::string& keys) const {
    // Bytes written to the controller arrive as typed input on the terminal end; a failed ASSERT
    // here only leaves this function.
    ASSERT_EQ(write(controller_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // Everything the terminal showed so far.
  std::string screen() const {
    std::string shown;
    pollfd ready{controller_, POLLIN, 0};
    char buffer[256];
    // Each poll waits at most 50 ms, so draining stops once output has been quiet that long, or on
    // a read error or end.
    while (poll(&ready, 1, 50) > 0) {
      ssize_t count = read(controller_, buffer, sizeof buffer);
      if (count <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(count));
    }
    return shown;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
};

class SecretCommand : public ::testing::Test {
 protected:
  // HOME is a "home" subdirectory of the temporary directory, and the command's stdin is the pty's
  // terminal end.
  SecretCommand() : context(out, err) {
    context.env.set("HOME", (home.path() / "home").string());
    context.stdin_fd = terminal.terminal();
  }

  // Runs the command while the keys are typed once echo is off.
  ExitStatus run_typing(const std::string& keys) {
    // The command blocks reading the terminal until keys are typed, so it must run on another
    // thread.
    auto running = std::async(std::launch::async, [this] { return get_api_key(context); });
    // Echo going off marks that the command has reached its read; typing earlier could be echoed.
    terminal.wait_for_echo_off();
    EXPECT_FALSE(terminal.echo_on());
    terminal.type(keys);
    // Waits for the command and rethrows anything it threw.
    ExitStatus status = running.get();
    EXPECT_TRUE(terminal.echo_on()) << "terminal settings not restored";
    return status;
  }

  fs::path key_file() const { return home.path() / "home" / ".rirederud"; }

  testing::TempDir home;
  PseudoTerminal terminal;
  std::ostringstream out;
  std::ostringstream err;
  Context context;
};

TEST_F(SecretCommand, StoresTheTypedKeyWithoutEchoingIt) {
  // Backspace erases the "x", so "qf-key-9x\bY-0123456" is stored as "qf-key-9Y-0123456"; the
  // screen check proves that none of it was echoed.
  EXPECT_EQ(run_typing("qf-key-9x\bY-0123456\n"), ExitStatus::ok);
  EXPECT_EQ(out.str(), std::string(prompt) +
                           "\nSecret entered successfully, writing to .rirederud file.\n"
                           "\tSecret Key written to file .rirederud\n");
  EXPECT_EQ(file_text(key_file()), "apikey: qf-key-9Y-0123456\nenv: rirederud\n");
  EXPECT_EQ(terminal.screen().find("qf-key"), std::string::npos);
}

TEST_F(SecretCommand, AcceptsFifteenBytesAndRefusesFourteen) {
  // Fourteen bytes are refused and fifteen accepted; the all-digit key is expected in double
  // quotes in the file, while keys with letters are written bare.
  EXPECT_EQ(run_typing("12345678901234\n"), ExitStatus::failed);
  EXPECT_EQ(out.str(),
            std::string(prompt) + "\nSecret key too short, are you sure you entered the correct key?\n");
  EXPECT_FALSE(fs::exists(key_file()));

  out.str("");
  EXPECT_EQ(run_typing("123456789012345\n"), ExitStatus::ok);
  EXPECT_EQ(file_text(key_file()), "apikey: \"123456789012345\"\nenv: rirederud\n");
}

TEST_F(SecretCommand, KeepsTheOldFileWhenTheKeyIsTooShort) {
  fs::create_directories(key_file().parent_path());
  std::ofstream(key_file()) << "apikey: previous\n";
  EXPECT_EQ(run_typing("short\n"), ExitStatus::failed);
  EXPECT_EQ(file_text(key_file()), "apikey: previous\n");
}

TEST_F(SecretCommand, TakesALineEndedByEndOfInput) {
  // The first Ctrl-D hands over the pending bytes without a newline, and the second, on an empty
  // line, gives end of input; the command keeps the unterminated line.
  EXPECT_EQ(run_typing("no-line-feed-key\x04\x04"), ExitStatus::ok);
  EXPECT_EQ(file_text(key_file()), "apikey: no-line-feed-key\nenv: rirederud\n");
}

TEST_F(SecretCommand, FailsOnEndOfInputAtOnce) {
  // Ctrl-D at the start of a line makes the read return nothing at once, which is reported as EOF.
  EXPECT_EQ(run_typing("\x04"), ExitStatus::failed);
  EXPECT_EQ(out.str(), std::string(prompt) + "\nError reading password: EOF\n");
  EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(SecretCommand, FailsWhenStandardInputIsNoTerminal) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // Seventeen letters plus a newline make a long enough key, so the failure can only come from the
  // pipe not being a terminal.
  ASSERT_EQ(write(pipe_ends[1], "abcdefghijklmnopq\n", 18), 18);
  close(pipe_ends[1]);
  context.stdin_fd = pipe_ends[0];
  EXPECT_EQ(get_api_key(context), ExitStatus::failed);
  close(pipe_ends[0]);
  EXPECT_EQ(out.str(), std::string(prompt) + "\nError reading password: inappropriate ioctl for device\n");
  EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(SecretCommand, NamesTheMissingHomeAfterTheKeyIsRead) {
  // The key is read before HOME is looked up, so the prompt and success line still appear.
  context.env.unset("HOME");
  EXPECT_EQ(run_typing("abcdefghijklmnopq\n"), ExitStatus::failed);
  EXPECT_EQ(out.str(), std::string(prompt) +
                           "\nSecret entered successfully, writing to .rirederud file.\n"
                           "Error getting home directory: $HOME is not defined\n");
}

TEST_F(SecretCommand, ReportsAFailedWriteWithoutTheKey) {
  fs::create_directories(key_file());  // a directory where the file belongs
  EXPECT_EQ(run_typing("abcdefghijklmnopq\n"), ExitStatus::failed);
  EXPECT_EQ(out.str().find("Secret Key written"), std::string::npos);
  EXPECT_NE(err.str().find("cannot write the key file"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("abcdefghijklmnopq"), std::string::npos);
}

TEST_F(SecretCommand, RestoresTheTerminalWhenInterrupted) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    // A fork lets the signal kill a process other than the test runner; the child shares the pty
    // descriptors.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ostringstream sink;
      Context child_context(sink, sink);
      child_context.env = context.env;
      child_context.stdin_fd = terminal.terminal();
      get_api_key(child_context);
      _exit(0);
    }
    terminal.wait_for_echo_off();
    EXPECT_FALSE(terminal.echo_on());
    // No newline is sent, so the child is still blocked in its read when the signal comes.
    terminal.type("partial");
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must restore echo and still end by the same signal, not by exiting.
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(terminal.echo_on()) << signal_number;
    // Discards the leftover "partial" so it cannot join the next round's read.
    tcflush(terminal.terminal(), TCIOFLUSH);
  }
  EXPECT_FALSE(fs::exists(key_file()));
}

// A background job of a script starts with SIGINT ignored; a Ctrl-C meant for
// the foreground must not end its key read.
TEST_F(SecretCommand, ASignalIgnoredAtStartStaysIgnored) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGINT is ignored before the command starts, and the command must leave it ignored.
    std::signal(SIGINT, SIG_IGN);
    std::ostringstream sink;
    Context child_context(sink, sink);
    child_context.env = context.env;
    child_context.stdin_fd = terminal.terminal();
    _exit(get_api_key(child_context) == ExitStatus::ok ? 0 : 1);
  }
  terminal.wait_for_echo_off();
  kill(child, SIGINT);
  // Gives the SIGINT time to be delivered before the key is typed; the child must survive it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  terminal.type("abcdefghijklmnopq\n");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(file_text(key_file()), "apikey: abcdefghijklmnopq\nenv: rirederud\n");
}

}  // namespace
}  // namespace rirederud::commands
