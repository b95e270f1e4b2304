/*
 * Starts the real development service as a child process on the test port and drives the program
 * against it end to end: storing the key, token checks, users, the library, deployments of bundled
 * templates, failed builds and cleanup of bad uploads. DevServiceProcess forks and execs the
 * service. It knows the service is ready when the service prints its port on standard output, and
 * it kills the service on stop or destruction. DevServiceContract starts that process for each
 * test, stores the key through the secret command in SetUp, and offers the run and project
 * helpers. The last tests read the service's log to check that no worker or function child
 * outlives it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "support/files.h"
#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

constexpr const char* kApiKey = "devservice-contract-key-7c2f";

// The development service as its own process on the test build's loopback
// port, stopped with SIGTERM like a user's Ctrl-C.
class DevServiceProcess {
 public:
  // The child's stdout goes into a pipe the parent reads to learn readiness. Its stderr goes to
  // the log file that later tests search.
  explicit DevServiceProcess(const std::filesystem::path& log_file) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const std::string program = std::string(RIREDERUD_BINARY_DIR) + "/rirederud-devservice";
    const std::string port = std::to_string(RIREDERUD_TEST_PORT);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(log, STDERR_FILENO);
      close(out[0]);
      // Ready on the first poll: the program's 30-second pause between polls
      // is not what these tests are about.
      // The key travels in the environment, never on the command line.
      setenv("RIREDERUD_DEVSERVICE_SEED_KEY", kApiKey, 1);
      execl(program.c_str(), program.c_str(), "--port", port.c_str(), "--ready-after", "1",
            static_cast<char*>(nullptr));
      // This line is reached only if execl fails. _exit ends the child without running the atexit
      // handlers or flushing the stdio buffers inherited from the parent.
      _exit(127);
    }
    close(out[1]);
    char buffer[32] = {};
    // This blocks until the service writes its first output or closes the pipe. For port P the
    // expected text is P followed by a newline; anything else, including an exit before writing,
    // leaves started_ false.
    ssize_t length = read(out[0], buffer, sizeof buffer - 1);
    close(out[0]);
    started_ = length > 0 && std::string(buffer, static_cast<std::size_t>(length)) == port + "\n";
  }
  ~DevServiceProcess() { stop(); }
  void stop(int signal = SIGTERM) {
    // pid_ is reset after the wait, so a second stop does nothing, including the destructor's call
    // after an explicit stop.
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    // Waiting reaps the child, so when stop returns the service has ended and its log is complete.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Copying is disabled because two copies would kill and wait on the same child.
  DevServiceProcess(const DevServiceProcess&) = delete;
  DevServiceProcess& operator=(const DevServiceProcess&) = delete;

  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

class DevServiceContract : public ::testing::Test, protected ProgramSandbox {
 protected:
  DevServiceContract() : ProgramSandbox(kApiKey) { remove_key_file(); }

  void SetUp() override {
    // Failing here skips the test body when the service never printed its port.
    ASSERT_TRUE(service_.started()) << "the development service did not start on port "
                                    << RIREDERUD_TEST_PORT;
    RunOptions secret;
    secret.on_pty = true;
    // The key is stored through the secret command, as a user would, so every later command reads
    // it from the key file the constructor removed.
    secret.pty_script = {{"secret key: ", std::string(kApiKey) + "\n", true}};
    auto stored = ProgramSandbox::run({"secret"}, secret);
    ASSERT_NE(stored.out.find("Secret Key written to file .rirederud"), std::string::npos) << stored.out;
  }

  RunResult run(std::vector<std::string> arguments) {
    RunOptions options;
    // NO_COLOR keeps the output plain so that the substring checks match.
    options.env.emplace("NO_COLOR", "1");
    // A deployment waits for its build; a cold Go build takes a while.
    options.timeout = std::chrono::minutes(2);
    auto result = ProgramSandbox::run(std::move(arguments), options);
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  // A project made from a bundled template under a new short name.
  std::filesystem::path project(const std::string& template_folder, const std::string& short_name) {
    // The folder is named after the short name, matching the archive name the upgrade test later
    // deploys.
    auto directory = work_.path() / short_name;
    std::filesystem::copy(std::filesystem::path(RIREDERUD_SOURCE_DIR) / "templates" / template_folder,
                          directory, std::filesystem::copy_options::recursive);
    const std::string spec =
        std::regex_replace(file_text(directory / "quelmspec.json"), std::regex(R"("shortname": "[^"]*")"),
                           "\"shortname\": \"" + short_name + "\"");
    write_file(directory / "quelmspec.json", spec);
    return directory;
  }

  TempDir logs_;
  // Members are built in declaration order, and this one is declared after logs_, so the log
  // directory exists before the service opens its log file in it.
  DevServiceProcess service_{logs_.path() / "service.log"};
};

TEST_F(DevServiceContract, TokenValidatesTheStoredKey) {
  auto result = run({"token"});
  // A token from this service begins with dev., and its expiry must be a UTC timestamp with
  // seconds and a trailing Z.
  EXPECT_NE(result.out.find("Token details:\n\nToken:\ndev."), std::string::npos) << result.out;
  EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(Expiry: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n)")))
      << result.out;

  // Overwriting the key file with an unknown key checks that the service rejects it.
  write_key_file("apikey: not-a-known-key-123\nenv: rirederud\n");
  EXPECT_NE(run({"token"}).out.find("\tAn error happened when attempting to get token!"), std::string::npos);
}

TEST_F(DevServiceContract, TheSeedKeyIsOnNoProcessCommandLine) {
  // Every /proc entry is read. Entries that are not processes have no cmdline, yield an empty
  // string and pass.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string command_line{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(command_line.find(kApiKey), std::string::npos) << entry.path();
  }
}

TEST(DevServiceCommandLine, AKeyOnTheCommandLineIsRefusedWithTheWayToGiveIt) {
  RunOptions options;
  options.arguments = {"--port", "0", "--seed-key", "devservice-contract-key-01"};
  auto result = run_program(std::filesystem::path(RIREDERUD_BINARY_DIR) / "rirederud-devservice", options);
  // The service refuses with exit code 2 and a message naming both the key file option and the
  // environment variable.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("--seed-key-file PATH"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("RIREDERUD_DEVSERVICE_SEED_KEY"), std::string::npos) << result.err;
}

TEST_F(DevServiceContract, UsersCreatedAreListed) {
  auto created = run({"user", "create", "-n", "Ada Lovelace", "-e", "ada@example.test"});
  // The generated password is 16 word characters. A second create with the same e-mail must fail
  // even under another name.
  EXPECT_TRUE(std::regex_search(created.out, std::regex("\tUser created, password set too: \\w{16}\n")))
      << created.out;
  auto again = run({"user", "create", "-n", "Ada", "-e", "ada@example.test"});
  EXPECT_NE(again.out.find("\tAn error happened when attempting to create a user!"), std::string::npos)
      << again.out;

  auto listed = run({"user", "list"});
  EXPECT_NE(listed.out.find("Ada Lovelace"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("ada@example.test"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("+0000 UTC"), std::string::npos) << listed.out;
}

TEST_F(DevServiceContract, LibraryListingAndDetailsWithReadme) {
  auto listing = run({"library"});
  // Done! marks the end of the listing.
  for (const char* item : {"image-resize", "text-sentiment", "pdf-to-text", "hello-world", "Done!"}) {
    EXPECT_NE(listing.out.find(item), std::string::npos) << item << "\n" << listing.out;
  }

  auto details = run({"library", "-d", "text-sentiment", "-r"});
  // -r adds the readme, whose title, Text Sentiment, is checked last.
  for (const char* line : {"Function Name: text-sentiment", "Version Count: 3", "Readme File: Found",
                           "ChangeLog File: found", "Input Schema: {", "Input JSON Example: {\"text\"",
                           "Output Schema: {", "Output JSON Example: {\"score\"", "Text Sentiment"}) {
    EXPECT_NE(details.out.find(line), std::string::npos) << line << "\n" << details.out;
  }
  auto files = run({"library", "-d", "image-resize"});
  for (const char* line :
       {"Input File Extensions: .png, .jpg, .jpeg", "Input File Required: true",
        "Output File Description: The resized image", "Query Param: width, Required: true"}) {
    EXPECT_NE(files.out.find(line), std::string::npos) << line << "\n" << files.out;
  }
  EXPECT_NE(run({"library", "-d", "no-such-item"}).out.find("Cannot find library item requested"),
            std::string::npos);
}

TEST_F(DevServiceContract, DeployedFunctionExistsAndAnUpgradeFollows) {
  auto directory = project("python-template", "contract-fn");
  // -d deploys the packed archive and -w waits for it, so one run covers packing, upload and
  // readiness.
  auto first = run({"zip", "-s", directory.string(), "-d", "-w"});
  EXPECT_NE(first.out.find("\tFunction is a new function, and is currently deploying."), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("\tAPI Endpoint: http://localhost:"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Operation is complete, function(s) is ready to be used!"), std::string::npos)
      << first.out;

  EXPECT_NE(run({"exists", "-n", "contract-fn"}).out.find("Function contract-fn exists: true"),
            std::string::npos);
  EXPECT_NE(run({"exists", "-n", "no such fn"}).out.find("Function no such fn exists: false"),
            std::string::npos);

  // Deploying the same function again must report an upgrade from version 1 to version 2.
  auto upgrade = run({"deploy", "-z", "contract-fn.zip", "-w"});
  EXPECT_NE(upgrade.out.find("\tFunction upgrading, current version is: 1, new version will be 2"),
            std::string::npos)
      << upgrade.out;
  EXPECT_NE(upgrade.out.find("Operation is complete, function(s) is ready to be used!"), std::string::npos)
      << upgrade.out;
}

bool installed(const std::string& program) {
  // This uses the shell's command -v; a zero exit status means the program is found on PATH.
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string endpoint_in(const std::string& output) {
  std::smatch endpoint;
  // Returns the first endpoint URL printed, or an empty string when none is printed.
  if (!std::regex_search(output, endpoint, std::regex("API Endpoint: (http://\\S+)"))) return "";
  return endpoint[1].str();
}

// Each bundled template, made into a project, packed, deployed and called
// where its toolchain is installed: the road a new user takes.
TEST_F(DevServiceContract, EachTemplateAnswersAtItsEndpointOnceDeployed) {
  struct Case {
    const char* template_folder;
    const char* toolchain;
    bool post_json;
  };
  // The node template is called with a JSON POST, and the others with a name query parameter.
  for (const auto& [template_folder, toolchain, post_json] :
       std::vector<Case>{{"python-template", "python3", false},
                         {"node-template", "node", true},
                         {"go-template", "go", false}}) {
    SCOPED_TRACE(template_folder);
    // A missing toolchain skips only that template, printing a gtest-style skip line instead of
    // failing the test.
    if (!installed(toolchain)) {
      std::cout << "[  SKIPPED ] " << template_folder << ": " << toolchain << " is not installed\n";
      continue;
    }
    // The names come out as e2e-python3, e2e-node and e2e-go.
    const std::string name = std::string("e2e-") + toolchain;
    auto directory = project(template_folder, name);
    auto deployed = run({"zip", "-s", directory.string(), "-d", "-w"});
    ASSERT_NE(deployed.out.find("Operation is complete, function(s) is ready to be used!"), std::string::npos)
        << deployed.out << deployed.err;
    std::string endpoint = endpoint_in(deployed.out);
    ASSERT_FALSE(endpoint.empty()) << deployed.out;
    // Only the path from /fn- onward is kept and sent to the service's loopback port, whatever
    // host the printed URL names.
    std::string path = endpoint.substr(endpoint.find("/fn-"));
    httplib::Client caller("127.0.0.1", RIREDERUD_TEST_PORT);
    auto reply = post_json ? caller.Post(path, R"({"name": "Ada"})", "application/json")
                           : caller.Get(path + "?name=Ada");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_NE(reply->body.find("\"message\""), std::string::npos) << reply->body;
    EXPECT_NE(reply->body.find("Hello, Ada!"), std::string::npos) << reply->body;
  }
}

TEST_F(DevServiceContract, ABrokenBuildStopsTheWaitAtOnceWithTheCompilersWords) {
  auto directory = project("python-template", "broken-build");
  std::ofstream(directory / "main.py", std::ios::trunc) << "def hello(request)\n    return 1\n";
  auto started = std::chrono::steady_clock::now();
  auto deployed = run({"zip", "-s", directory.string(), "-d", "-w"});
  // The wait must end as soon as the build fails, well inside the 30-second pause between polls.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25)) << "no 30-second pause";
  EXPECT_NE(deployed.out.find("\tError calling backend service to validate status\n"), std::string::npos)
      << deployed.out;
  // The absence of a poll counter line means the first status check ended the wait.
  EXPECT_EQ(deployed.out.find("Count 1/10"), std::string::npos) << deployed.out;
  EXPECT_NE(deployed.err.find(": the build failed: "), std::string::npos) << deployed.err;
  EXPECT_NE(deployed.err.find("SyntaxError"), std::string::npos) << deployed.err;
  // The compiler's error reaches standard error as a single line.
  EXPECT_EQ(std::count(deployed.err.begin(), deployed.err.end(), '\n'), 1) << deployed.err;

  auto listed = run({"builds", "list"});
  EXPECT_NE(listed.out.find("Name: broken-build"), std::string::npos) << listed.out;
  // The build listing keeps the compiler's message along with its line number.
  EXPECT_NE(listed.out.find("line 1"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("SyntaxError: expected ':'"), std::string::npos) << listed.out;
}

TEST_F(DevServiceContract, NoWorkerOutlivesTheServiceStoppedWithSigterm) {
  auto directory = project("python-template", "short-lived");
  auto deployed = run({"zip", "-s", directory.string(), "-d", "-w"});
  std::string endpoint = endpoint_in(deployed.out);
  ASSERT_FALSE(endpoint.empty()) << deployed.out;
  std::string small = endpoint.substr(endpoint.find("/fn-"));
  // The large endpoint is derived from the small one by turning -small/ into -large/. Calling both
  // starts two workers.
  std::string large = std::regex_replace(small, std::regex("-small/"), "-large/");
  httplib::Client caller("127.0.0.1", RIREDERUD_TEST_PORT);
  ASSERT_TRUE(caller.Get(small));
  ASSERT_TRUE(caller.Get(large));

  // Stopping first waits for the service to end, so the log read next is complete.
  service_.stop();
  const std::string text = file_text(logs_.path() / "service.log");
  std::vector<int> workers;
  // Each worker start is logged as "(process N,", and each N is collected.
  const std::regex started_worker("\\(process (\\d+),");
  for (std::sregex_iterator it(text.begin(), text.end(), started_worker), end; it != end; ++it) {
    workers.push_back(std::stoi((*it)[1].str()));
  }
  EXPECT_EQ(workers.size(), 2u) << text;
  for (int pid : workers)
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "worker " << pid << " outlived the service";
}

// What a function started, even in a session of its own, ends with the service
// when the service is killed outright; only a sandbox can promise that.
TEST_F(DevServiceContract, NothingAFunctionStartedOutlivesTheServiceKilledOutright) {
  // The service's log says whether functions run in a bubblewrap sandbox. Without one, the test is
  // skipped and the log is shown.
  if (file_text(logs_.path() / "service.log").find("bubblewrap sandbox") == std::string::npos) {
    GTEST_SKIP() << "functions run as plain processes here: " << file_text(logs_.path() / "service.log");
  }
  // Adding the test's own pid makes the marker unique to this run, so that unrelated processes are
  // not counted.
  const std::string marker = "left-behind-" + std::to_string(getpid());
  auto directory = project("python-template", "leaves-a-child");
  write_file(directory / "main.py",
             "import subprocess, sys\n\n"
             "def hello(request):\n"
             "    subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(300)', '" +
                 marker +
                 "'], start_new_session=True)\n"
                 "    return {'started': True}\n");
  auto deployed = run({"zip", "-s", directory.string(), "-d", "-w"});
  std::string endpoint = endpoint_in(deployed.out);
  ASSERT_FALSE(endpoint.empty()) << deployed.out;
  httplib::Client caller("127.0.0.1", RIREDERUD_TEST_PORT);
  auto called = caller.Get(endpoint.substr(endpoint.find("/fn-")));
  ASSERT_TRUE(called && called->status == 200) << (called ? called->body : "no reply");

  auto processes_with_marker = [&marker] {
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream file(entry.path() / "cmdline", std::ios::binary);
      const std::string command_line{std::istreambuf_iterator<char>(file), {}};
      found += command_line.find(marker) != std::string::npos;
    }
    return found;
  };
  // The call must leave exactly one marked process: the sleeping child.
  EXPECT_EQ(processes_with_marker(), 1);
  service_.stop(SIGKILL);
  // SIGKILL gives the service no chance to clean up. The loop then polls up to 50 times at 100 ms,
  // five seconds in all, for the child to end.
  for (int attempt = 0; attempt < 50 && processes_with_marker() > 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(processes_with_marker(), 0);
}

TEST_F(DevServiceContract, ABrokenUploadIsListedAsABadBuildUntilCleaned) {
  // Plain text under a .zip name is an upload the service cannot unpack.
  std::ofstream(work_.path() / "broken.zip") << "not a zip archive";
  auto deployed = run({"deploy", "-z", "broken.zip"});
  EXPECT_NE(deployed.out.find("Error: the upload is not a valid zip archive"), std::string::npos)
      << deployed.out;

  auto listed = run({"builds", "list"});
  std::smatch build;
  // A failed upload is kept as a build whose id is bb- followed by hex digits, and that id also
  // shows in the library listing.
  ASSERT_TRUE(std::regex_search(listed.out, build, std::regex("Build Id: (bb-[0-9a-f]+)"))) << listed.out;
  EXPECT_NE(listed.out.find("Name: broken"), std::string::npos) << listed.out;
  EXPECT_NE(run({"library"}).out.find(build[1].str()), std::string::npos);

  auto cleaned = run({"builds", "clean", "-b", build[1].str()});
  EXPECT_NE(cleaned.out.find("  Build ID: " + build[1].str()), std::string::npos) << cleaned.out;
  // After cleaning by id, the build listing shows no build at all.
  EXPECT_EQ(run({"builds", "list"}).out.find("Build Id:"), std::string::npos);
}

}  // namespace
}  // namespace rirederud::testing
