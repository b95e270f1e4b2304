#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "core/context.h"
#include "core/result.h"
#include "core/trusted_certificates.h"
#include "service/http_client.h"

namespace rirederud::service {

// What a stream is made from: the client's network settings, and the multi
// handle whose connection cache its streams share, so that the requests of a
// clone reuse one connection.
struct StreamSetup {
  CURLM* multi = nullptr;
  const Environment& environment;
  const HttpClientSettings& settings;
  const TrustedCertificates& trusted;
  const std::string& user_agent;
};

// Starts `request` on a handle of its own and waits for the reply's head.
// The error is the cause alone, in plain words that name the host.
Result<std::unique_ptr<ReplyStream>> open_reply_stream(const StreamSetup& setup, const Request& request);

}  // namespace rirederud::service
