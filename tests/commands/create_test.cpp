/*
 * Runs create_project against a template repository made once per suite in a temporary directory,
 * and checks the project folders it leaves. Each test gets its own temporary home with a key file
 * and its own work directory, and points the context's templates address at the shared repository.
 * The create helper clears the output stream first, so checks see only that run's text. Cases
 * cover copying and spec rewriting, each failure message with its cleanup, the always flag,
 * coloured labels, and SIGINT during and after the clone.
 */
#include "commands/create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/template_repository.h"

namespace rirederud::commands {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

const std::string success_text =
    "\nProject created successfully!\nPlease read the README.md for getting started.\n";

// Checks the length first, so a short text returns false instead of reaching compare with an
// out-of-range start.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class CreateCommand : public ::testing::Test {
 public:
  // The repository is built once for all tests through a raw pointer, so it outlives every test
  // and is removed only in TearDownTestSuite.
  static void SetUpTestSuite() {
    repository_dir_ = new testing::TempDir;
    testing::make_template_repository(repository());
  }
  static void TearDownTestSuite() {
    delete repository_dir_;
    repository_dir_ = nullptr;
  }
  static fs::path repository() { return repository_dir_->path() / "templates.git"; }

  // Writes a key file into this test's own home and points HOME at it; without that file
  // create_project does nothing, as WithoutAKeyFileNothingHappens shows.
  CreateCommand() : context_(out_, err_) {
    fs::create_directories(home());
    std::ofstream(home() / ".rirederud") << "apikey: key-123\nenv: rirederud\n";
    fs::create_directories(work());
    context_.env.set("HOME", home().string());
    context_.working_directory = work();
    context_.build.templates_repo_url = repository().string();
  }

  fs::path home() const { return temp_.path() / "home"; }
  fs::path work() const { return temp_.path() / "work"; }

  // Clears only out_, so err_ keeps collecting across runs within one test; the record fields go
  // in the order name, language, destination, always.
  ExitStatus create(const std::string& name, const std::string& language, const std::string& destination,
                    bool always = false) {
    out_.str("");
    return create_project(context_, {name, language, destination, always});
  }

  // Public so the case lambdas in ReportsEachFailureAndCleansUp can change them; temp_ comes
  // first, so the paths stay for the whole test.
  testing::TempDir temp_;
  std::ostringstream out_, err_;
  Context context_;

 private:
  static inline testing::TempDir* repository_dir_ = nullptr;
};

TEST_F(CreateCommand, CopiesTheTemplateAndWritesTheShortName) {
  ASSERT_EQ(create("My Fn_1", "golang", "out//nested/"), ExitStatus::ok) << out_.str() << err_.str();
  EXPECT_TRUE(ends_with(out_.str(), success_text)) << out_.str();

  const fs::path project = work() / "out/nested/My Fn_1";
  EXPECT_EQ(file_text(project / "main.go"), "package main\n");
  EXPECT_EQ(file_text(project / "sub/deep/notes.txt"), "deep\n");
  EXPECT_TRUE(fs::is_symlink(project / "main-link"));
  EXPECT_EQ(fs::read_symlink(project / "main-link"), "main.go");
  EXPECT_FALSE(fs::exists(project / "README.md")) << "nothing outside the template folder is copied";
  EXPECT_FALSE(fs::exists(project / ".git"));
  EXPECT_FALSE(fs::exists(work() / "out/nested/.temp-repo"));
  EXPECT_EQ(
      file_text(project / "quelmspec.json"),
      "{\n  \"name\": \"Go Template\",\n  \"$quelmspecversion\": \"v1.0.0\",\n  \"shortname\": \"MyFn1\",\n"
      "  \"runtime\": \"go1.x\",\n  \"entrypoint\": \"main\",\n"
      "  \"description\": \"Say \\u003chi\\u003e \\u0026 bye\"\n}");
  struct stat facts {};
  ASSERT_EQ(::stat(project.c_str(), &facts), 0);
  // The umask can only be read by setting it, so it is set to 0 and restored at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(facts.st_mode & 0777, 0755 & ~mask);
}

