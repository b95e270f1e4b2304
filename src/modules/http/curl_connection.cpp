// The HTTP module: the program's HTTP client on libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <new>

#include "capability/module_entry.h"
#include "capability/module_settings.h"
#include "core/ascii_text.h"
#include "core/trusted_certificates.h"
#include "core/version.h"
#include "modules/http/charset.h"
#include "modules/http/curl_network.h"
#include "modules/http/curl_reply_stream.h"
#include "service/http_client.h"

namespace rirederud::service {
namespace {

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Why a callback stopped the exchange. Kept as a plain value: the callbacks
// run inside libcurl's C frames, which no exception may cross, and building
// an error text there could itself run out of memory.
enum class CallbackFault { none, reply_too_large, out_of_memory, failed };

// What the libcurl callbacks of one exchange write into.
struct Exchange {
  CURL* easy = nullptr;
  std::size_t max_reply_bytes = 0;
  // Header bytes count against the same bound as the body.
  std::size_t header_bytes = 0;
  Response response;
  const StreamingBody* streaming = nullptr;
  const UploadProgress* progress = nullptr;
  std::optional<Error> body_error;
  CallbackFault fault = CallbackFault::none;
};

CallbackFault fault_of_current_exception() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return CallbackFault::out_of_memory;
  } catch (...) {
    return CallbackFault::failed;
  }
}

Error reply_too_large(std::size_t max_reply_bytes) {
  return make_error("the reply is larger than " + std::to_string(max_reply_bytes / (1024 * 1024)) + " MiB");
}

Error callback_error(const Exchange& exchange) {
  switch (exchange.fault) {
    case CallbackFault::reply_too_large:
      return reply_too_large(exchange.max_reply_bytes);
    case CallbackFault::out_of_memory:
      return make_error("out of memory while reading the reply");
    default:
      return make_error("the exchange failed inside the HTTP client");
  }
}

size_t collect_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string& body = exchange->response.body;
  if (length > exchange->max_reply_bytes - body.size()) {
    exchange->fault = CallbackFault::reply_too_large;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    // Room for a body of announced length is made at once, so that a large
    // reply is not copied while it grows; a compressed body only hints.
    if (body.empty()) {
      curl_off_t announced = -1;
      curl_easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > 0) {
        body.reserve(std::min(static_cast<std::size_t>(announced), exchange->max_reply_bytes));
      }
    }
    body.append(data, length);
  } catch (...) {
    exchange->fault = fault_of_current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (length > exchange->max_reply_bytes - exchange->header_bytes) {
    exchange->fault = CallbackFault::reply_too_large;
    return CURL_WRITEFUNC_ERROR;
  }
  exchange->header_bytes += length;
  std::string_view line(data, length);
  // A status line starts a new reply (an interim 100 Continue, for instance).
  if (line.starts_with("HTTP/")) {
    exchange->response.headers.clear();
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  auto trim = [](std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
  };
  try {
    exchange->response.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  } catch (...) {
    exchange->fault = fault_of_current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

size_t supply_body(char* buffer, size_t size, size_t count, void* user) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    auto read = exchange->streaming->read(buffer, size * count);
    if (!read) {
      exchange->body_error = read.error();
      return CURL_READFUNC_ABORT;
    }
    return std::min(*read, size * count);
  } catch (...) {
    exchange->fault = fault_of_current_exception();
    return CURL_READFUNC_ABORT;
  }
}

int report_progress(void* user, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    if (exchange->progress != nullptr && *exchange->progress && total > 0) {
      (*exchange->progress)(static_cast<std::uint64_t>(sent), static_cast<std::uint64_t>(total));
    }
  } catch (...) {
    exchange->fault = fault_of_current_exception();
    return 1;
  }
  return 0;
}

// The request the client sends next in a redirect chain.
struct Hop {
  std::string method;
  std::string url;
  bool with_body = true;
  bool with_credentials = true;
};

// Replies are read as UTF-8 everywhere; one in another declared charset is
// converted once here.
Status into_utf8(Response& response, std::size_t max_reply_bytes) {
  std::string charset = declared_charset(response.content_type);
  if (is_utf8_charset(charset)) return {};
  auto converted = convert_to_utf8(response.body, charset);
  if (!converted) return converted.error();
  if (converted->size() > max_reply_bytes) return reply_too_large(max_reply_bytes);
  response.body = std::move(*converted);
  return {};
}

