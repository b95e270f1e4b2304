/*
 * Tests RedactedStream, which takes over a stream's buffer while it lives and writes each listed
 * secret as [redacted]. It holds back any tail that could still begin a secret until later text
 * settles it. A flush lets held text go, and its end writes what is held and returns the buffer.
 */
#include "term/redacted_output.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rirederud::term {
namespace {

TEST(RedactedOutput, HidesEverySecretHoweverTheWritesCutIt) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string shown;
  };
  const Case cases[] = {
      {"inside one write", {"Token:\nqf-key-123\n"}, "Token:\n[redacted]\n"},
      {"twice, back to back", {"qf-key-123qf-key-123"}, "[redacted][redacted]"},
      {"cut across writes", {"Token: qf-", "key", "-123 ok"}, "Token: [redacted] ok"},
      {"cut one character at a time", {"q", "f", "-", "k", "e", "y", "-", "1", "2", "3"}, "[redacted]"},
      {"a start that does not go on", {"qf-ke", "ttle"}, "qf-kettle"},
      {"a start overlapping the secret", {"qqf-key-1", "23"}, "q[redacted]"},
      {"the escaped form", {"echo: esc\\x1bkey"}, "echo: [redacted]"},
  };
  for (const auto& c : cases) {
    std::ostringstream stream;
    {
      // The inner scope ends the redactor before the stream is read, so held text has been written
      // out.
      RedactedStream redacted(stream, {"qf-key-123", "", "esc\\x1bkey"});
      for (const auto& write : c.writes) stream << write;
    }
    EXPECT_EQ(stream.str(), c.shown) << c.name;
  }
}

TEST(RedactedOutput, AFlushLetsHeldTextGoAndTheStreamGetsItsBufferBack) {
  std::ostringstream stream;
  std::streambuf* own = stream.rdbuf();
  {
    RedactedStream redacted(stream, {"qf-key-123"});
    stream << "Waiting qf";
    EXPECT_EQ(stream.str(), "Waiting ") << "a possible start of the key is held";
    stream << std::flush;
    EXPECT_EQ(stream.str(), "Waiting qf");
    stream << ".. qf-key";
  }
  EXPECT_EQ(stream.str(), "Waiting qf.. qf-key") << "what was held goes out at the end";
  // The cast calls the base rdbuf, which reports the buffer the stream now writes through;
  // ostringstream's own rdbuf returns its string buffer.
  EXPECT_EQ(static_cast<std::ostream&>(stream).rdbuf(), own);
}

}  // namespace
}  // namespace rirederud::term