// Each case starts from a fresh dest and the real repository address, and after each failure the
// function folder must be gone.
TEST_F(CreateCommand, ReportsEachFailureAndCleansUp) {
  struct Case {
    const char* name;
    std::string function_name;
    std::string language;
    std::function<void(CreateCommand&)> prepare;
    std::string expected_tail;
  };
  // An empty language is refused like an unknown one; a missing repository and a leftover
  // .temp-repo already holding a .git both fail the clone.
  const Case cases[] = {
      {"unsupported language", "fn", "Ruby", {}, "  Error, Language is not supported: Ruby\n"},
      {"empty language word", "fn", "", {}, "  Error, Language is not supported: \n"},
      {"missing repository", "fn", "go",
       [](CreateCommand& test) {
         test.context_.build.templates_repo_url = (test.temp_.path() / "none").string();
       },
       "  Error, failed to clone repository \n"},
      {"leftover clone", "fn", "go",
       [](CreateCommand& test) {
         fs::create_directories(test.work() / "dest/.temp-repo/.git");
         std::ofstream(test.work() / "dest/.temp-repo/.git/HEAD") << "ref: refs/heads/main\n";
       },
       "  Error, failed to clone repository \n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(work() / "dest");
    context_.build.templates_repo_url = repository().string();
    if (c.prepare) c.prepare(*this);
    EXPECT_EQ(create(c.function_name, c.language, "dest"), ExitStatus::failed) << c.name;
    EXPECT_TRUE(ends_with(out_.str(), c.expected_tail)) << c.name << ": " << out_.str();
    EXPECT_FALSE(fs::exists(work() / "dest" / c.function_name))
        << c.name << ": the folder made is taken back";
  }
  // The leftover from the last case is still there untouched: the clone wrote no objects into it
  // and did not delete it.
  EXPECT_FALSE(fs::exists(work() / "dest/.temp-repo/.git/objects")) << "a clone never reached the leftover";
  EXPECT_TRUE(fs::exists(work() / "dest/.temp-repo/.git/HEAD")) << "a leftover is never deleted by the clone";
}

// A failed run leaves nothing it made, so that the same command can be run
// again once the template is fixed.
TEST_F(CreateCommand, SpecFailuresTakeBackTheCopiedProject) {
  // php's template has no spec file and java's spec cannot be parsed; both runs remove the copied
  // project and the temporary clone.
  EXPECT_EQ(create("fn", "php", "."), ExitStatus::failed);
  EXPECT_TRUE(ends_with(out_.str(), "  Error, Failed to update spec file: failed to read spec file: open " +
                                        (work() / "fn/quelmspec.json").string() +
                                        ": no such file or directory\n"))
      << out_.str();
  EXPECT_FALSE(fs::exists(work() / "fn"));
  EXPECT_FALSE(fs::exists(work() / ".temp-repo"));

  EXPECT_EQ(create("fn2", "java", "."), ExitStatus::failed);
  EXPECT_NE(out_.str().find("  Error, Failed to update spec file: failed to unmarshal spec file: "),
            std::string::npos)
      << out_.str();
  EXPECT_FALSE(fs::exists(work() / "fn2"));
  EXPECT_FALSE(fs::exists(work() / ".temp-repo"));

  // With always and a folder the run did not make, the template is copied in, but after the spec
  // failure the folder and its own files stay.
  fs::create_directories(work() / "mine");
  std::ofstream(work() / "mine/notes.txt") << "mine";
  EXPECT_EQ(create("mine", "php", ".", true), ExitStatus::failed);
  EXPECT_EQ(file_text(work() / "mine/notes.txt"), "mine") << "a folder the run did not make stays";
  EXPECT_TRUE(fs::exists(work() / "mine/index.php"));
}

// Without always, an existing project is refused before any copy, and the message shows the path
// as given, relative to the work directory.
TEST_F(CreateCommand, AnExistingProjectNeedsTheAlwaysFlag) {
  ASSERT_EQ(create("fn", "node", "apps"), ExitStatus::ok);
  std::ofstream(work() / "apps/fn/index.js") << "my own change";
  std::ofstream(work() / "apps/fn/mine.txt") << "mine";

  EXPECT_EQ(create("fn", "node", "apps"), ExitStatus::failed);
  EXPECT_EQ(out_.str(), "  Error, folder already exists: apps/fn\n");
  EXPECT_EQ(file_text(work() / "apps/fn/index.js"), "my own change");
}

// With always, template files overwrite same-named files, files not in the template stay, and the
// spec is written again; missing parent folders are created too.
TEST_F(CreateCommand, TheAlwaysFlagCopiesOverAnExistingProject) {
  ASSERT_EQ(create("fn", "node", "apps"), ExitStatus::ok);
  std::ofstream(work() / "apps/fn/index.js") << "my own change";
  std::ofstream(work() / "apps/fn/mine.txt") << "mine";
  ASSERT_EQ(create("fn", "node", "apps", true), ExitStatus::ok) << out_.str();
  EXPECT_EQ(file_text(work() / "apps/fn/index.js"), "exports.handler = () => {};\n");
  EXPECT_EQ(file_text(work() / "apps/fn/mine.txt"), "mine");
  EXPECT_NE(file_text(work() / "apps/fn/quelmspec.json").find("\"shortname\": \"fn\""), std::string::npos);

  ASSERT_EQ(create("new one", "js", "fresh/place", true), ExitStatus::ok) << "the copy makes what is missing";
  EXPECT_TRUE(fs::exists(work() / "fresh/place/new one/index.js"));
}

// A symlink to a missing target makes the project folder impossible to create, and the message
// names the path as typed.
TEST_F(CreateCommand, UncreatableProjectDirectory) {
  fs::create_symlink(temp_.path() / "nowhere/at/all", work() / "dangling");
  EXPECT_EQ(create("fn", "go", "dangling"), ExitStatus::failed);
  EXPECT_EQ(out_.str(), "  Error, failed to create directory: dangling/fn\n");
}

// Only the error label and the success text get colour codes; the language after the label stays
// plain.
TEST_F(CreateCommand, ColoursOnlyTheLabels) {
  context_.color_enabled = true;
  EXPECT_EQ(create("fn", "Ruby", "."), ExitStatus::failed);
  EXPECT_TRUE(ends_with(out_.str(), "  \x1b[31;1mError, Language is not supported:\x1b[0m Ruby\n"))
      << out_.str();
  ASSERT_EQ(create("fn2", "go", "."), ExitStatus::ok);
  EXPECT_TRUE(ends_with(out_.str(),
                        "\x1b[32;1m\nProject created successfully!\nPlease read the README.md for getting "
                        "started.\x1b[0m\n"))
      << out_.str();
}

// With no key file there is no output, and even the destination folder is not made.
TEST_F(CreateCommand, WithoutAKeyFileNothingHappens) {
  fs::remove(home() / ".rirederud");
  EXPECT_EQ(create("fn", "go", "out"), ExitStatus::failed);
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(fs::exists(work() / "out"));
}

// Raises SIGINT when a write holds the trigger text, as a user pressing Ctrl-C
// at that moment; an empty trigger fires on the first write (clone progress).
class InterruptingBuffer : public std::stringbuf {
 public:
  // An empty trigger is found in every text, so SIGINT fires on the very first write.
  explicit InterruptingBuffer(std::string trigger) : trigger_(std::move(trigger)) {}

 protected:
  // Raises the signal before the text is stored, so any handler runs at the moment of that write.
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (std::string_view(text, static_cast<size_t>(count)).find(trigger_) != std::string_view::npos) {
      std::raise(SIGINT);
    }
    return std::stringbuf::xsputn(text, count);
  }

 private:
  std::string trigger_;
};

