/*
 * Filters everything a stream writes so that no secret reaches the real buffer. Every write is
 * appended to pending_, and pass_on replaces each secret in it with the redaction mark. It holds
 * back any tail that could be the start of a secret, and a sync releases that tail. RedactedStream
 * installs the filter into a stream for as long as it lives and puts the original buffer back
 * afterwards.
 */
#include "term/redacted_output.h"

#include <algorithm>
#include <string_view>

namespace rirederud::term {

RedactingBuffer::RedactingBuffer(std::streambuf* target, std::vector<std::string> secrets)
    : target_(target), secrets_(std::move(secrets)) {
  // An empty secret would match at every position with length zero, so the search loop would never
  // advance.
  std::erase_if(secrets_, [](const std::string& secret) { return secret.empty(); });
  // The longer of two secrets that start at the same place is the one hidden.
  std::ranges::sort(secrets_, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

bool RedactingBuffer::pass_on(bool everything) {
  const std::string_view text = pending_;
  std::string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t found = std::string_view::npos;
    std::size_t length = 0;
    // The earliest match wins. When two secrets match at the same place, the strict comparison
    // keeps the first one, which the sort made the longer one. For example, with "abc" and
    // "abcdef" in "xabcdef", "abcdef" is hidden.
    for (const auto& secret : secrets_) {
      const std::size_t here = text.find(secret, at);
      if (here < found) {
        found = here;
        length = secret.size();
      }
    }
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out += redaction_mark;
    at = found + length;
  }
  std::size_t kept = 0;
  if (!everything) {
    const std::string_view rest = text.substr(at);
    for (const auto& secret : secrets_) {
      // Lengths stop at size - 1 because a whole secret was already replaced above. For example,
      // with the secret "token", the text "my tok" keeps back "tok" and sends "my ".
      for (std::size_t length = std::min(secret.size() - 1, rest.size()); length > kept; --length) {
        if (rest.ends_with(std::string_view(secret).substr(0, length))) {
          kept = length;
          break;
        }
      }
    }
  }
  out.append(text.substr(at, text.size() - at - kept));
  pending_.erase(0, pending_.size() - kept);
  // If the target takes fewer bytes than it is given, this returns false. The text is already gone
  // from pending_ by then.
  return target_->sputn(out.data(), static_cast<std::streamsize>(out.size())) ==
         static_cast<std::streamsize>(out.size());
}

RedactingBuffer::int_type RedactingBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  return pass_on(false) ? c : traits_type::eof();
}

std::streamsize RedactingBuffer::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<std::size_t>(count));
  return pass_on(false) ? count : 0;
}

int RedactingBuffer::sync() {
  if (!pass_on(true)) return -1;
  return target_->pubsync();
}

RedactedStream::RedactedStream(std::ostream& stream, std::vector<std::string> secrets)
    : stream_(stream), original_(stream.rdbuf()), buffer_(original_, std::move(secrets)) {
  stream_.rdbuf(&buffer_);
}

RedactedStream::~RedactedStream() {
  // The flush reaches sync, which releases the held-back text before the original buffer returns.
  stream_.flush();
  stream_.rdbuf(original_);
}

}  // namespace rirederud::term
