// The loopback service a benchmark talks to, run in a child process so that
// its memory and CPU time do not count against the client measured.
#pragma once

#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

// A path the service answers GET on, with the JSON reply made in the child.
struct Route {
  std::string path;
  std::function<std::string()> reply;
};

// A user listing of `rows` users.
inline std::string users_reply(int rows) {
  std::string body = R"({"entities":[)";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) body += ',';
    body +=
        R"({"name":"user-)" + std::to_string(i) + R"(","email":"user-)" + std::to_string(i) +
        R"(@example.test","createdAt":"2024-03-05T14:03:09.250Z","updatedAt":"2024-03-06T10:00:00+01:00"})";
  }
  return body + "]}";
}

class LoopbackService {
 public:
  // Listens on 127.0.0.1 at `port`, or at a free port when it is 0, and on
  // ::1 at the same port where it can, since "localhost" may resolve to
  // either. Returns once the service listens; port() is 0 when it could not.
  LoopbackService(std::vector<Route> routes, int port = 0) {
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      serve(routes, port, ready[1]);
    }
    close(ready[1]);
    if (child_ < 0 || read(ready[0], &port_, sizeof port_) != sizeof port_ || port_ < 0) port_ = 0;
    close(ready[0]);
  }
  ~LoopbackService() {
    if (child_ <= 0) return;
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
  }
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  int port() const { return port_; }

 private:
  [[noreturn]] static void serve(const std::vector<Route>& routes, int port, int ready) {
    std::vector<std::pair<std::string, std::string>> replies;
    for (const auto& route : routes) replies.emplace_back(route.path, route.reply());
    auto answer = [&](httplib::Server& server) {
      for (const auto& [path, body] : replies) {
        server.Get(path, [&body](const httplib::Request&, httplib::Response& res) {
          res.set_content(body, "application/json");
        });
      }
    };
    httplib::Server v4;
    httplib::Server v6;
    answer(v4);
    answer(v6);
    int bound =
        port == 0 ? v4.bind_to_any_port("127.0.0.1") : (v4.bind_to_port("127.0.0.1", port) ? port : 0);
    const bool has_v6 = bound > 0 && v6.bind_to_port("::1", bound);
    if (write(ready, &bound, sizeof bound) != sizeof bound || bound <= 0) _exit(1);
    close(ready);
    std::thread v6_thread;
    if (has_v6) v6_thread = std::thread([&] { v6.listen_after_bind(); });
    v4.listen_after_bind();
    _exit(0);
  }

  pid_t child_ = -1;
  int port_ = 0;
};

}  // namespace bench