// Each run sits in a death-test child, so the SIGINT ends only that process. The child must die by
// the signal; _Exit(0) makes a run that survives count as a failure. The two triggers interrupt at
// the first write, during the clone, and at the success message, after the copy.
TEST_F(CreateCommand, AnInterruptedRunLeavesNoCloneBehind) {
  context_.build.templates_repo_url = "file://" + repository().string();
  for (const std::string trigger : {"", "Project created"}) {
    const std::string destination = trigger.empty() ? "during-clone" : "after-clone";
    EXPECT_EXIT(
        {
          InterruptingBuffer buffer(trigger);
          std::ostream interrupting(&buffer);
          Context context(interrupting, err_);
          context.env = context_.env;
          context.working_directory = context_.working_directory;
          context.build = context_.build;
          create_project(context, {"fn", "go", destination, false});
          std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "")
        << destination;
    // Back in the parent, neither interruption may leave the temporary clone behind.
    EXPECT_FALSE(fs::exists(work() / destination / ".temp-repo")) << destination;
  }
  // Interrupted during the clone, the project folder is removed; interrupted at the success
  // message, the finished project stays.
  EXPECT_FALSE(fs::exists(work() / "during-clone/fn")) << "the project folder the run made is taken back";
  EXPECT_TRUE(fs::exists(work() / "after-clone/fn/main.go"));
}

}  // namespace
}  // namespace rirederud::commands
