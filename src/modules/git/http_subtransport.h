#pragma once

#include <git2.h>
#include <git2/sys/transport.h>

#include "core/result.h"
#include "service/http_client.h"

namespace rirederud::project::templates {

// While alive, libgit2 reaches http:// and https:// repositories through
// `connection`, the program's own HTTP client, instead of its built-in
// transport: the clone then has the same TLS versions, certificate
// authorities, proxies and time limits as every service call. Only fetching
// is offered. One may be alive at a time; it must not outlive `connection`.
class HttpTransportRegistration {
 public:
  explicit HttpTransportRegistration(service::HttpConnection& connection);
  ~HttpTransportRegistration();
  HttpTransportRegistration(const HttpTransportRegistration&) = delete;
  HttpTransportRegistration& operator=(const HttpTransportRegistration&) = delete;

  // Whether libgit2 took the transport; the error says why not.
  const Status& outcome() const { return outcome_; }

 private:
  // libgit2 keeps its address for as long as the transport is registered.
  git_smart_subtransport_definition definition_;
  Status outcome_;
  int registered_ = 0;
};

}  // namespace rirederud::project::templates
