/*
 * Tests the key file in four parts: decoding file text, finding the file under a home directory,
 * writing it, and reading it back from disk. Decoding is checked over a table of files, from
 * lenient cases through malformed YAML. Writing is checked on a fresh directory, over an existing
 * file, through a symbolic link and in a directory that cannot be written to. Reading is checked
 * for missing files, directories, special files and the size limit. Every disk case runs in its
 * own TempDir.
 */
#include "credentials/key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/files.h"
#include "support/temp_dir.h"

namespace rirederud::credentials {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

// A file's text and the expected outcome; api_key is compared only when ok is true.
struct ReadCase {
  std::string name;
  std::string file;
  bool ok;
  std::string api_key;
};

// One test instance per ReadCase, named after the case's name field.
class KeyFileDecoding : public ::testing::TestWithParam<ReadCase> {};

TEST_P(KeyFileDecoding, ReadsLeniently) {
  const auto& c = GetParam();
  auto config = decode_key_file(c.file);
  // Prints the decode error when a case unexpectedly fails, and a fixed word when it unexpectedly
  // succeeds.
  ASSERT_EQ(config.ok(), c.ok) << (config.ok() ? std::string("decoded") : config.error().message);
  if (c.ok) {
    EXPECT_EQ(config->api_key, c.api_key);
  }
}

// A missing key, an empty file, null or ~ all decode successfully to an empty api_key. Unquoted
// numbers and booleans keep the text as written. A list or mapping value, bad indentation, tabs
// used for indentation, junk after quotes or document markers, and invalid UTF-8 are refused.
INSTANTIATE_TEST_SUITE_P(
    Files, KeyFileDecoding,
    ::testing::Values(
        ReadCase{"Plain", "apikey: abcdefghijklmnop\nenv: rirederud\n", true, "abcdefghijklmnop"},
        ReadCase{"ExtraKeys", "other: 1\napikey: k\nnested: {a: [1, 2]}\n", true, "k"},
        ReadCase{"Empty", "", true, ""}, ReadCase{"CommentsOnly", "# nothing\n\n# here\n", true, ""},
        ReadCase{"NullValue", "apikey: null\n", true, ""}, ReadCase{"MissingKey", "env: x\n", true, ""},
        ReadCase{"NumberKeptAsWritten", "apikey: 0x1F\n", true, "0x1F"},
        ReadCase{"BooleanKeptAsWritten", "apikey: yes\n", true, "yes"},
        ReadCase{"DoubleQuoted", "apikey: \"123\"\n", true, "123"},
        ReadCase{"NoFinalLineFeed", "apikey: abc", true, "abc"},
        ReadCase{"ListValue", "apikey:\n  - a\n  - b\n", false, ""},
        ReadCase{"MappingValue", "apikey: {a: b}\n", false, ""},
        ReadCase{"NotYaml", "apikey: [unclosed\n", false, ""},
        ReadCase{"TopLevelList", "- apikey\n", false, ""},
        ReadCase{"TopLevelScalar", "just text\n", false, ""},
        ReadCase{"UnclosedDoubleQuote", "apikey: \"unterminated\n", false, ""},
        ReadCase{"UnclosedSingleQuote", "apikey: 'unterminated\nenv: x\n", false, ""},
        ReadCase{"FirstKeyIndented", " apikey: abc\nenv: x\n", false, ""},
        ReadCase{"SecondKeyIndented", "apikey: abc\n  env: x\n", false, ""},
        ReadCase{"TabIndentation", "apikey: abc\n\tenv: x\n", false, ""},
        ReadCase{"TabBeforeKey", "\tapikey: abc\n", false, ""},
        ReadCase{"JunkAfterDocumentMarker", "--- \"x\" y\napikey: abc\n", false, ""},
        ReadCase{"JunkAfterDocumentEnd", "apikey: abc\n... junk\n", false, ""},
        ReadCase{"JunkAfterQuotedKey", "apikey: \"abc\" junk\n", false, ""},
        ReadCase{"InvalidUtf8", "apikey: ab\xff\n", false, ""},
        ReadCase{"DocumentMarkers", "---\napikey: abc\n...\n", true, "abc"},
        ReadCase{"QuotedNullIsText", "apikey: 'null'\n", true, "null"},
        ReadCase{"TildeIsNull", "apikey: ~\n", true, ""},
        ReadCase{"TabInsideValue", "apikey: a\tb\n", true, "a\tb"}),
    [](const auto& info) { return info.param.name; });

// A home with doubled slashes, "." parts or a trailing slash reduces to the same location. A
// relative home is joined onto the second argument, so "rel" with "/base" gives
// "/base/rel/.rirederud".
TEST(KeyFileLocation, JoinsHomeAndCleansThePath) {
  struct Case {
    std::string home;
    std::string location;
  };
  for (const auto& [home, location] :
       {Case{"/home/ann", "/home/ann/.rirederud"}, Case{"/home/ann/", "/home/ann/.rirederud"},
        Case{"/home//ann/./", "/home/ann/.rirederud"}, Case{"rel", "/base/rel/.rirederud"}}) {
    auto found = key_file_location(home, "/base");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->string(), location);
  }
  // An empty home counts as undefined and fails with a fixed message, not with a path.
  auto found = key_file_location("", "/base");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message, "$HOME is not defined");
}

