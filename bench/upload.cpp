// Uploads a 100 MB archive to a loopback sink with `rirederud-test deploy` and
// with `curl -F`, alternating, and prints the median time and the peak memory
// of each. The sink listens on the port the test build of the program talks to
// (read from this build's CMakeCache.txt).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 100 × 1024 × 1024 = 104,857,600 bytes; the report divides it by 2^20 and prints 100 MiB.
constexpr std::size_t archive_size = 100u * 1024 * 1024;
constexpr int rounds = 5;

// Finds the first cache line that starts with the key (rfind at position 0 is a prefix test) and
// parses the rest as the port. A missing cache file or an absent key yields 0, which main takes to
// mean there is no test build. A value that is not numeric makes std::stoi throw.
int test_port() {
  std::ifstream cache(fs::path(RIREDERUD_BINARY_DIR) / "CMakeCache.txt");
  std::string line;
  const std::string key = "RIREDERUD_TEST_PORT:STRING=";
  while (std::getline(cache, line)) {
    if (line.rfind(key, 0) == 0) return std::stoi(line.substr(key.size()));
  }
  return 0;
}

// Reads each request to its end and answers with an empty deployment.
class Sink {
 public:
  // Listens on the loopback address only. If bind or listen fails, for example because the port is
  // taken, the whole process exits. The serving thread starts last, so serve always sees a bound
  // listener.
  explicit Sink(int port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
      std::perror("sink");
      std::exit(1);
    }
    thread_ = std::thread([this] { serve(); });
  }
  // After stopping_ is set, serve notices it within one 50 ms poll timeout, unless a request is in
  // progress. Only then is the listener closed, so the thread never polls a closed descriptor.
  ~Sink() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::uint64_t last_body_size() const { return last_body_size_; }

 private:
  // Handles one connection at a time. It reads the head up to the blank line, takes Content-Length
  // from a lowercased copy, counts the body bytes while discarding them, and then answers and
  // closes.
  void serve() {
    std::vector<char> buffer(1 << 20);
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The 50 ms timeout lets the loop check stopping_ regularly while no client connects.
      if (::poll(&waiting, 1, 50) <= 0) continue;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string head;
      std::size_t head_end;
      std::uint64_t body_seen = 0;
      // A recv can return body bytes after the blank line as well; those stay in head past
      // head_end.
      while ((head_end = head.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        head.append(buffer.data(), static_cast<std::size_t>(got));
      }
      if (head_end == std::string::npos) {
        ::close(connection);
        continue;
      }
      std::string lower = head.substr(0, head_end);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      auto length_at = lower.find("content-length:");
      // The offset 15 is the length of "content-length:", and stoull skips the spaces that follow.
      // Without the header the length is 0, so no body is read.
      std::uint64_t length = length_at == std::string::npos ? 0 : std::stoull(lower.substr(length_at + 15));
      // A client that sent this header may hold back the body until the interim reply arrives.
      if (lower.find("expect: 100-continue") != std::string::npos) {
        std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        ::send(connection, go_on.data(), go_on.size(), MSG_NOSIGNAL);
      }
      // Counts the body bytes already read with the head. For example, a 300-byte head whose blank
      // line ends at offset 200 (head_end 196 + 4) gives 100 body bytes.
      body_seen = head.size() - head_end - 4;
      while (body_seen < length) {
        ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        body_seen += static_cast<std::uint64_t>(got);
      }
      last_body_size_ = body_seen;
      std::string body = R"({"function_id":"f","new":true,"deployedDetails":[]})";
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(connection);
    }
  }

  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> last_body_size_{0};
  std::thread thread_;
};

// peak_kib comes from ru_maxrss, which Linux reports in KiB. status stays -1 when the child did
// not exit normally, for example when a signal killed it.
struct Measurement {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// Forks, then in the child changes to directory, points HOME at home, sends stdout to /dev/null
// and execs the command through PATH. The child exits 126 if chdir fails and 127 if exec fails.
// The parent's wait4 collects this child's resource usage. The measured time includes fork and
// exec.
Measurement run(const std::vector<std::string>& command, const fs::path& home, const fs::path& directory) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) std::_Exit(126);
    ::setenv("HOME", home.c_str(), 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  Measurement measured;
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.peak_kib = usage.ru_maxrss;
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return measured;
}

// Takes the values by copy so the caller's order is kept. With 5 rounds it returns the element at
// sorted index 2; with an even count it picks the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  int port = test_port();
  fs::path program = fs::path(RIREDERUD_BINARY_DIR) / "rirederud-test";
  if (port == 0 || !fs::exists(program)) {
    std::cerr << "needs a build with tests enabled (rirederud-test and RIREDERUD_TEST_PORT)\n";
    return 1;
  }
  // mkdtemp rewrites the XXXXXX in the string's own buffer, which pattern.data() makes writable.
  std::string pattern = (fs::temp_directory_path() / "rirederud-bench-upload-XXXXXX").string();
  fs::path temp = ::mkdtemp(pattern.data());
  // The temporary directory is both HOME and the working directory for every run, so the program
  // finds this settings file there.
  std::ofstream(temp / ".rirederud") << "apikey: bench\nenv: rirederud\n";
  {
    // The fixed seed makes every archive identical, and random bytes keep it from compressing. The
    // scope closes the stream, so the file is flushed before the sink starts.
    std::ofstream archive(temp / "bench.zip", std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 16);
    archive.write("PK\x03\x04", 4);
    // Each block is 65,536 words × 8 = 524,288 bytes. Because written starts at 4, the last of the
    // 200 writes is trimmed to 104,857,600 − (4 + 199 × 524,288) = 524,284 bytes, making the file
    // exactly archive_size.
    for (std::size_t written = 4; written < archive_size; written += block.size() * 8) {
      for (auto& word : block) word = random();
      archive.write(reinterpret_cast<const char*>(block.data()),
                    static_cast<std::streamsize>(std::min(block.size() * 8, archive_size - written)));
    }
  }

  Sink sink(port);
  const std::string address = "http://localhost:" + std::to_string(port) + "/core-service/v1/upload";
  std::vector<double> ours, curls;
  long our_peak = 0, curl_peak = 0;
  // The two clients alternate within each round, so slow drift on the machine affects both alike.
  for (int round = 0; round < rounds; ++round) {
    auto mine = run({program.string(), "deploy", "-z", "bench.zip"}, temp, temp);
    auto theirs = run({"curl", "-s", "-o", "/dev/null", "-F", "file=@bench.zip", address}, temp, temp);
    if (mine.status != 0 || theirs.status != 0) {
      std::cerr << "a run failed: rirederud " << mine.status << ", curl " << theirs.status << "\n";
      return 1;
    }
    ours.push_back(mine.seconds);
    curls.push_back(theirs.seconds);
    // Peak memory is the maximum over all rounds, while time is the median.
    our_peak = std::max(our_peak, mine.peak_kib);
    curl_peak = std::max(curl_peak, theirs.peak_kib);
  }
  std::printf("upload of %zu MiB to loopback, median of %d runs\n", archive_size >> 20, rounds);
  std::printf("  rirederud deploy: %.3f s, peak memory %.1f MiB\n", median(ours), our_peak / 1024.0);
  std::printf("  curl -F:          %.3f s, peak memory %.1f MiB\n", median(curls), curl_peak / 1024.0);
  std::printf("  time ratio rirederud/curl: %.2f\n", median(ours) / median(curls));
  fs::remove_all(temp);
  return 0;
}
