/*
 * Drives zip_project_and_deploy against a temporary home and working directory and checks the
 * coloured lines it prints, the entry names inside the archive, the archive's mode and the files
 * left behind. SetUp writes a key file and a project "proj" whose spec names the short name
 * "my_fn". run builds a fresh Context for each call, pointing it at that home, at a working
 * directory, at api_base_url and at a sleep that returns at once. The archive file is named after
 * the short name with spaces and underscores removed, while its entries sit under a folder bearing
 * the unchanged short name. Only the deploy test points api_base_url at a FakeService.
 */
#include "commands/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/zip_reading.h"

namespace rirederud::commands {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
namespace reading = rirederud::testing::zip;

// ANSI colour escapes: red and green foreground, then 39, which resets the foreground to the
// default.
const std::string red = "\x1b[31m";
const std::string green = "\x1b[32m";
const std::string plain = "\x1b[39m";

// Three green lines, each reset to the default colour before its newline.
std::string success_lines(const std::string& zip_name) {
  return green + "Directory zipped successfully!" + plain + "\n" + green + "Zip file: " + zip_name + plain +
         "\n" + green + "Ready for deploy" + plain + "\n";
}
// Here the reset comes after the newline, and an empty line follows it.
const std::string closing_line = green + "Done...\n" + plain + "\n";

std::string spec_with_short_name(const std::string& short_name) {
  return R"({"name":"Test function","shortname":")" + short_name +
         R"(","runtime":"python3.11","entrypoint":"main"})";
}

// A home with a key file and a working directory holding a project "proj".
class ZipCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    home = temp.path() / "home";
    work = temp.path() / "work";
    fs::create_directories(work);
    write_file(home / ".rirederud", "apikey: test-key\nenv: rirederud\n");
    write_file(work / "proj" / "quelmspec.json", spec_with_short_name("my_fn"));
    write_file(work / "proj" / ".env", "KEY=1\n");
    write_file(work / "proj" / "src" / "main.py", "print('hi')\n");
  }

  // Clears both streams first, so each call's output is checked on its own. An empty directory
  // means the fixture's work folder. The tests show the second option field allows overwriting an
  // existing archive and the third asks for a deploy.
  ExitStatus run(ZipOptions options, const fs::path& directory = {}) {
    out.str("");
    err.str("");
    Context context(out, err);
    context.env.set("HOME", home.string());
    context.working_directory = directory.empty() ? work : directory;
    context.build.api_base_url = api_base_url;
    context.build.console_base_url = "https://console.example.test";
    // Returns at once, so any wait the command makes costs no time in the test.
    context.sleep = [](std::chrono::milliseconds) {};
    return zip_project_and_deploy(context, options);
  }

  // An archive that does not parse yields an empty list, so the comparison fails without
  // dereferencing an empty result.
  std::vector<std::string> names_in(const fs::path& archive) {
    auto parsed = reading::parse_archive(testing::file_text(archive));
    return parsed ? reading::entry_names(*parsed) : std::vector<std::string>{};
  }

  // Sorted, because directory_iterator yields entries in no set order.
  std::vector<std::string> files_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  rirederud::testing::TempDir temp;
  fs::path home;
  fs::path work;
  // Tests that do not deploy keep this address; only the deploy test replaces it with a fake
  // service.
  std::string api_base_url = "http://127.0.0.1:9";
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(ZipCommand, PacksTheProjectUnderItsShortName) {
  // The trailing slash still names the project. The archive lands in the working directory as
  // "myfn.zip", from the short name "my_fn" with the underscore removed.
  EXPECT_EQ(run({"./proj/", false, false, true}), ExitStatus::ok);
  EXPECT_EQ(out.str(), success_lines("myfn.zip") + closing_line);
  EXPECT_EQ(names_in(work / "myfn.zip"),
            (std::vector<std::string>{"my_fn/", "my_fn/.env", "my_fn/quelmspec.json", "my_fn/src/",
                                      "my_fn/src/main.py"}));
  // Only the archive and the project remain, so no temporary file is left next to the archive.
  EXPECT_EQ(files_in(work), (std::vector<std::string>{"myfn.zip", "proj"}));
  struct stat info {};
  ASSERT_EQ(::stat((work / "myfn.zip").c_str(), &info), 0);
  // umask can only be read by setting it, so it is set to 0 and restored at once. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  // The check runs only when unzip_test returns a value.
  if (auto status = reading::unzip_test(work / "myfn.zip")) {
    EXPECT_EQ(*status, 0);
  }
}

