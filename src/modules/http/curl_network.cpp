/*
 * Works out the network settings every libcurl exchange shares and turns a failed transfer into
 * plain words. proxy_for and no_proxy_list read the proxy variables from the environment, with the
 * upper-case name first and the lower-case one as the fallback. set_network_options sets the
 * safety options through RequiredOptions, whose first refusal stops the exchange, and sets the
 * remaining options directly. plain_failure reads the proxy's CONNECT status from the finished
 * handle, then picks a message by libcurl's code, using libcurl's detail text to tell whether a
 * failed connection was to the proxy.
 */
#include "modules/http/curl_network.h"

namespace rirederud::service {

bool is_loopback_host(const std::string& host) {
  // Plain text comparisons on the host as given; ParsedUrl::origin has already lowercased it, and
  // IPv6 loopback is accepted with or without brackets.
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") || host == "[::1]" ||
         host == "::1";
}

std::string proxy_for(const Environment& environment, const Origin& origin) {
  // The empty text set as CURLOPT_PROXY makes libcurl connect directly even when a proxy variable
  // is set.
  if (is_loopback_host(origin.host)) return {};
  // An empty upper-case value counts as unset: with HTTPS_PROXY="" and https_proxy set, the
  // lower-case value is used.
  auto first_set = [&](const char* upper, const char* lower) {
    std::string value = environment.value_or_empty(upper);
    return value.empty() ? environment.value_or_empty(lower) : value;
  };
  if (origin.scheme == "https") return first_set("HTTPS_PROXY", "https_proxy");
  if (origin.scheme == "http") return first_set("HTTP_PROXY", "http_proxy");
  // Any other scheme gets no proxy.
  return {};
}

std::string no_proxy_list(const Environment& environment) {
  std::string value = environment.value_or_empty("NO_PROXY");
  return value.empty() ? environment.value_or_empty("no_proxy") : value;
}

void set_network_options(RequiredOptions& required, CURL* easy, const Origin& origin,
                         const Environment& environment, const HttpClientSettings& settings,
                         const TrustedCertificates& trusted) {
  // Keeps libcurl from using signals for its timeouts.
  required.set(CURLOPT_NOSIGNAL, 1L);
  required.set(CURLOPT_PROTOCOLS_STR, "http,https");
  // Peer verification plus host name matching (2) make the certificate checks strict.
  required.set(CURLOPT_SSL_VERIFYPEER, 1L);
  required.set(CURLOPT_SSL_VERIFYHOST, 2L);
  required.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_limit.count()));
  // The same authorities vouch for an https:// proxy, which is where a
  // TLS-inspecting network usually puts its own.
  if (const auto& file = trusted.file; !file.empty()) {
    required.set(CURLOPT_CAINFO, file.c_str());
    required.set(CURLOPT_PROXY_CAINFO, file.c_str());
  }
  if (const auto& directory = trusted.directory; !directory.empty()) {
    required.set(CURLOPT_CAPATH, directory.c_str());
    required.set(CURLOPT_PROXY_CAPATH, directory.c_str());
  }
  // Set without RequiredOptions, so a refusal here does not stop the exchange; HTTP/2 is offered
  // only over TLS.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 100L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 90L);
  // libcurl copies string options, so the temporary texts may end with this statement.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy_for(environment, origin).c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy_list(environment).c_str());
}

namespace {

// Case-insensitive substring test; an empty word never matches, so an empty proxy host never marks
// the proxy as tried.
bool mentions(const std::string& text, std::string_view word) {
  auto lower = [](std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return value;
  };
  return !word.empty() && lower(text).find(lower(std::string(word))) != std::string::npos;
}

std::string host_of(const std::string& address) {
  ParsedUrl parsed;
  if (!parsed.parse(address)) {
    ParsedUrl with_scheme;
    return with_scheme.parse("http://" + address) ? with_scheme.origin().host : address;
  }
  return parsed.origin().host;
}

}  // namespace

bool is_trust_failure(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
}

std::string plain_failure(CURL* easy, CURLcode code, const std::string& detail, const Origin& origin,
                          const std::string& proxy, const TrustedCertificates& trusted) {
  const std::string host = origin.host + ":" + origin.port;
  const std::string because = detail.empty() ? "" : " (" + detail + ")";
  long proxy_status = 0;
  // The status of the proxy's reply to CONNECT, 0 when there was none. It is checked before the
  // code, so a tunnel refused with 407 is reported as the proxy's refusal whatever code libcurl
  // gave.
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxy_status);
  if (!proxy.empty() && proxy_status >= 300) {
    return "the proxy " + proxy + " refused the connection to " + host + " with status " +
           std::to_string(proxy_status) + because;
  }
  // libcurl's detail names the host it failed to reach, so a detail mentioning the proxy's host
  // means the failed connection was to the proxy.
  const bool tried_proxy = !proxy.empty() && mentions(detail, host_of(proxy));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "cannot resolve the address of the proxy " + proxy + because;
    case CURLE_COULDNT_RESOLVE_HOST:
      return "cannot resolve the address of " + origin.host + because;
    case CURLE_COULDNT_CONNECT:
      if (tried_proxy) return "cannot connect to the proxy " + proxy + because;
      return "cannot connect to " + host + because;
    case CURLE_PEER_FAILED_VERIFICATION:
      return "the certificate of " + host + " is not trusted by " +
             trusted_certificates_description(trusted) +
             (trusted.named() ? "" : "; name the authority that signed it in SSL_CERT_FILE or SSL_CERT_DIR") +
             because;
    case CURLE_SSL_CACERT_BADFILE:
      return "cannot use " + trusted_certificates_description(trusted) + because;
    case CURLE_SSL_CONNECT_ERROR:
      // These phrases in libcurl's detail single out a TLS version mismatch among handshake
      // failures.
      if (mentions(detail, "protocol version") || mentions(detail, "unsupported protocol") ||
          mentions(detail, "no protocols available")) {
        return host + " and this program have no TLS version in common" + because;
      }
      return "the TLS handshake with " + host + " failed" + because;
    case CURLE_OPERATION_TIMEDOUT:
      return "time limit exceeded talking to " + host + because;
    case CURLE_PROXY:
      return "the proxy " + proxy + " failed the connection to " + host + because;
    default:
      // Names the proxy only when one was in use.
      return "the exchange with " + host + (proxy.empty() ? "" : " through the proxy " + proxy) + " failed" +
             because;
  }
}

}  // namespace rirederud::service
