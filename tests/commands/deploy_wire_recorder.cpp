/*
 * Serves HTTP on a loopback port from a background thread and records each request exactly as
 * received. serve accepts one connection at a time and hands it to handle. handle reads the head
 * and then the body by its Content-Length, stores the request under the mutex, asks the script for
 * a reply and writes it with Connection: close. requests() copies the list under the same mutex,
 * and the destructor stops the loop and joins the thread.
 */
#include "deploy_wire_recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace rirederud::testing {

namespace {

using rirederud::testing::RecordedRequest;
using rirederud::testing::ScriptedReply;

// send may write fewer bytes than asked, so this loops until every byte is out. MSG_NOSIGNAL keeps
// a closed peer from raising SIGPIPE. Returns false on an error or a zero-byte write.
bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

// Splits the request line at its first two spaces and the target at '?': "GET /a?b=1 HTTP/1.1"
// gives method GET, path /a and query b=1. Each later line is split at its first colon, with
// leading spaces trimmed from the value. Lines without a colon are skipped.
RecordedRequest parse_head(const std::string& head) {
  RecordedRequest request;
  size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  size_t first_space = request_line.find(' ');
  size_t second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  std::string target = request_line.substr(first_space + 1, second_space - first_space - 1);
  size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  size_t start = line_end + 2;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t value_start = line.find_first_not_of(' ', colon + 1);
      request.headers.emplace_back(line.substr(0, colon),
                                   value_start == std::string::npos ? "" : line.substr(value_start));
    }
    // On the last line end is head.size(), so start moves past the end and the loop stops.
    start = end + 2;
  }
  return request;
}

}  // namespace

WireRecorder::WireRecorder(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays zero, so bind lets the kernel pick a free port, which getsockname reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("wire recorder cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

WireRecorder::~WireRecorder() {
  stopping_ = true;
  // Joining before closing the listener means serve never polls a closed descriptor.
  thread_.join();
  ::close(listener_);
}

std::vector<RecordedRequest> WireRecorder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void WireRecorder::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 20 ms timeout bounds how long the loop takes to see stopping_ once the destructor sets
    // it.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    handle(connection);
    ::close(connection);
  }
}

void WireRecorder::handle(int connection) {
  std::string received;
  char buffer[1 << 16];
  size_t head_end;
  // Reads until the blank line that ends the head. If the peer closes first, nothing is recorded.
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<size_t>(got));
  }
  RecordedRequest request = parse_head(received.substr(0, head_end));
  // Without Content-Length the body is only what arrived together with the head.
  size_t body_length = std::stoull(request.header("Content-Length").value_or("0"));
  request.body = received.substr(head_end + 4);
  while (request.body.size() < body_length) {
    ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.body.append(buffer, static_cast<size_t>(got));
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  ScriptedReply reply = script_(request);
  // The reason phrase is fixed, Content-Length is the size of the scripted body, and the script's
  // own headers follow the fixed ones.
  std::string response =
      "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\nContent-Type: " + reply.content_type +
      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
  send_all(connection, response + "\r\n" + reply.body);
}

}  // namespace rirederud::testing