// The archive is written inside the project itself. The older file already there under the
// archive's name must not turn up as an entry.
TEST_F(ZipCommand, DefaultSourceNeverPacksTheArchiveItself) {
  write_file(work / "proj" / "myfn.zip", "an older archive");
  EXPECT_EQ(run({".", true, false, false}, work / "proj"), ExitStatus::ok);
  const auto names = names_in(work / "proj" / "myfn.zip");
  EXPECT_EQ(names, (std::vector<std::string>{"my_fn/", "my_fn/.env", "my_fn/quelmspec.json", "my_fn/src/",
                                             "my_fn/src/main.py"}));
  // Also when the project is named by a path that contains the working directory.
  fs::remove(work / "proj" / "myfn.zip");
  // From src, ".." names proj, which contains the working directory, so the archive written into
  // src must again not be packed into itself.
  EXPECT_EQ(run({"..", false, false, false}, work / "proj" / "src"), ExitStatus::ok) << out.str();
  EXPECT_EQ(names_in(work / "proj" / "src" / "myfn.zip"),
            (std::vector<std::string>{"my_fn/", "my_fn/.env", "my_fn/quelmspec.json", "my_fn/src/",
                                      "my_fn/src/main.py"}));
}

// Without the overwrite flag, the second run fails and the first archive's bytes stay as they
// were. With the flag, the new archive includes the file added in between.
TEST_F(ZipCommand, ExistingArchiveNeedsOverwriteAndIsReplacedWhole) {
  ASSERT_EQ(run({"proj", false, false, false}), ExitStatus::ok);
  const std::string first = testing::file_text(work / "myfn.zip");

  write_file(work / "proj" / "added.txt", "new");
  EXPECT_EQ(run({"proj", false, false, false}), ExitStatus::failed);
  EXPECT_EQ(out.str(), red + "Validation error: target zip file myfn.zip already exists" + plain + "\n");
  EXPECT_EQ(testing::file_text(work / "myfn.zip"), first);

  EXPECT_EQ(run({"proj", true, false, false}), ExitStatus::ok);
  EXPECT_EQ(out.str(), success_lines("myfn.zip") + closing_line);
  const auto names = names_in(work / "myfn.zip");
  EXPECT_NE(std::find(names.begin(), names.end(), "my_fn/added.txt"), names.end());
  EXPECT_EQ(files_in(work), (std::vector<std::string>{"myfn.zip", "proj"}));
}

