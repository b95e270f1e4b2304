/*
 * Tests the steps that lay out a new project from templates: the language-to-folder table, path
 * joining, copying a template tree into a project directory, and cloning the template repository
 * with git. It also tests InterruptWatch, which records a signal while it exists and raises it
 * again when it goes away. Copies and clones take an optional stop callback, and a failed or
 * interrupted clone removes any directory it created. The clone tests share one repository built
 * once for the suite, and the InterruptWatch tests that raise signals run in child processes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/interrupt_watch.h"
#include "core/path_text.h"
#include "project/templates/git_clone.h"
#include "project/templates/language_table.h"
#include "project/templates/tree_copy.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/template_repository.h"
#include "support/tls_service.h"

namespace rirederud::project::templates {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::write_file;

// Uses lstat so a symbolic link is not followed, and keeps the permission, setuid, setgid and
// sticky bits of the mode.
mode_t permission_bits(const fs::path& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts.st_mode & 07777;
}

// The umask can only be read by setting it, so this sets 0 and puts the old mask straight back.
mode_t current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Matching is exact and case-sensitive: "GO", "Ruby", "go " and a folder name itself all find
// nothing.
TEST(LanguageTable, MatchesWordsExactly) {
  struct Case {
    const char* word;
    const char* folder;
  };
  const Case cases[] = {
      {"go", "go-template"},
      {"golang", "go-template"},
      {"js", "node-template"},
      {"node", "node-template"},
      {"nodejs", "node-template"},
      {"node.js", "node-template"},
      {"javascript", "node-template"},
      {"c#", "dotnet-template"},
      {"dn", "dotnet-template"},
      {"csharp", "dotnet-template"},
      {"dotnet", "dotnet-template"},
      {"php", "php-template"},
      {"java", "java-template"},
      {"ruby", "ruby-template"},
      {"python", "python-template"},
      {"Ruby", nullptr},
      {"", nullptr},
      {"ts", nullptr},
      {"go ", nullptr},
      {"GO", nullptr},
      {"node-template", nullptr},
  };
  for (const auto& c : cases) {
    auto folder = template_folder_for(c.word);
    if (c.folder == nullptr) {
      EXPECT_FALSE(folder.has_value()) << c.word;
    } else {
      EXPECT_EQ(folder.value_or("<none>"), c.folder) << c.word;
    }
  }
}

// Joining cleans the result. Repeated slashes and "." vanish, and ".." removes the element before
// it. ".." at the root is dropped ("/.." with fn gives /fn), while a leading ".." of a relative
// path is kept.
TEST(PathText, JoinsAndCleansLikeTheProjectDirectoryIsFormed) {
  struct Case {
    const char* first;
    const char* second;
    const char* joined;
  };
  const Case cases[] = {
      {"out", "My Fn_1", "out/My Fn_1"},
      {"out/", "fn", "out/fn"},
      {"out//a/./b", "fn", "out/a/b/fn"},
      {".", "fn", "fn"},
      {"/", "fn", "/fn"},
      {"a/b", "../fn", "a/fn"},
      {"..", "fn", "../fn"},
      {"/..", "fn", "/fn"},
      {"out", "", "out"},
      {"", "fn", "fn"},
      {"out", "fn/", "out/fn"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_paths(c.first, c.second), c.joined) << c.first << " + " << c.second;
  EXPECT_EQ(clean_path(""), ".");
  EXPECT_EQ(clean_path("./"), ".");
}

// The source mixes a nested tree, an empty directory, an executable, a directory with mode 0750
// and three links, one of them dangling. The destination's parent directories do not exist yet.
TEST(TreeCopy, CopiesFilesDirectoriesAndLinksInPlace) {
  testing::TempDir temp;
  fs::path source = temp.path() / "source";
  write_file(source / "a.txt", "alpha");
  write_file(source / "run.sh", "#!/bin/sh\n");
  fs::permissions(source / "run.sh", fs::perms::owner_all);
  write_file(source / "nested/deeper/b.txt", "beta");
  fs::permissions(source / "nested", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_symlink("a.txt", source / "file-link");
  fs::create_symlink("nested", source / "dir-link");
  fs::create_symlink("/does/not/exist", source / "dangling-link");
  fs::create_directories(source / "empty");

  fs::path destination = temp.path() / "made/by/copy";
  ASSERT_TRUE(copy_tree(source, destination));

  EXPECT_EQ(file_text(destination / "a.txt"), "alpha");
  EXPECT_EQ(file_text(destination / "nested/deeper/b.txt"), "beta");
  EXPECT_TRUE(fs::is_directory(destination / "empty"));
  // A file made by the copy gets 0666 less the umask whatever its source mode, so with a umask of
  // 022, run.sh's 0700 becomes 0644.
  EXPECT_EQ(permission_bits(destination / "run.sh"), 0666 & ~current_umask())
      << "execute bits are not carried over";
  // Directories keep their source mode under the umask: 0750 stays 0750 with a umask of 022.
  EXPECT_EQ(permission_bits(destination / "nested"), 0750 & ~current_umask());
  for (const char* link : {"file-link", "dir-link", "dangling-link"}) {
    EXPECT_TRUE(fs::is_symlink(destination / link)) << link;
    // Links are recreated with the same target text rather than followed, so the dangling one is
    // copied too.
    EXPECT_EQ(fs::read_symlink(destination / link), fs::read_symlink(source / link)) << link;
  }
}

// The destination already holds a file the template also has, a file of its own, and a link
// pointing outside the project.
TEST(TreeCopy, OverwritesMatchingFilesAndKeepsTheRest) {
  testing::TempDir temp;
  fs::path source = temp.path() / "source";
  fs::path destination = temp.path() / "project";
  write_file(source / "same.txt", "from template");
  write_file(source / "link", "a file replacing a link");
  write_file(destination / "same.txt", "old content that is longer");
  fs::permissions(destination / "same.txt", fs::perms::owner_read | fs::perms::owner_write);
  write_file(destination / "mine.txt", "kept");
  write_file(temp.path() / "outside.txt", "outside");
  fs::create_symlink(temp.path() / "outside.txt", destination / "link");

  ASSERT_TRUE(copy_tree(source, destination));

  EXPECT_EQ(file_text(destination / "same.txt"), "from template");
  // The test expects the 0600 that the destination file already had.
  EXPECT_EQ(permission_bits(destination / "same.txt"), 0600);
  EXPECT_EQ(file_text(destination / "mine.txt"), "kept");
  // The link is replaced by a regular file instead of being written through.
  EXPECT_FALSE(fs::is_symlink(destination / "link"));
  EXPECT_EQ(file_text(temp.path() / "outside.txt"), "outside")
      << "a link in the project is never written through";
}

TEST(TreeCopy, ReportsTheFirstFailure) {
  testing::TempDir temp;
  auto missing = copy_tree(temp.path() / "missing", temp.path() / "out");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("no such file or directory"), std::string::npos)
      << missing.error().message;
  EXPECT_FALSE(fs::exists(temp.path() / "out"));

  fs::path source = temp.path() / "source";
  write_file(source / "a.txt", "a");
  write_file(temp.path() / "blocked", "a file where a directory should go");
  // A regular file where the destination directory should be is refused, and its path appears in
  // the message.
  auto blocked = copy_tree(source, temp.path() / "blocked");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("blocked"), std::string::npos) << blocked.error().message;
}

TEST(TreeCopy, StopsAtAnUnreadableFile) {
  // Root reads files regardless of mode bits, so the failure cannot be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root from reading";
  testing::TempDir temp;
  fs::path source = temp.path() / "source";
  write_file(source / "a.txt", "a");
  write_file(source / "b-unreadable.txt", "b");
  write_file(source / "c.txt", "c");
  fs::permissions(source / "b-unreadable.txt", fs::perms::none);
  // The expectations rely on a.txt being copied before the unreadable file, and on c.txt coming
  // after it.
  auto unreadable = copy_tree(source, temp.path() / "partial");
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().message.find("b-unreadable.txt"), std::string::npos);
  EXPECT_TRUE(fs::exists(temp.path() / "partial/a.txt")) << "what was copied before the failure stays";
  EXPECT_FALSE(fs::exists(temp.path() / "partial/c.txt")) << "the walk stops at the first failure";
}

TEST(TreeCopy, StopsWhenAskedTo) {
  testing::TempDir temp;
  write_file(temp.path() / "source/a.txt", "a");
  // A stop callback that always returns true ends the copy with the message "interrupted".
  auto stopped = copy_tree(temp.path() / "source", temp.path() / "out", [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "interrupted");
}

// The repository is built once in SetUpTestSuite and shared, so the tests only clone from it, each
// with its own temporary directory for destinations.
class GitClone : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repository_dir_ = new testing::TempDir;
    testing::make_template_repository(repository());
  }
  static void TearDownTestSuite() {
    delete repository_dir_;
    repository_dir_ = nullptr;
  }
  static fs::path repository() { return repository_dir_->path() / "templates.git"; }

  testing::TempDir temp_;
  std::string progress_;
  // Appends each piece of progress text the clone reports.
  ProgressSink progress_sink_ = [this](std::string_view text) { progress_ += text; };

 private:
  static inline testing::TempDir* repository_dir_ = nullptr;
};

// Runs git in the given directory through the shell with its output discarded, and returns true
// when the command exits with status 0.
bool git_succeeds(const fs::path& repository, const std::string& arguments) {
  std::string command = "git -C '" + repository.string() + "' " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(GitClone, FetchesEveryRefAndChecksOutTheDefaultBranch) {
  for (const std::string& address : {repository().string(), "file://" + repository().string()}) {
    fs::path destination = temp_.path() / ("clone-" + std::to_string(address.size()));
    ASSERT_TRUE(clone_repository(address, destination, progress_sink_, {})) << address;
    EXPECT_EQ(file_text(destination / "go-template/main.go"), "package main\n");
    EXPECT_TRUE(fs::is_symlink(destination / "go-template/main-link"));
    // A second branch and a tag must arrive along with the checked-out files, so the clone has to
    // fetch more than the default branch.
    EXPECT_TRUE(git_succeeds(destination, "rev-parse --verify -q refs/remotes/origin/next")) << address;
    EXPECT_TRUE(git_succeeds(destination, "rev-parse --verify -q refs/tags/v1.0.0")) << address;
  }
}

TEST_F(GitClone, LeavesNothingBehindWhenItFails) {
  fs::path missing_repository = temp_.path() / "no-such-repository";
  fs::path fresh = temp_.path() / "fresh";
  // A destination the clone created itself is removed on failure, while an empty one that already
  // existed is kept and left empty.
  EXPECT_FALSE(clone_repository(missing_repository.string(), fresh, progress_sink_, {}));
  EXPECT_FALSE(fs::exists(fresh)) << "a destination the clone made is removed";

  fs::path empty = temp_.path() / "empty";
  fs::create_directories(empty);
  EXPECT_FALSE(clone_repository(missing_repository.string(), empty, progress_sink_, {}));
  EXPECT_TRUE(fs::is_directory(empty));
  EXPECT_TRUE(fs::is_empty(empty));

  auto stopped =
      clone_repository("file://" + repository().string(), fresh, progress_sink_, [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_FALSE(fs::exists(fresh)) << "an interrupted clone is removed";
}

TEST_F(GitClone, ClonesOverHttpsWithTheNamedAuthorityOnly) {
  testing::TestCertificateAuthority authority;
  testing::TlsService service(authority, repository());
  const std::string address = service.base_url() + "/templates.git";

  fs::path untrusted = temp_.path() / "untrusted";
  // Without the test authority trusted, the TLS handshake fails with a certificate error and
  // leaves no directory.
  auto refused = clone_repository(address, untrusted, progress_sink_, {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("certificate"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(fs::exists(untrusted));

  const Environment by_file({{"SSL_CERT_FILE", authority.certificate_file().string()}});
  const Environment by_directory({{"SSL_CERT_DIR", authority.certificate_directory().string()}});
  // The authority is trusted through either SSL_CERT_FILE or SSL_CERT_DIR, set in an Environment
  // passed to the clone, and each destination is named after its variable.
  for (const auto& trusted : {by_file, by_directory}) {
    fs::path destination = temp_.path() / ("clone-" + trusted.all().begin()->first);
    auto cloned = clone_repository(address, destination, progress_sink_, {}, trusted);
    ASSERT_TRUE(cloned) << cloned.error().message;
    EXPECT_EQ(file_text(destination / "go-template/main.go"), "package main\n");
  }
}

TEST_F(GitClone, RefusesADestinationThatHoldsFiles) {
  fs::path leftover = temp_.path() / "leftover";
  ASSERT_TRUE(clone_repository(repository().string(), leftover, progress_sink_, {}));
  write_file(leftover / "my-notes.txt", "keep me");

  // A second clone into a directory that holds files is refused, and neither the user's file nor
  // the earlier checkout is touched.
  EXPECT_FALSE(clone_repository(repository().string(), leftover, progress_sink_, {}));
  EXPECT_EQ(file_text(leftover / "my-notes.txt"), "keep me");
  EXPECT_TRUE(fs::exists(leftover / ".git"));
}

TEST(InterruptWatch, HoldsASignalUntilItGoesAwayThenRaisesIt) {
  // EXPECT_EXIT runs the body in a child process. A SIGTERM raised while the watch exists is only
  // recorded, so requested() is true, and exit code 2 would mean it was missed. When the watch is
  // destroyed, the signal is raised again and kills the child.
  EXPECT_EXIT(
      {
        {
          InterruptWatch watch;
          std::raise(SIGTERM);
          if (!watch.requested()) std::_Exit(2);
        }
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// A background job of a script starts with SIGINT ignored; a Ctrl-C meant for
// the foreground must neither stop its work nor end it.
TEST(InterruptWatch, LeavesASignalIgnoredAtStartIgnored) {
  // The child ignores SIGINT before the watch exists. The raised SIGINT must not be recorded, and
  // after the watch ends SIGINT must still be ignored, which gives exit code 0.
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_IGN);
        {
          InterruptWatch watch;
          std::raise(SIGINT);
          if (watch.requested()) std::_Exit(1);
        }
        struct sigaction after {};
        ::sigaction(SIGINT, nullptr, &after);
        std::_Exit(after.sa_handler == SIG_IGN ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// With no signal, requested() stays false, and the SIGINT handler after the watch is the same as
// before it.
TEST(InterruptWatch, LeavesNoTraceWithoutASignal) {
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  {
    InterruptWatch watch;
    EXPECT_FALSE(watch.requested());
  }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
}

}  // namespace
}  // namespace rirederud::project::templates
