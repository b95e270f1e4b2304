/*
 * Tests terminal background detection by running detect_background in a forked child whose
 * controlling terminal is a fresh pseudo-terminal, while this process reads the master side as the
 * terminal. The parent waits for the query, may reply, and then reads a two-character report the
 * child sends through a pipe: the detected background and whether ECHO and ICANON were set
 * afterwards. Further tests cover cases where the terminal must not be asked, Ctrl-C during the
 * wait, and the pure parsers of OSC colour replies and COLORFGBG.
 */
#include "term/markdown/background.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>

namespace rirederud::term::markdown {
namespace {

using namespace std::chrono_literals;
using Variables = std::map<std::string, std::string>;

// The exact bytes the code under test must write: a background-colour request, then a
// cursor-position request; the replies below answer them in that order, and some answer only the
// second.
constexpr std::string_view kQuery = "\x1b]11;?\x1b\\\x1b[6n";

struct Terminal {
  // What the terminal sends back once it has seen the whole query; nothing
  // means it stays silent.
  std::optional<std::string> reply;
  // Time waited after the whole query arrived before the reply is written.
  std::chrono::milliseconds reply_delay{0};
};

struct Outcome {
  Background background = Background::dark;
  bool settings_restored = false;
  std::string query_seen;
  std::chrono::milliseconds elapsed{0};
};

// Stops when poll sees nothing for wait, when read fails or hits end-of-file, or once the full
// query is present. A query split across two reads keeps the loop going, because find fails after
// the first.
std::string read_available(int fd, std::chrono::milliseconds wait) {
  std::string bytes;
  pollfd waiting{fd, POLLIN, 0};
  while (poll(&waiting, 1, static_cast<int>(wait.count())) > 0) {
    char buffer[256];
    auto count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (bytes.find(kQuery) != std::string::npos) break;
  }
  return bytes;
}

// Runs the detection in a child process whose controlling terminal is a fresh
// pseudo-terminal, so that it is in the terminal's foreground group; this
// process plays the terminal.
Outcome detect_on_pty(const Terminal& terminal, Environment env, std::chrono::milliseconds byte_limit,
                      bool stdout_is_terminal = true) {
  int master = -1;
  int slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  auto started = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    close(master);
    close(report[0]);
    // setsid makes the child a session leader with no terminal, which TIOCSCTTY requires before it
    // can adopt the slave as the controlling terminal.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    std::ostringstream out;
    std::ostringstream err;
    Context context(out, err);
    context.stdout_fd = slave;
    context.terminal.stdout_is_terminal = stdout_is_terminal;
    context.env = env;
    auto background = detect_background(context, byte_limit);
    termios after{};
    tcgetattr(slave, &after);
    // Only ECHO and ICANON are checked as the sign that the terminal settings were put back.
    bool restored = (after.c_lflag & ECHO) != 0 && (after.c_lflag & ICANON) != 0;
    // One letter each for background and restoration keeps the report to a fixed two-byte read.
    char message[2] = {background == Background::light ? 'l' : 'd', restored ? 'r' : '-'};
    (void)!write(report[1], message, 2);
    // _exit skips the exit handlers and destructors inherited from the gtest process.
    _exit(0);
  }
  close(slave);
  close(report[1]);
  Outcome outcome;
  outcome.query_seen = read_available(master, 1000ms);
  // The reply is written only once the whole query was seen; otherwise this terminal stays silent.
  if (terminal.reply && outcome.query_seen.find(kQuery) != std::string::npos) {
    std::this_thread::sleep_for(terminal.reply_delay);
    (void)!write(master, terminal.reply->data(), terminal.reply->size());
  }
  char message[2] = {0, 0};
  // Blocks until the child reports, so elapsed covers the reply delay and the child's own wait.
  EXPECT_EQ(read(report[0], message, 2), 2);
  outcome.elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  close(report[0]);
  outcome.background = message[0] == 'l' ? Background::light : Background::dark;
  outcome.settings_restored = message[1] == 'r';
  return outcome;
}

// Light or dark follows the brightness of the reported colour. Both string terminators (ST and
// BEL) and two-digit channels are accepted.
TEST(Background, TerminalThatAnswers) {
  struct Case {
    const char* name;
    std::string reply;
    Background expected;
  };
  const Case cases[] = {
      {"white, ended by ST", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[24;1R", Background::light},
      {"black, ended by BEL", "\x1b]11;rgb:0000/0000/0000\a\x1b[24;1R", Background::dark},
      {"two-digit channels", "\x1b]11;rgb:fd/f6/e3\x1b\\\x1b[1;1R", Background::light},
      {"dark grey", "\x1b]11;rgb:2828/2c2c/3434\x1b\\\x1b[1;1R", Background::dark},
  };
  for (const auto& c : cases) {
    auto outcome = detect_on_pty({c.reply, 0ms}, Environment(Variables{{"TERM", "xterm-256color"}}), 2000ms);
    EXPECT_EQ(outcome.query_seen, kQuery) << c.name;
    EXPECT_EQ(outcome.background, c.expected) << c.name;
    EXPECT_TRUE(outcome.settings_restored) << c.name;
  }
}

// A 400 ms delay stays inside the 2000 ms limit, so the late answer is still used.
TEST(Background, TerminalThatAnswersLate) {
  auto outcome = detect_on_pty({"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[1;1R", 400ms},
                               Environment(Variables{{"TERM", "xterm"}}), 2000ms);
  EXPECT_EQ(outcome.background, Background::light);
  EXPECT_TRUE(outcome.settings_restored);
}

// With a 300 ms limit the fallback must come quickly; COLORFGBG decides by its last field: "0;15"
// and "0;default;15" give light, and an empty value leaves dark.
TEST(Background, SilentTerminalFallsBackWithinTheByteLimit) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    const char* colorfgbg;
    Background expected;
  };
  const Case cases[] = {
      {"never answers", std::nullopt, "", Background::dark},
      {"never answers, light COLORFGBG", std::nullopt, "0;15", Background::light},
      {"cursor report only", "\x1b[24;1R", "0;default;15", Background::light},
      {"cursor report only, no fallback", "\x1b[24;1R", "", Background::dark},
  };
  for (const auto& c : cases) {
    auto outcome = detect_on_pty(
        {c.reply, 0ms}, Environment(Variables{{"TERM", "xterm"}, {"COLORFGBG", c.colorfgbg}}), 300ms);
    EXPECT_EQ(outcome.query_seen, kQuery) << c.name;
    EXPECT_EQ(outcome.background, c.expected) << c.name;
    EXPECT_TRUE(outcome.settings_restored) << c.name;
    EXPECT_LT(outcome.elapsed, 3000ms) << c.name;
  }
}

// The terminal would answer light, so an empty query_seen together with dark shows the terminal
// was never asked. read_available waits its full second here.
TEST(Background, TerminalIsNotAskedWhenItMustNotBe) {
  struct Case {
    const char* name;
    Environment env;
    bool stdout_is_terminal;
  };
  const Case cases[] = {
      {"output not a terminal", Environment(Variables{{"TERM", "xterm"}}), false},
      {"CI", Environment(Variables{{"TERM", "xterm"}, {"CI", "true"}}), true},
      {"screen", Environment(Variables{{"TERM", "screen-256color"}}), true},
      {"tmux", Environment(Variables{{"TERM", "tmux"}}), true},
  };
  for (const auto& c : cases) {
    // A terminal that would answer "light" if it were asked.
    auto outcome = detect_on_pty({"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[1;1R", 0ms}, c.env, 5000ms,
                                 c.stdout_is_terminal);
    EXPECT_EQ(outcome.query_seen, "") << c.name;
    EXPECT_EQ(outcome.background, Background::dark) << c.name;
  }
}

TEST(Background, CtrlCDuringTheQueryLeavesTheTerminalAsItWas) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    std::ostringstream out;
    std::ostringstream err;
    Context context(out, err);
    context.stdout_fd = slave;
    context.terminal.stdout_is_terminal = true;
    context.env = Environment(Variables{{"TERM", "xterm"}});
    detect_background(context, 10000ms);
    _exit(0);
  }
  // Waiting for the full query first makes the Ctrl-C land while the child waits for the answer.
  EXPECT_EQ(read_available(master, 2000ms), kQuery);
  // The user presses Ctrl-C while the program waits for the answer.
  EXPECT_EQ(write(master, "\x03", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  // The child must die by the signal, not exit normally, and still leave the settings restored.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  termios after{};
  // Terminal attributes belong to the terminal, so the parent's own slave descriptor shows what
  // the child left behind.
  tcgetattr(slave, &after);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  close(master);
  close(slave);
}

TEST(Background, ReadsColourReplies) {
  // The boundary lies between 7f7f and 8080 on every channel; a wrong channel count, more than
  // four hex digits, a non-hex digit or empty input give nothing.
  EXPECT_EQ(background_from_osc_reply("\x1b]11;rgb:ffff/ffff/ffff\a"), Background::light);
  EXPECT_EQ(background_from_osc_reply("\x1b]11;rgb:7f7f/7f7f/7f7f\a"), Background::dark);
  EXPECT_EQ(background_from_osc_reply("\x1b]11;rgb:8080/8080/8080\a"), Background::light);
  EXPECT_EQ(background_from_osc_reply("\x1b]11;rgb:ff/ff\a"), std::nullopt);
  EXPECT_EQ(background_from_osc_reply("\x1b]11;rgb:ff/ff/ff/ff\a"), std::nullopt);
  EXPECT_EQ(background_from_osc_reply("\x1b]11;rgb:fffff/0/0\a"), std::nullopt);
  EXPECT_EQ(background_from_osc_reply("\x1b]11;rgb:g/0/0\a"), std::nullopt);
  EXPECT_EQ(background_from_osc_reply(""), std::nullopt);
}

TEST(Background, ReadsColorfgbg) {
  // The last field is the background colour index: 15 and 7 give light, 0 and 1 give dark. A
  // single field, index 16 or a non-number give nothing.
  EXPECT_EQ(background_from_colorfgbg("15;0"), Background::dark);
  EXPECT_EQ(background_from_colorfgbg("0;15"), Background::light);
  EXPECT_EQ(background_from_colorfgbg("0;default;7"), Background::light);
  EXPECT_EQ(background_from_colorfgbg("0;1"), Background::dark);
  EXPECT_EQ(background_from_colorfgbg("15"), std::nullopt);
  EXPECT_EQ(background_from_colorfgbg("0;16"), std::nullopt);
  EXPECT_EQ(background_from_colorfgbg("0;x"), std::nullopt);
}

}  // namespace
}  // namespace rirederud::term::markdown