class CurlConnection : public HttpConnection {
 public:
  CurlConnection(const Environment& environment, const HttpClientSettings& settings,
                 const TrustedCertificates& trusted)
      : environment(environment), settings(settings), trusted(trusted) {
    initialise_curl_once();
    easy = curl_easy_init();
  }
  ~CurlConnection() override {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (stream_multi != nullptr) curl_multi_cleanup(stream_multi);
  }
  CurlConnection(const CurlConnection&) = delete;
  CurlConnection& operator=(const CurlConnection&) = delete;

  Result<Response> send(const Request& request) override;
  Result<std::unique_ptr<ReplyStream>> open_stream(const Request& request) override;

 private:
  bool is_credential(std::string_view header_name) const {
    return std::any_of(settings.credential_headers.begin(), settings.credential_headers.end(),
                       [&](const std::string& name) { return equal_ignoring_ascii_case(name, header_name); });
  }
  Result<Exchange> perform(const Request& request, const Hop& hop, std::chrono::milliseconds time_left);

  Environment environment;
  HttpClientSettings settings;
  TrustedCertificates trusted;
  CURL* easy = nullptr;
  // Made on the first stream; its connection cache serves all the streams.
  CURLM* stream_multi = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  bool cookie_engine_started = false;
  const std::string user_agent = "rirederud/" + std::string(version);
};

Result<Exchange> CurlConnection::perform(const Request& request, const Hop& hop,
                                         std::chrono::milliseconds time_left) {
  ParsedUrl parsed;
  if (!parsed.parse(hop.url)) return make_error("invalid address");
  Origin origin = parsed.origin();
  if (origin.scheme != "http" && origin.scheme != "https") {
    return make_error("unsupported protocol scheme \"" + origin.scheme + "\"");
  }

  // Reset keeps the connection pool and the cookie jar, which is what lets a
  // client used for several calls reuse both.
  curl_easy_reset(easy);
  error_text[0] = '\0';
  Exchange exchange;
  exchange.easy = easy;
  exchange.max_reply_bytes = settings.max_reply_bytes;
  HeaderList headers;
  headers.add("Expect:");
  for (const auto& header : request.headers) {
    if (!hop.with_credentials && is_credential(header.name)) continue;
    if (!hop.with_body && equal_ignoring_ascii_case(header.name, "content-type")) continue;
    // "Name;" is libcurl's way to send a header with an empty value.
    headers.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }

  RequiredOptions required(easy);
  required.set(CURLOPT_URL, hop.url.c_str());
  required.set(CURLOPT_FOLLOWLOCATION, 0L);
  required.set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, time_left.count())));
  required.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_reply_bytes));
  set_network_options(required, easy, origin, environment, settings, trusted);
  if (Status set_up = required.outcome(); !set_up) return set_up.error();
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Once starts the in-memory jar, which outlives the resets. An empty cookie
  // line starts it without a cookie; the usual empty file name would stay in
  // a list of file names that libcurl's reset drops without freeing.
  if (!cookie_engine_started) {
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "Set-Cookie:");
    cookie_engine_started = true;
  }

  std::string method = hop.method;
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (hop.with_body) {
    if (const auto* text = std::get_if<StringBody>(&request.body)) {
      if (!text->content_type.empty()) headers.add("Content-Type: " + text->content_type);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, text->bytes.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text->bytes.size()));
    } else if (const auto* stream = std::get_if<StreamingBody>(&request.body)) {
      if (!stream->content_type.empty()) headers.add("Content-Type: " + stream->content_type);
      exchange.streaming = stream;
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, supply_body);
      curl_easy_setopt(easy, CURLOPT_READDATA, &exchange);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(stream->length));
    }
    // CURLOPT_POST and POSTFIELDS switch the method to POST; say it again.
    if (method != "GET" && method != "HEAD") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  exchange.progress = &request.on_upload_progress;
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, report_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);

  CURLcode code = curl_easy_perform(easy);
  // Nothing of the request may point into this frame once it returns.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  if (exchange.body_error) return with_context("reading the request body", *exchange.body_error);
  if (exchange.fault != CallbackFault::none) return callback_error(exchange);
  if (code == CURLE_FILESIZE_EXCEEDED) {
    exchange.fault = CallbackFault::reply_too_large;
    return callback_error(exchange);
  }
  if (code != CURLE_OK) {
    std::string cause = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    Error failed =
        make_error(code == CURLE_OPERATION_TIMEDOUT ? "time limit exceeded (" + cause + ")" : cause);
    // libcurl's words do not say which authorities were asked, nor that one
    // variable silently won over another.
    if (is_trust_failure(code)) {
      failed.detail = plain_failure(easy, code, cause, origin, proxy_for(environment, origin), trusted);
    }
    return failed;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  exchange.response.status = status;
  if (const char* type = nullptr; curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
    exchange.response.content_type = type;
  }
  return exchange;
}

