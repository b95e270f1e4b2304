/*
 * Opens an HTTP exchange whose reply body is read piece by piece. open_reply_stream parses the
 * address, picks the proxy and builds a CurlReplyStream. Its start sets the request's options,
 * adds the handle to the shared multi handle and drives it until the first body bytes arrive or
 * the transfer ends, then records the status, content type and final address. The header callback
 * fills head_ while the transfer is driven, and the body callback fills pending_. read hands out
 * what pending_ holds and drives the transfer again only once that is used up, and failures become
 * plain words through plain_failure.
 */
#include "modules/http/curl_reply_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/ascii_text.h"
#include "modules/http/curl_network.h"

namespace rirederud::service {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long one wait for the network lasts before the deadline is looked at.
constexpr int poll_interval_ms = 200;

// libcurl pushes the body into a callback while the reader pulls it: the
// handle runs on a multi handle that is driven only while the reader waits for
// bytes, so that no more than one round of reads is ever held in memory.
class CurlReplyStream final : public ReplyStream {
 public:
  // easy_ stays null if curl_easy_init fails; start checks for that before any option is set.
  CurlReplyStream(CURLM* multi, Origin origin, std::string proxy, TrustedCertificates trusted)
      : multi_(multi),
        easy_(curl_easy_init()),
        origin_(std::move(origin)),
        proxy_(std::move(proxy)),
        trusted_(std::move(trusted)) {}
  // The handle leaves the shared multi handle before it is cleaned up, and only if start added it.
  ~CurlReplyStream() override {
    if (easy_ == nullptr) return;
    if (added_) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
  }
  CurlReplyStream(const CurlReplyStream&) = delete;
  CurlReplyStream& operator=(const CurlReplyStream&) = delete;

  Status start(const StreamSetup& setup, const Request& request, const std::string& url);

  const Response& head() const override { return head_; }
  const std::string& final_address() const override { return final_address_; }
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept;
  static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept;
  bool has_bytes() const { return offset_ < pending_.size(); }
  // Drives the transfer until `ready` holds or it has ended; a deadline also
  // ends the wait.
  template <typename Ready>
  Status drive_until(Ready ready, std::optional<SteadyClock::time_point> deadline);
  Error failure() const;

  CURLM* multi_;
  CURL* easy_;
  bool added_ = false;
  Origin origin_;
  std::string proxy_;
  TrustedCertificates trusted_;
  HeaderList headers_;
  // CURLOPT_POSTFIELDS does not copy the body, so the bytes are held here for the life of the
  // transfer.
  std::string request_body_;
  // libcurl writes its error text here for as long as the handle lives.
  char error_text_[CURL_ERROR_SIZE] = {};
  Response head_;
  std::string final_address_;
  // Bytes of the latest round of reads; offset_ counts how many of them read has handed out and
  // stays at most pending_.size().
  std::string pending_;
  std::size_t offset_ = 0;
  // Tells an allocation failure in a callback apart from a network failure when the reply is
  // reported.
  bool out_of_memory_ = false;
  bool finished_ = false;
  // Set together with finished_ from the multi handle's done message.
  CURLcode outcome_ = CURLE_OK;
};

// Returning CURL_WRITEFUNC_ERROR instead of size * count makes libcurl abort the transfer;
// noexcept requires catching the allocation failure here.
size_t CurlReplyStream::on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* stream = static_cast<CurlReplyStream*>(user);
  try {
    stream->pending_.append(data, size * count);
  } catch (...) {
    stream->out_of_memory_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

size_t CurlReplyStream::on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* stream = static_cast<CurlReplyStream*>(user);
  std::string_view line(data, size * count);
  // Each reply of a redirect chain starts with its status line.
  if (line.starts_with("HTTP/")) {
    // Clearing at each status line leaves only the last reply's headers: after a 302 and then a
    // 200, head_ holds just the 200's headers.
    stream->head_.headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  // The blank line that ends each head has no colon and is skipped.
  if (colon == std::string_view::npos) return size * count;
  // "Content-Type:  text/plain\r\n" gives the name "Content-Type" and the value "text/plain".
  auto trim = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
      text.remove_suffix(1);
    }
    return text;
  };
  try {
    stream->head_.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  } catch (...) {
    stream->out_of_memory_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

Status CurlReplyStream::start(const StreamSetup& setup, const Request& request, const std::string& url) {
  if (easy_ == nullptr) return make_error("cannot start the HTTP client");
  const auto& settings = setup.settings;
  bool with_credentials = false;
  // An empty "Expect:" stops libcurl from sending its own Expect header with a body.
  headers_.add("Expect:");
  for (const auto& header : request.headers) {
    with_credentials =
        with_credentials ||
        std::any_of(settings.credential_headers.begin(), settings.credential_headers.end(),
                    [&](const std::string& name) { return equal_ignoring_ascii_case(name, header.name); });
    // "Name;" makes libcurl send the header with an empty value, which "Name:" would remove
    // instead.
    headers_.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }

  RequiredOptions required(easy_);
  required.set(CURLOPT_URL, url.c_str());
  // Credentials stay at their origin, so a request that carries them follows
  // no redirect; a secure address never turns into a plain one.
  required.set(CURLOPT_FOLLOWLOCATION, with_credentials ? 0L : 1L);
  // The chain counts the first request, so a limit of 10 allows 9 redirects.
  required.set(CURLOPT_MAXREDIRS, static_cast<long>(settings.max_requests_per_chain - 1));
  // Redirects from an https start may only go to https.
  required.set(CURLOPT_REDIR_PROTOCOLS_STR, origin_.scheme == "https" ? "https" : "http,https");
  // A pause in the body as long as a whole exchange may take ends it.
  const long idle_seconds = std::max<long>(
      1,
      static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(settings.exchange_limit).count()));
  required.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  required.set(CURLOPT_LOW_SPEED_TIME, idle_seconds);
  set_network_options(required, easy_, origin_, setup.environment, settings, setup.trusted);
  // The first refused safety option ends start before anything is sent.
  if (Status set_up = required.outcome(); !set_up) return set_up;
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, setup.user_agent.c_str());
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");

