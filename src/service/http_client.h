#pragma once

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/context.h"
#include "core/result.h"
#include "core/trusted_certificates.h"
#include "service/records/api.h"
#include "service/reply_stream.h"

namespace rirederud::service {

struct Header {
  std::string name;
  std::string value;
};

// A body held whole in memory (JSON records).
struct StringBody {
  std::string content_type;
  std::string bytes;
};

// A body produced piece by piece, so that a large upload is never copied whole.
// The length must be exact: it is sent as Content-Length.
struct StreamingBody {
  std::string content_type;
  std::uint64_t length = 0;
  // Fills at most `capacity` bytes of `buffer`; gives the count written, 0 at
  // the end, or an error that aborts the exchange.
  std::function<Result<std::size_t>(char* buffer, std::size_t capacity)> read;
  // Goes back to the first byte; called before the body is sent again after a
  // 307 or 308 redirect.
  std::function<Status()> rewind;
};

using RequestBody = std::variant<std::monostate, StringBody, StreamingBody>;

// Called while a body is being sent with the bytes sent so far and the total.
using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

struct Request {
  std::string method = "GET";  // "GET", "POST", "DELETE"...
  std::string url;
  // Extra headers; the content type of the body is added from the body itself.
  std::vector<Header> headers;
  RequestBody body;
  UploadProgress on_upload_progress;
};

struct Response {
  long status = 0;
  // The headers of the final reply of the redirect chain, in arrival order.
  std::vector<Header> headers;
  std::string content_type;
  // Already inflated when the service compressed it, and converted to UTF-8
  // when the Content-Type names another charset.
  std::string body;

  // The first header of that name, compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientSettings {
  std::chrono::milliseconds exchange_limit{std::chrono::minutes(2)};
  std::chrono::milliseconds connect_limit{std::chrono::seconds(10)};
  // Requests in one chain: the first and the redirects after it.
  int max_requests_per_chain = 10;
  // Headers that carry credentials: sent only while a redirect chain stays at
  // the origin of its first request.
  std::vector<std::string> credential_headers{std::string(api::key_header)};
  // Largest reply body kept, counted after decompression: far more than any
  // real listing, and small enough that a hostile reply cannot exhaust memory.
  std::size_t max_reply_bytes = 64 * 1024 * 1024;
};

// The connections and cookies of one client; the HTTP module (libcurl) makes
// them.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  virtual Result<Response> send(const Request& request) = 0;
  // The reply's head once it has arrived, its body left to read from the
  // stream: for bodies too large to hold. The body must be a StringBody or
  // none. Redirects are followed only when no credential header is sent. Time
  // limits: the connect limit, then the exchange limit until the head arrives
  // and again for any pause in the body. One stream at a time; it must be gone
  // before the next call.
  virtual Result<std::unique_ptr<ReplyStream>> open_stream(const Request& request) = 0;
};

// The parts of an absolute address, as the HTTP client reads it; all empty
// when the text is not an address.
struct AddressParts {
  std::string scheme;
  std::string host;
  std::string query;
  std::string fragment;
};

// The functions the HTTP module provides to the program.
struct HttpModule {
  std::unique_ptr<HttpConnection> (*open)(const Environment& environment, const HttpClientSettings& settings,
                                          const TrustedCertificates& trusted);
  AddressParts (*split_address)(const std::string& address);
};

// An HTTP(S) client for a series of calls. It keeps its connections and the
// cookies the service sets for its own lifetime; nothing is shared between
// clients. Redirects are followed here rather than by libcurl so that the
// credential headers never leave their origin and the method rules of each redirect
// status hold. Proxies come from the environment given at construction
// (HTTPS_PROXY, HTTP_PROXY and NO_PROXY, either letter case), and so do the
// certificate authorities (SSL_CERT_FILE, SSL_CERT_DIR, CURL_CA_BUNDLE); a
// named one that cannot be read fails every call with that cause. No call is
// ever retried.
class HttpClient {
 public:
  explicit HttpClient(const Environment& environment, HttpClientSettings settings = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The reply to the request, following redirects; or an error whose text is
  // `Get "<address>": <cause>` (the method capitalised as a word).
  Result<Response> send(const Request& request);

 private:
  // Empty when the HTTP module could not be loaded; then `unavailable_` says why.
  std::unique_ptr<HttpConnection> connection_;
  Error unavailable_;
};

// "Get", "Post", "Delete": the method as it starts an error text.
inline std::string method_as_word(std::string_view method) {
  std::string word(method);
  for (std::size_t i = 0; i < word.size(); ++i) {
    auto c = static_cast<unsigned char>(word[i]);
    word[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return word;
}

// The address split by the same reader the client uses, so that a check made
// on the parts holds for the exchange; the error says why the HTTP module
// cannot be used.
Result<AddressParts> split_address(const std::string& address);

// Percent-encodes one path segment: letters, digits and "-._~" pass unchanged.
std::string encode_path_segment(std::string_view segment);

// Encodes form values ("a b&c" becomes "a+b%26c"), joined in the order of
// their names.
std::string encode_query(std::vector<std::pair<std::string, std::string>> parameters);

}  // namespace rirederud::service
