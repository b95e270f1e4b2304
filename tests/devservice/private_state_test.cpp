/*
 * Checks that the database file, its write-ahead log and the state folder end up owner-only (0600
 * for files, 0700 for the folder), whether they are created new or found with wider modes. Each
 * path that had to be narrowed yields one warning naming it. It also checks read_seed_key_file:
 * keys are read trimmed, one per line, files that others can read are flagged, and anything that
 * is not a small regular file holding a key is refused. mode_of and write_text set up and inspect
 * permission bits on real files in a scratch directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "devservice/seed_keys.h"
#include "devservice/state/private_files.h"
#include "support/temp_dir.h"

namespace rirederud::devservice {
namespace {

using rirederud::testing::TempDir;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat facts {};
  EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
  // Masks to the permission, setuid, setgid and sticky bits, dropping the file-type bits.
  return facts.st_mode & 07777;
}

void write_text(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  // The ofstream is a temporary, so the file is closed before chmod. Setting the mode afterwards
  // means umask does not affect it.
  std::ofstream(path) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(PrivateState, TheDatabaseAndFolderAreOwnerOnlyWhetherNewOrFoundOpen) {
  struct Case {
    const char* name;
    bool folder;
    std::optional<mode_t> existing;
    bool warned;
  };
  // Each case is either new (no existing mode) or found with a mode. Only modes wider than
  // owner-only should warn: 0644 and 0755 warn, 0600 does not.
  for (const auto& [name, folder, existing, warned] :
       std::vector<Case>{{"new.db", false, std::nullopt, false},
                         {"open.db", false, 0644, true},
                         {"private.db", false, 0600, false},
                         {"new-state/functions", true, std::nullopt, false},
                         {"open-state", true, 0755, true}}) {
    SCOPED_TRACE(name);
    TempDir scratch;
    auto path = scratch.path() / name;
    // The new nested folder case has no parent yet, so make_private_folder must create new-state
    // as well.
    if (existing && folder) {
      std::filesystem::create_directories(path);
      ASSERT_EQ(::chmod(path.c_str(), *existing), 0);
    } else if (existing) {
      write_text(path, "", *existing);
    }
    // With umask 022, plainly created files get 0644 and folders 0755, so the expected 0600/0700
    // shows the code sets modes itself. The old umask is restored before any assertion can return.
    const mode_t old_umask = ::umask(022);
    PermissionWarnings warnings;
    auto made = folder ? make_private_folder(path, warnings) : make_private_database(path, warnings);
    ::umask(old_umask);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(mode_of(path), folder ? 0700u : 0600u);
    EXPECT_EQ(warnings.size(), warned ? 1u : 0u);
    if (warned) {
      // The warning must name the path it narrowed.
      EXPECT_NE(warnings[0].find(path.string()), std::string::npos) << warnings[0];
    }
  }
}

TEST(PrivateState, AnOpenWriteAheadLogIsNarrowedWithItsDatabase) {
  TempDir scratch;
  auto database = scratch.path() / "service.db";
  write_text(database, "", 0600);
  // The database is already 0600, so the single expected warning comes from the 0644 -wal file
  // beside it, which is narrowed too.
  write_text(scratch.path() / "service.db-wal", "", 0644);
  PermissionWarnings warnings;
  ASSERT_TRUE(make_private_database(database, warnings));
  EXPECT_EQ(mode_of(scratch.path() / "service.db-wal"), 0600u);
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(SeedKeyFile, KeysAreReadOnePerLineAndOpenFilesAreFlagged) {
  TempDir scratch;
  auto path = scratch.path() / "keys";
  // Leading and trailing blanks, the blank line and the CR before LF are all stripped.
  write_text(path, "  first-key-0123456789 \n\n\tsecond-key-0123456789\r\n", 0600);
  auto keys = read_seed_key_file(path);
  ASSERT_TRUE(keys) << keys.error().message;
  EXPECT_EQ(keys->keys, (std::vector<std::string>{"first-key-0123456789", "second-key-0123456789"}));
  EXPECT_FALSE(keys->readable_by_others);

  // Widening the same file to 0644 changes only the flag; reading still succeeds.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  keys = read_seed_key_file(path);
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->readable_by_others);
}

TEST(SeedKeyFile, WhatIsNoKeyFileIsRefusedWithoutWaiting) {
  TempDir scratch;
  // A file of blanks and empty lines has no key once trimmed.
  write_text(scratch.path() / "blank", " \n\n", 0600);
  // Opening a FIFO for reading blocks until a writer opens it, so it must be refused by its file
  // type without being read.
  ASSERT_EQ(::mkfifo((scratch.path() / "fifo").c_str(), 0600), 0);
  // 70 KiB of one character is refused for its size, not for its content.
  write_text(scratch.path() / "huge", std::string(70 * 1024, 'k'), 0600);
  // "missing" is never created, and "." is the scratch folder itself.
  for (const auto& [name, message] :
       std::vector<std::pair<std::string, std::string>>{{"blank", "holds no key"},
                                                        {"fifo", "not a regular file"},
                                                        {"huge", "larger than"},
                                                        {"missing", "no such file"},
                                                        {".", "directory"}}) {
    SCOPED_TRACE(name);
    auto keys = read_seed_key_file(scratch.path() / name);
    ASSERT_FALSE(keys);
    EXPECT_NE(keys.error().message.find(message), std::string::npos) << keys.error().message;
  }
}

}  // namespace
}  // namespace rirederud::devservice
