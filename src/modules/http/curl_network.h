#pragma once

// What every exchange of the HTTP module shares: reading addresses, the
// network settings (proxies, certificate authorities, time limits), and the
// words a failed transfer is reported in.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core/context.h"
#include "core/result.h"
#include "core/trusted_certificates.h"
#include "service/http_client.h"

namespace rirederud::service {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;

  bool operator==(const Origin&) const = default;
};

class ParsedUrl {
 public:
  ParsedUrl() : handle_(curl_url()) {}
  ~ParsedUrl() { curl_url_cleanup(handle_); }
  ParsedUrl(const ParsedUrl&) = delete;
  ParsedUrl& operator=(const ParsedUrl&) = delete;

  bool parse(const std::string& address) {
    return handle_ != nullptr && curl_url_set(handle_, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
  }

  std::string part(CURLUPart which, unsigned int flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(handle_, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string copy(text);
    curl_free(text);
    return copy;
  }

  Origin origin() const {
    std::string scheme = part(CURLUPART_SCHEME);
    std::string host = part(CURLUPART_HOST);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return {scheme, host, part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  }

 private:
  CURLU* handle_;
};

class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  void add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// Sets the options the exchange's safety rests on. The first that libcurl
// refuses is kept: the exchange does not run without it.
class RequiredOptions {
 public:
  explicit RequiredOptions(CURL* easy) : easy_(easy) {}

  template <typename Value>
  void set(CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    if (refused_ == CURLE_OK) refused_ = code;
  }

  Status outcome() const {
    if (refused_ == CURLE_OK) return {};
    return make_error(std::string("cannot set up the exchange: ") + curl_easy_strerror(refused_));
  }

 private:
  CURL* easy_;
  CURLcode refused_ = CURLE_OK;
};

// localhost and its subdomains, 127.0.0.0/8 and [::1]: hosts that never leave
// the machine.
bool is_loopback_host(const std::string& host);

// The proxy for this address as the environment names it, or the empty text
// for a direct connection. Loopback addresses are always reached directly.
std::string proxy_for(const Environment& environment, const Origin& origin);
std::string no_proxy_list(const Environment& environment);

// Certificate checks, the named authorities (for a proxy too), the connect
// limit, proxies with their exceptions, connection reuse and the protocol
// versions: the same for every exchange, whatever it carries.
void set_network_options(RequiredOptions& required, CURL* easy, const Origin& origin,
                         const Environment& environment, const HttpClientSettings& settings,
                         const TrustedCertificates& trusted);

// A failed transfer in plain words that name the host (or the proxy) and the
// cause: a certificate that is not trusted (and by which authorities, named by
// which setting), a proxy that refused, no TLS version in common. `detail` is
// libcurl's own text, kept in parentheses.
std::string plain_failure(CURL* easy, CURLcode code, const std::string& detail, const Origin& origin,
                          const std::string& proxy, const TrustedCertificates& trusted);

// Whether the transfer failed on the certificate authorities: a certificate
// they do not vouch for, or a named set of them that cannot be used.
bool is_trust_failure(CURLcode code);

}  // namespace rirederud::service