// Returns only the permission, set-id and sticky bits, so file-type bits in st_mode do not affect
// comparisons with values like 0600.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(KeyFileWriting, CreatesTheDirectoryAndAPrivateFile) {
  testing::TempDir temp;
  const fs::path location = temp.path() / "missing" / "home" / ".rirederud";
  // The two missing parent directories must be created by write_key_file itself.
  auto written = write_key_file(location, {"123456789012345", "rirederud"});
  ASSERT_TRUE(written.ok()) << written.error().message;
  // An all-digit key is written double-quoted, so it reads back as text and not as a number.
  EXPECT_EQ(file_text(location), "apikey: \"123456789012345\"\nenv: rirederud\n");
  EXPECT_EQ(mode_of(location), 0600u);
  auto read = read_key_file(location);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->api_key, "123456789012345");
  // No temporary file is left next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(location.parent_path()), fs::directory_iterator{}), 1);
}

TEST(KeyFileWriting, ReplacesAnExistingFileAndKeepsItsMode) {
  testing::TempDir temp;
  const fs::path location = temp.path() / ".rirederud";
  { std::ofstream(location) << "apikey: old-key-that-is-much-longer-than-the-new-one\nextra: kept?\n"; }
  chmod(location.c_str(), 0640);
  ASSERT_TRUE(write_key_file(location, {"new-key-0123456", "rirederud"}).ok());
  EXPECT_EQ(file_text(location), "apikey: new-key-0123456\nenv: rirederud\n");
  // A replaced file keeps its existing 0640 mode; only a new file gets 0600.
  EXPECT_EQ(mode_of(location), 0640u);
}

TEST(KeyFileWriting, WritesThroughALinkToTheFileItNames) {
  testing::TempDir temp;
  const fs::path real = temp.path() / "dotfiles" / "key";
  fs::create_directories(real.parent_path());
  { std::ofstream(real) << "apikey: old\n"; }
  const fs::path location = temp.path() / ".rirederud";
  fs::create_symlink(real, location);
  ASSERT_TRUE(write_key_file(location, {"linked-key-012345", "rirederud"}).ok());
  // The link itself must survive, with the new content landing in the file it points to.
  EXPECT_TRUE(fs::is_symlink(location));
  EXPECT_EQ(file_text(real), "apikey: linked-key-012345\nenv: rirederud\n");
}

TEST(KeyFileWriting, FailsWithoutTouchingTheOldFile) {
  testing::TempDir temp;
  const fs::path directory = temp.path() / "locked";
  fs::create_directories(directory);
  const fs::path location = directory / ".rirederud";
  { std::ofstream(location) << "apikey: original\n"; }
  // Read and execute only: the existing file can be seen, but nothing can be created or renamed in
  // the directory.
  chmod(directory.c_str(), 0500);
  auto written = write_key_file(location, {"replacement-key-1", "rirederud"});
  // Permissions are restored before any assertion, so the temporary directory can still be removed
  // if the test stops early.
  chmod(directory.c_str(), 0700);
  if (geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind root";
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().message.find("permission denied"), std::string::npos) << written.error().message;
  // The error message must not echo the key that was being written.
  EXPECT_EQ(written.error().message.find("replacement-key-1"), std::string::npos);
  EXPECT_EQ(file_text(location), "apikey: original\n");
}

TEST(KeyFileReading, ReportsAMissingFileOrADirectory) {
  testing::TempDir temp;
  auto missing = read_key_file(temp.path() / ".rirederud");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "no such file or directory");
  // A directory at the location is refused as well, without the test fixing the message.
  EXPECT_FALSE(read_key_file(temp.path()).ok());
}

// A FIFO would block every command and a link to an endless device would read
// until memory ran out; both are refused at once, like an oversized file.
TEST(KeyFileReading, OnlyASaneRegularFileIsRead) {
  testing::TempDir temp;
  const fs::path fifo = temp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device_link = temp.path() / "zero";
  fs::create_symlink("/dev/zero", device_link);
  const fs::path huge = temp.path() / "huge";
  // 8 bytes of "apikey: ", 65536 bytes of key and a line feed make 65545 bytes, just over the
  // limit.
  std::ofstream(huge) << "apikey: " << std::string(64 * 1024, 'k') << "\n";
  const fs::path largest = temp.path() / "largest";
  // 8 + (65536 - 9) + 1 = 65536 bytes, exactly 64 KiB, which must still be read; the limit
  // includes its end.
  std::ofstream(largest) << "apikey: " << std::string(64 * 1024 - 9, 'k') << "\n";

  struct Case {
    fs::path location;
    std::string refusal;
  };
  const Case cases[] = {
      {fifo, "not a regular file"},
      {device_link, "not a regular file"},
      {huge, "larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    auto read = read_key_file(c.location);
    ASSERT_FALSE(read.ok()) << c.location;
    EXPECT_EQ(read.error().message, c.refusal);
  }
  auto read = read_key_file(largest);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // The whole key, 65527 characters, comes back with nothing cut off.
  EXPECT_EQ(read->api_key.size(), 64u * 1024 - 9);
}

}  // namespace
}  // namespace rirederud::credentials
