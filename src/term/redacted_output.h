#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace rirederud::term {

// What a secret is shown as.
inline constexpr const char* redaction_mark = "[redacted]";

// A stream buffer that passes text on to another with every occurrence of a
// secret replaced by the redaction mark. The end of a write that could be the
// start of a secret is held back until the next write shows whether it goes
// on; a flush lets it go, since a flush ends what the program is writing.
class RedactingBuffer : public std::streambuf {
 public:
  // Empty secrets are ignored.
  RedactingBuffer(std::streambuf* target, std::vector<std::string> secrets);
  RedactingBuffer(const RedactingBuffer&) = delete;
  RedactingBuffer& operator=(const RedactingBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  // Sends the pending text on, redacted; without `everything`, keeps back an
  // end that could start a secret.
  bool pass_on(bool everything);

  std::streambuf* target_;
  std::vector<std::string> secrets_;
  std::string pending_;
};

// Redacts the secrets from everything a stream writes for as long as it
// lives; then the stream gets its own buffer back, held text flushed.
class RedactedStream {
 public:
  RedactedStream(std::ostream& stream, std::vector<std::string> secrets);
  ~RedactedStream();
  RedactedStream(const RedactedStream&) = delete;
  RedactedStream& operator=(const RedactedStream&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* original_;
  RedactingBuffer buffer_;
};

}  // namespace rirederud::term