// Each row sets up a broken project, and the command must fail with a single line starting with
// the given text and leave the working directory exactly as it found it.
TEST_F(ZipCommand, FailureLines) {
  struct Case {
    std::string label;
    std::function<void(const fs::path& work)> setup;
    std::string source;
    std::string expected_start;
  };
  const std::string not_found =
      red + "Error: quelmspec.json not found in the directory (did you supply the right folder name?)" +
      plain + "\n";
  // A spec file in the way is refused at once: waiting on a FIFO would hang
  // the command, and a huge file would be read whole.
  auto refused_spec = [&](const std::string& cause) {
    // The message carries the full path of the spec file under work/bad, followed by the cause.
    return red + "Error reading the quelmspec.json: failed to open spec file: read " +
           (work / "bad/quelmspec.json").string() + ": " + cause + plain + "\n";
  };
  const Case cases[] = {
      {"missing directory", [](const fs::path&) {}, "nowhere", not_found},
      {"directory without spec", [](const fs::path& w) { fs::create_directories(w / "empty"); }, "empty",
       not_found},
      {"spec that is not JSON", [](const fs::path& w) { write_file(w / "bad/quelmspec.json", "{not json"); },
       "bad", red + "Error reading the quelmspec.json: failed to unmarshal spec file: "},
      {"spec whose shortname has the wrong type",
       [](const fs::path& w) { write_file(w / "bad/quelmspec.json", R"({"shortname": 5})"); }, "bad",
       red + "Error reading the quelmspec.json: failed to unmarshal spec file: "},
      {"spec that is a directory",
       [](const fs::path& w) { fs::create_directories(w / "bad/quelmspec.json"); }, "bad",
       red + "Error reading the quelmspec.json: failed to open spec file: "},
      {"spec that is a FIFO",
       [](const fs::path& w) {
         fs::create_directories(w / "bad");
         ::mkfifo((w / "bad/quelmspec.json").c_str(), 0644);
       },
       "bad", refused_spec("not a regular file")},
      {"spec larger than 16 MiB",
       [](const fs::path& w) {
         write_file(w / "bad/quelmspec.json", "");
         // Extending an empty file makes one byte over 16 MiB without writing any data.
         fs::resize_file(w / "bad/quelmspec.json", 16 * 1024 * 1024 + 1);
       },
       "bad", refused_spec("larger than 16 MiB")},
      {"empty short name",
       [](const fs::path& w) { write_file(w / "bad/quelmspec.json", spec_with_short_name("")); }, "bad",
       red + "Error reading the quelmspec.json: the spec file gives no shortname to name the archive after" +
           plain + "\n"},
      {"target is a directory",
       [](const fs::path& w) {
         write_file(w / "p/quelmspec.json", spec_with_short_name("dir"));
         // A directory at the archive's path counts as an existing target.
         fs::create_directories(w / "dir.zip");
       },
       "p", red + "Validation error: target zip file dir.zip already exists" + plain + "\n"},
      {"file that cannot be packed",
       [](const fs::path& w) {
         write_file(w / "p/quelmspec.json", spec_with_short_name("fifo"));
         ::mkfifo((w / "p/pipe").c_str(), 0644);
       },
       "p",
       red + "Error zipping directory: cannot pack p/pipe: not a regular file, directory or symbolic link" +
           plain + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The working directory is rebuilt for each row, so no row sees another's files.
    fs::remove_all(work);
    fs::create_directories(work);
    c.setup(work);
    const auto before = files_in(work);
    // Each row runs with overwrite off and deploy on, and must fail.
    EXPECT_EQ(run({c.source, false, true, true}), ExitStatus::failed);
    const std::string printed = out.str();
    EXPECT_EQ(printed.substr(0, c.expected_start.size()), c.expected_start) << printed;
    // Exactly one newline means a single error line, with no success or closing lines.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    // The listing taken after setup must match, so neither an archive nor a temporary file is left
    // behind.
    EXPECT_EQ(files_in(work), before) << "nothing is left behind";
  }
}

// With no key file, nothing goes to standard output, a message goes to the error stream, and no
// archive is written.
TEST_F(ZipCommand, MissingKeyFileStopsBeforeAnything) {
  fs::remove(home / ".rirederud");
  EXPECT_EQ(run({"proj", false, false, false}), ExitStatus::failed);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str(), "");
  EXPECT_FALSE(fs::exists(work / "myfn.zip"));
}

// The file name drops the space and the underscore, giving "myfnv2.zip", but the entries keep the
// folder name "my fn_v2/".
TEST_F(ZipCommand, SpacesAndUnderscoresLeaveOnlyTheFileName) {
  write_file(work / "proj" / "quelmspec.json", spec_with_short_name("my fn_v2"));
  EXPECT_EQ(run({"proj", false, false, false}), ExitStatus::ok);
  EXPECT_EQ(names_in(work / "myfnv2.zip").front(), "my fn_v2/");
}

// On a scripted 200 reply, the output must begin with the success lines and a tab-indented
// deploying line and end with the closing line. The single request must carry the key read from
// the key file.
TEST_F(ZipCommand, DeployFollowsTheSuccessLinesAndDoneClosesEvenAfterFailure) {
  rirederud::testing::FakeService service;
  api_base_url = service.base_url();
  service.on(
      "POST", "/core-service/v1/upload",
      rirederud::testing::ScriptedReply::json(
          200,
          R"({"function_id":"f-1","deployedDetails":[{"opid":"op-1","urlLocation":"https://f.example/x"}],)"
          R"("currentVersion":1,"deployingVersion":2,"new":true})"));
  EXPECT_EQ(run({"proj", false, true, false}), ExitStatus::ok) << out.str();
  std::string printed = out.str();
  ASSERT_EQ(printed.rfind(success_lines("myfn.zip") + "\n\tDeploying function myfn.zip\n", 0), 0u) << printed;
  EXPECT_EQ(printed.substr(printed.size() - closing_line.size()), closing_line);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-qf-apikey").value_or(""), "test-key");

  // Overwrite is needed because the archive from the first run exists. A 500 reply with a body
  // that is not JSON fails the run, yet the success lines still come first and the closing line
  // still comes last.
  service.on("POST", "/core-service/v1/upload", rirederud::testing::ScriptedReply::json(500, "not json"));
  EXPECT_EQ(run({"proj", true, true, true}), ExitStatus::failed);
  printed = out.str();
  EXPECT_EQ(printed.rfind(success_lines("myfn.zip"), 0), 0u) << printed;
  EXPECT_EQ(printed.substr(printed.size() - closing_line.size()), closing_line);
}

}  // namespace
}  // namespace rirederud::commands
