#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rirederud::testing {

// An HTTP CONNECT proxy on 127.0.0.1 (support/connect_proxy.py, run by
// python3) that tunnels every CONNECT to 127.0.0.1:`upstream_port`, whatever
// host it names, or refuses every one with 403.
class ConnectProxy {
 public:
  enum class Mode { tunnel, refuse };

  // Why the proxy cannot run here (python3 missing), or empty.
  static std::string unavailable_reason();

  ConnectProxy(int upstream_port, Mode mode = Mode::tunnel);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // http://127.0.0.1:<port>
  std::string url() const;
  // The request lines it received, in order ("CONNECT host:port HTTP/1.1").
  std::vector<std::string> requests() const;

 private:
  void stop();

  TempDir directory_;
  pid_t process_ = -1;
  int port_ = 0;
};

}  // namespace rirederud::testing
