/*
 * Checks that PendingFile writes into a temporary file beside its target and puts it in place only
 * on place(), that replace_file sets modes for new and existing files, and that read_file reads
 * every byte or names the failing path. The tests compare sorted directory listings to show that
 * no temporary file is left.
 */
#include "core/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace rirederud {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::TempDir;
using testing::write_file;

// Sorted, because directory_iterator yields entries in no set order.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the permission bits together with the setuid, setgid and sticky bits. If stat fails, the
// zeroed struct yields 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Create, write, place: the first step that fails ends the chain and its error is returned.
Status write_pending(const fs::path& target, std::string_view bytes, Placement placement) {
  auto file = PendingFile::create_beside(target, 0644);
  if (!file) return file.error();
  if (Status written = write_all(file->fd(), bytes); !written) return written;
  return file->place(placement);
}

TEST(PendingFile, PlacesTheCompleteFileAndLeavesNoTemporaryBehind) {
  TempDir directory;
  const fs::path target = directory.path() / "out.zip";
  write_file(target, "old");
  ASSERT_TRUE(write_pending(target, "new", Placement::replace));
  EXPECT_EQ(file_text(target), "new");
  EXPECT_THAT(names_in(directory.path()), ::testing::ElementsAre("out.zip"));

  // An abandoned file leaves nothing behind and the target as it was.
  {
    // This file is never placed; leaving the scope destroys it, and the checks below expect no
    // temporary left and the target unchanged.
    auto abandoned = PendingFile::create_beside(target, 0644);
    ASSERT_TRUE(abandoned);
    ASSERT_TRUE(write_all(abandoned->fd(), "half"));
  }
  EXPECT_EQ(file_text(target), "new");
  EXPECT_THAT(names_in(directory.path()), ::testing::ElementsAre("out.zip"));
}

TEST(PendingFile, KeepExistingNeverReplacesAFileThatAppearedMeanwhile) {
  TempDir directory;
  const fs::path target = directory.path() / "out.zip";
  auto file = PendingFile::create_beside(target, 0644);
  ASSERT_TRUE(file);
  ASSERT_TRUE(write_all(file->fd(), "archive"));
  // The target appears after the pending file was created but before it is placed, so
  // keep_existing must refuse and leave the other writer's content.
  write_file(target, "someone else's");
  Status placed = file->place(Placement::keep_existing);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().message, target_exists_message);
  EXPECT_EQ(file_text(target), "someone else's");

  const fs::path fresh = directory.path() / "fresh.zip";
  ASSERT_TRUE(write_pending(fresh, "archive", Placement::keep_existing));
  EXPECT_EQ(file_text(fresh), "archive");
}

TEST(ReplaceFile, ModeOfNewAndExistingFiles) {
  TempDir directory;
  // A mask of 0277 would turn 0600 into 0400, so "exact" must ignore the mask. The later mask of
  // 022 turns 0666 into 0644 for less_umask. The mask is restored before any ASSERT can end the
  // test early.
  const mode_t saved_mask = ::umask(0277);
  const fs::path secret = directory.path() / "secret";
  Status exact = replace_file(secret, "key", 0600, NewFileMode::exact);
  ::umask(022);
  const fs::path plain = directory.path() / "plain";
  Status less_umask = replace_file(plain, "text", 0666, NewFileMode::less_umask);
  ::umask(saved_mask);
  ASSERT_TRUE(exact) << exact.error().message;
  ASSERT_TRUE(less_umask) << less_umask.error().message;
  EXPECT_EQ(mode_of(secret), 0600u);
  EXPECT_EQ(mode_of(plain), 0644u);

  ::chmod(plain.c_str(), 0640);
  // Replacing an existing file keeps that file's mode, 0640, instead of applying 0666 less the
  // mask.
  ASSERT_TRUE(replace_file(plain, "again", 0666, NewFileMode::less_umask));
  EXPECT_EQ(mode_of(plain), 0640u);
  EXPECT_EQ(file_text(plain), "again");
}

TEST(ReplaceFile, RefusesWhatIsNoRegularFileAndLeavesNothingBehind) {
  TempDir directory;
  const fs::path blocked = directory.path() / "blocked";
  fs::create_directories(blocked / "inner");
  // A directory at the target is refused, and the listing shows no temporary file left beside it.
  Status replaced = replace_file(blocked, "text", 0644, NewFileMode::less_umask);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, "replace " + blocked.string() + ": is a directory");
  EXPECT_THAT(names_in(directory.path()), ::testing::ElementsAre("blocked"));

  const fs::path missing_folder = directory.path() / "absent" / "file";
  EXPECT_FALSE(replace_file(missing_folder, "text", 0644, NewFileMode::less_umask));
}

TEST(ReadFile, ReadsEveryByteAndNamesThePathOnFailure) {
  TempDir directory;
  std::string bytes(200000, 'x');
  // A NUL early in the data must not cut the read short.
  bytes[7] = '\0';
  write_file(directory.path() / "big", bytes);
  auto read = read_file(directory.path() / "big");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, bytes);

  auto missing = read_file(directory.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "open " + (directory.path() / "none").string() + ": no such file or directory");
}

}  // namespace
}  // namespace rirederud