Result<Response> CurlConnection::send(const Request& request) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + settings.exchange_limit;
  const std::string word = method_as_word(request.method);
  auto failure = [&](const std::string& address, const Error& cause) {
    return Error{word + " \"" + address + "\": " + cause.message, cause.detail};
  };
  if (easy == nullptr) return failure(request.url, make_error("cannot start the HTTP client"));

  ParsedUrl first;
  if (!first.parse(request.url)) return failure(request.url, make_error("invalid address"));
  const Origin first_origin = first.origin();

  Hop hop{request.method, request.url};
  // Once a chain has been on https, it does not go on in plain text to
  // another machine, where anyone on the way could read or change the answer.
  bool been_secure = first_origin.scheme == "https";
  for (int requests = 1;; ++requests) {
    auto time_left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (time_left.count() <= 0) return failure(hop.url, make_error("time limit exceeded"));
    if (hop.with_body && requests > 1) {
      if (const auto* stream = std::get_if<StreamingBody>(&request.body); stream && stream->rewind) {
        if (auto rewound = stream->rewind(); !rewound) return failure(hop.url, rewound.error());
      }
    }
    auto exchange = perform(request, hop, time_left);
    if (!exchange) return failure(hop.url, exchange.error());
    Response& response = exchange->response;

    const long status = response.status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (!redirect || location == nullptr) {
      if (auto converted = into_utf8(response, settings.max_reply_bytes); !converted) {
        return failure(hop.url, converted.error());
      }
      return std::move(response);
    }
    if (requests >= settings.max_requests_per_chain) {
      return failure(hop.url, make_error("stopped after " + std::to_string(requests) + " redirects"));
    }

    Hop next{hop.method, location, hop.with_body, hop.with_credentials};
    if (status == 301 || status == 302 || status == 303) {
      // The body is dropped; a POST (and anything after a 303) turns into a GET.
      next.with_body = false;
      if ((status != 303 && hop.method == "POST") || (status == 303 && hop.method != "HEAD"))
        next.method = "GET";
    } else if (const auto* stream = std::get_if<StreamingBody>(&request.body); stream && !stream->rewind) {
      return failure(hop.url, make_error("cannot resend the request body after a redirect"));
    }
    ParsedUrl target;
    if (!target.parse(next.url)) return failure(hop.url, make_error("invalid redirect address"));
    const Origin next_origin = target.origin();
    if (been_secure && next_origin.scheme == "http" && !is_loopback_host(next_origin.host)) {
      return failure(hop.url, make_error("refused a redirect from https to plain http at " + next.url));
    }
    been_secure = been_secure || next_origin.scheme == "https";
    // Once the chain has left the first origin the credentials stay off, even
    // if a later hop comes back.
    next.with_credentials = hop.with_credentials && next_origin == first_origin;
    hop = std::move(next);
  }
}

Result<std::unique_ptr<ReplyStream>> CurlConnection::open_stream(const Request& request) {
  if (stream_multi == nullptr) stream_multi = curl_multi_init();
  if (stream_multi == nullptr) return make_error("cannot start the HTTP client");
  return open_reply_stream({stream_multi, environment, settings, trusted, user_agent}, request);
}

AddressParts split_with_curl(const std::string& address) {
  ParsedUrl parsed;
  if (!parsed.parse(address)) return {};
  return {parsed.part(CURLUPART_SCHEME), parsed.part(CURLUPART_HOST), parsed.part(CURLUPART_QUERY),
          parsed.part(CURLUPART_FRAGMENT)};
}

std::unique_ptr<HttpConnection> open_connection(const Environment& environment,
                                                const HttpClientSettings& settings,
                                                const TrustedCertificates& trusted) {
  return std::make_unique<CurlConnection>(environment, settings, trusted);
}

}  // namespace
}  // namespace rirederud::service

RIREDERUD_MODULE_ENTRY(rirederud_http_module) {
  static constexpr rirederud::service::HttpModule functions{&rirederud::service::open_connection,
                                                            &rirederud::service::split_with_curl};
  static constexpr rirederud::capability::ModuleEntry entry{rirederud::capability::interface_stamp,
                                                            &functions};
  return &entry;
}