  // An explicit size sends bytes with NUL characters whole; setting POSTFIELDS makes the method
  // POST.
  if (const auto* body = std::get_if<StringBody>(&request.body)) {
    request_body_ = body->bytes;
    if (!body->content_type.empty()) headers_.add("Content-Type: " + body->content_type);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_body_.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body_.size()));
  } else if (std::holds_alternative<StreamingBody>(request.body)) {
    return make_error("a streamed reply takes a body held in memory");
  }
  // POST needs nothing more; other methods replace the method word libcurl sends.
  if (request.method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST") {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // The list belongs to headers_, which lives as long as the transfer.
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_.get());
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return make_error("cannot start the exchange");
  added_ = true;
  const auto head_deadline = SteadyClock::now() + settings.exchange_limit;
  // Waits for body bytes, not just the head, so a reply with an empty body waits until the
  // transfer ends.
  if (Status waited = drive_until([this] { return has_bytes(); }, head_deadline); !waited) return waited;
  // A transfer that ended without error goes on to read its status even with no body.
  if (finished_ && outcome_ != CURLE_OK) return failure();

  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &head_.status);
  if (const char* type = nullptr;
      curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
    head_.content_type = type;
  }
  if (const char* address = nullptr;
      curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address) {
    final_address_ = address;
  }
  return {};
}

template <typename Ready>
Status CurlReplyStream::drive_until(Ready ready, std::optional<SteadyClock::time_point> deadline) {
  while (!ready() && !finished_) {
    // The deadline is looked at once per round, so a wait can overshoot it by about one poll
    // interval plus one perform.
    if (deadline && SteadyClock::now() > *deadline) {
      return make_error("time limit exceeded waiting for the reply of " + origin_.host + ":" + origin_.port);
    }
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
      return make_error(std::string("the HTTP client failed: ") + curl_multi_strerror(code));
    }
    int left = 0;
    // Drains every queued message; only the done message for this handle is recorded.
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        finished_ = true;
        outcome_ = message->data.result;
      }
    }
    // Skips the poll when the round already produced bytes or the end.
    if (ready() || finished_) break;
    curl_multi_poll(multi_, nullptr, 0, poll_interval_ms, nullptr);
  }
  return {};
}

Error CurlReplyStream::failure() const {
  if (out_of_memory_) return make_error("out of memory while reading the reply");
  // libcurl's own error text is preferred; the generic text for the code is used when the buffer
  // is empty.
  std::string detail = error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(outcome_);
  return make_error(plain_failure(easy_, outcome_, detail, origin_, proxy_, trusted_));
}

Result<std::size_t> CurlReplyStream::read(char* buffer, std::size_t capacity) {
  if (!has_bytes()) {
    // Emptying the buffer first keeps only the next round in memory.
    pending_.clear();
    offset_ = 0;
    if (Status waited = drive_until([this] { return has_bytes(); }, std::nullopt); !waited)
      return waited.error();
    // No bytes after a clean end fall through to a count of 0, which marks the end of the body.
    if (!has_bytes() && outcome_ != CURLE_OK) return failure();
  }
  // With 16384 bytes pending and a capacity of 4096, four reads empty the buffer before the
  // network is driven again.
  const std::size_t count = std::min(capacity, pending_.size() - offset_);
  std::memcpy(buffer, pending_.data() + offset_, count);
  offset_ += count;
  return count;
}

}  // namespace

Result<std::unique_ptr<ReplyStream>> open_reply_stream(const StreamSetup& setup, const Request& request) {
  ParsedUrl parsed;
  if (!parsed.parse(request.url)) return make_error("invalid address");
  Origin origin = parsed.origin();
  // The scheme is checked before a handle or proxy is set up.
  if (origin.scheme != "http" && origin.scheme != "https") {
    return make_error("unsupported protocol scheme \"" + origin.scheme + "\"");
  }
  std::string proxy = proxy_for(setup.environment, origin);
  auto stream = std::make_unique<CurlReplyStream>(setup.multi, origin, proxy, setup.trusted);
  // On failure the stream is destroyed, which removes its handle from the multi handle.
  if (Status started = stream->start(setup, request, request.url); !started) return started.error();
  return std::unique_ptr<ReplyStream>(std::move(stream));
}

}  // namespace rirederud::service
