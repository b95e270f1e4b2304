/*
 * Packs small project trees built in temporary directories with pack_tree and checks the result
 * end to end. The pack helper fills in the top folder and the exclusions, writes the archive
 * through a file descriptor and reads the bytes back. parse_archive exposes the central and local
 * headers, while python_listing and unzip_test cross-check with outside tools and are skipped when
 * those tools are absent. The tests cover walk order and exclusions, header modes, times and
 * flags, exact contents, symbolic links, identical output across thread counts and read-ahead
 * limits, the archive leaving itself out, error messages that name the path, the stop callback,
 * files changing while packed, and Zip64 for a sparse file past 4 GiB.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "project/zip/packer.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/zip_reading.h"

namespace rirederud::project::zip {
namespace {

namespace fs = std::filesystem;
using rirederud::testing::TempDir;
namespace reading = rirederud::testing::zip;

// Fixture files get one mode unless a test names another, so that headers can
// be compared exactly.
void write_file(const fs::path& path, const std::string& content, mode_t mode = 0644) {
  testing::write_file(path, content, mode);
}

// The same timestamp as the DOS cases in the format tests, so the expected date and time fields
// are known.
constexpr std::int64_t fixed_time = 1714564800;

// Gives every entry the same time so that headers can be compared exactly.
void fix_times(const fs::path& root) {
  // Sets both access and modification time. AT_SYMLINK_NOFOLLOW changes a link's own time rather
  // than its target's, which may lie outside the tree or not exist. The root is set separately
  // because recursive_directory_iterator does not yield it.
  const timespec times[2] = {{fixed_time, 0}, {fixed_time, 0}};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  ::utimensat(AT_FDCWD, root.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

struct Packed {
  Status status;
  std::string bytes;
};

// A non-empty exclude list in options replaces the defaults rather than adding to them. The root's
// own path is passed as the display name, and the file is read only after the descriptor is
// closed.
Packed pack(const fs::path& root, const fs::path& archive, PackOptions options = {}) {
  if (options.top_folder.empty()) options.top_folder = "fn";
  if (options.exclude_patterns.empty()) {
    options.exclude_patterns = {".git", ".idea", "vendor", "node_modules", ".temp-repo"};
  }
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Packed packed{pack_tree(root, root.string(), fd, options), {}};
  ::close(fd);
  packed.bytes = testing::file_text(archive);
  return packed;
}

// A pseudo-random but compressible text, the same on every run.
std::string sample_text(std::size_t size, unsigned seed) {
  std::string text;
  text.reserve(size);
  // The multiplier spreads consecutive seeds apart, and the + 1 keeps seed 0 from starting the
  // generator at 0.
  std::uint32_t state = seed * 2654435761u + 1;
  static const char* words[] = {"alpha ",   "beta ", "gamma ", "delta\n",
                                "epsilon ", "zeta ", "eta\t",  "theta "};
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    // The top three bits of the state pick one of the eight words.
    text += words[state >> 29];
    // Roughly one step in 256 appends the state in decimal, so the text is not made of the eight
    // words alone.
    if ((state & 0xFF) == 7) text += std::to_string(state);
  }
  // The last word may overshoot, so the text is trimmed to exactly size bytes.
  text.resize(size);
  return text;
}

// Bytes with no pattern a compressor could use, the same on every run.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  // Runs a xorshift generator with shifts 13, 7 and 17 from a fixed non-zero seed, and keeps the
  // top byte of each state as one output byte.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state >> 56);
  }
  return bytes;
}

// label names the case in the trace, build fills the root directory, and names lists the entries
// expected in archive order.
struct TreeCase {
  std::string label;
  std::function<void(const fs::path&)> build;
  std::vector<std::string> names;
};

TEST(ZipTree, EntriesInWalkOrderWithExclusions) {
  // Expected names follow the byte order of the path, so '.' and upper case come before lower
  // case. Each directory comes before its contents, with a trailing slash. fn/ is always first,
  // even for an empty tree, and empty directories are kept.
  const TreeCase cases[] = {
      {"empty directory", [](const fs::path&) {}, {"fn/"}},
      {"nested",
       [](const fs::path& root) {
         write_file(root / "z.txt", "z");
         write_file(root / "a/b/c.txt", "c");
         write_file(root / "a/d.txt", "d");
         write_file(root / "B.txt", "upper case sorts first");
         write_file(root / ".env", "KEY=1\n");
         fs::create_directories(root / "a/empty");
       },
       {"fn/", "fn/.env", "fn/B.txt", "fn/a/", "fn/a/b/", "fn/a/b/c.txt", "fn/a/d.txt", "fn/a/empty/",
        "fn/z.txt"}},
      {"excluded words anywhere below the root",
       [](const fs::path& root) {
         // Exclusions apply at any depth and also drop names that merely begin with an excluded
         // word: .github, .gitignore and vendors.txt are left out here, and only src/ and
         // src/ok.js remain.
         write_file(root / ".git/config", "x");
         write_file(root / ".github/workflows/ci.yml", "x");
         write_file(root / ".gitignore", "x");
         write_file(root / ".idea/misc.xml", "x");
         write_file(root / "vendor/lib.go", "x");
         write_file(root / "vendors.txt", "x");
         write_file(root / "src/node_modules/m/index.js", "x");
         write_file(root / "src/.temp-repo/x", "x");
         write_file(root / "src/ok.js", "ok");
       },
       {"fn/", "fn/src/", "fn/src/ok.js"}},
      {"names that need care",
       [](const fs::path& root) {
         // Bytes of 0x80 and above sort after every ASCII byte, so the UTF-8 name comes last.
         write_file(root / "\xc3\xbcn\xc3\xaf.txt", "u");
         write_file(root / "back\\slash", "b");
         write_file(root / "with space", "s");
       },
       {"fn/", "fn/back\\slash", "fn/with space", "fn/\xc3\xbcn\xc3\xaf.txt"}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir temp;
    const fs::path root = temp.path() / "project";
    fs::create_directories(root);
    c.build(root);
    const Packed packed = pack(root, temp.path() / "out.zip");
    ASSERT_TRUE(packed.status) << packed.status.error().message;
    auto archive = reading::parse_archive(packed.bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(reading::entry_names(*archive), c.names);
    // These cross-checks run only when the outside tool is installed.
    if (auto listing = reading::python_listing(temp.path() / "out.zip")) {
      EXPECT_EQ(listing->find("error"), std::string::npos) << *listing;
      EXPECT_EQ(listing->find("bad crc"), std::string::npos) << *listing;
    }
    if (auto status = reading::unzip_test(temp.path() / "out.zip")) {
      EXPECT_EQ(*status, 0);
    }
  }
}

// Excluded words in the directories above the root do not count; only names below the root are
// matched.
TEST(ZipTree, ProjectBelowAnExcludedWordPacksNormally) {
  TempDir temp;
  const fs::path root = temp.path() / "vendor" / "node_modules" / "project";
  write_file(root / "main.py", "print(1)\n");
  const Packed packed = pack(root, temp.path() / "out.zip");
  ASSERT_TRUE(packed.status);
  auto archive = reading::parse_archive(packed.bytes);
  ASSERT_TRUE(archive);
  EXPECT_EQ(reading::entry_names(*archive), (std::vector<std::string>{"fn/", "fn/main.py"}));
}

TEST(ZipTree, HeadersCarryModesTimesAndFlags) {
  TempDir temp;
  const fs::path root = temp.path() / "project";
  write_file(root / "run.sh", "#!/bin/sh\necho hi\n", 0755);
  write_file(root / "frozen.txt", "read only", 0444);
  write_file(root / "setuid", "s", 04755);
  write_file(root / "tilde~", "t");
  // The directory modes are set with chmod so the process umask cannot change the expected 040700
  // and 040755.
  fs::create_directories(root / "private");
  ::chmod((root / "private").c_str(), 0700);
  ::chmod(root.c_str(), 0755);
  fix_times(root);
  const Packed packed = pack(root, temp.path() / "out.zip");
  ASSERT_TRUE(packed.status);
  auto archive = reading::parse_archive(packed.bytes);
  ASSERT_TRUE(archive);
  struct Expected {
    std::string name;
    std::uint32_t attributes;
    std::uint16_t flags;
    std::uint16_t method;
  };
  // Flag 0x0008 marks a data descriptor on deflated files, and tilde~ also gets 0x0800, the UTF-8
  // flag. Directories are stored with method 0 and flags 0. Entries follow byte order, so
  // central[i] and local[i] line up with this table.
  const Expected expected[] = {
      {"fn/", 040755u << 16 | 0x10, 0, 0},         {"fn/frozen.txt", 0100444u << 16 | 0x01, 0x0008, 8},
      {"fn/private/", 040700u << 16 | 0x10, 0, 0}, {"fn/run.sh", 0100755u << 16, 0x0008, 8},
      {"fn/setuid", 0104755u << 16, 0x0008, 8},    {"fn/tilde~", 0100644u << 16, 0x0808, 8},
  };
  ASSERT_EQ(archive->central.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& central = archive->central[i];
    const auto& local = archive->local[i];
    SCOPED_TRACE(central.name);
    EXPECT_EQ(central.name, expected[i].name);
    EXPECT_EQ(central.external_attributes, expected[i].attributes);
    EXPECT_EQ(central.flags, expected[i].flags);
    EXPECT_EQ(local.flags, expected[i].flags);
    EXPECT_EQ(central.method, expected[i].method);
    EXPECT_EQ(central.version_made_by, 0x0314);
    EXPECT_EQ(central.version_needed, 20);
    EXPECT_EQ(central.dos_date, (44 << 9) | (5 << 5) | 1);
    EXPECT_EQ(central.dos_time, 12 << 11);
    EXPECT_EQ(central.extra, reading::timestamp_extra(fixed_time));
    EXPECT_EQ(local.extra, central.extra);
    if (central.method == 8) {
      // The data descriptor follows the data and repeats the central values.
      const std::size_t at =
          central.local_header_offset + 30 + local.name.size() + local.extra.size() + central.compressed_size;
      std::string descriptor = packed.bytes.substr(at, 16);
      EXPECT_EQ(descriptor.substr(0, 4), std::string("PK\x07\x08", 4));
      EXPECT_EQ(static_cast<unsigned char>(descriptor[4]), central.crc32 & 0xFF);
    } else {
      EXPECT_EQ(central.compressed_size, 0u);
    }
  }
}

TEST(ZipTree, ContentsReadBackExactly) {
  TempDir temp;
  const fs::path root = temp.path() / "project";
  write_file(root / "empty", "");
  write_file(root / "hello.txt", "hello\n");
  // 3'000'000 bytes of compressible text.
  write_file(root / "big.txt", sample_text(3'000'000, 1));
  // Large enough that its output is made in mapped memory and trimmed.
  write_file(root / "huge.txt", sample_text(5'000'000, 2));
  write_file(root / "noise.bin", noise(300'000));
  const Packed packed = pack(root, temp.path() / "out.zip");
  ASSERT_TRUE(packed.status);
  // Data that does not compress is stored in Deflate blocks: a few bytes more.
  auto archive = reading::parse_archive(packed.bytes);
  ASSERT_TRUE(archive);
  for (const auto& header : archive->central) {
    if (header.name == "fn/noise.bin") {
      // Deflate stored blocks add five bytes per 65535: 300'000 bytes need five blocks, or 25
      // extra bytes, well inside the 64 allowed.
      EXPECT_LE(header.compressed_size, 300'000u + 64);
    }
  }
  auto listing = reading::python_listing(temp.path() / "out.zip");
  if (!listing) GTEST_SKIP() << "python3 is not available to read the archive back";
  // Each line gives the name, octal mode, uncompressed size and content in hex, with "-" in place
  // of the content for the large files.
  EXPECT_EQ(*listing,
            "fn/\t40755\t0\t\n"
            "fn/big.txt\t100644\t3000000\t-\n"
            "fn/empty\t100644\t0\t\n"
            "fn/hello.txt\t100644\t6\t68656c6c6f0a\n"
            "fn/huge.txt\t100644\t5000000\t-\n"
            "fn/noise.bin\t100644\t300000\t-\n");
}

TEST(ZipTree, LinksAreStoredAsLinks) {
  TempDir temp;
  const fs::path root = temp.path() / "project";
  write_file(root / "real.txt", "real");
  fs::create_directories(root / "dir");
  write_file(temp.path() / "outside/secret", "must not be read");
  // The link targets are relative: c-outside points outside the tree and d-dangling at nothing.
  // Each link becomes an entry of mode 120777 whose data is its target text; "../outside/secret"
  // is 17 bytes. Nothing appears under b-dir-link, so the link was not followed.
  fs::create_symlink("real.txt", root / "a-link");
  fs::create_symlink("dir", root / "b-dir-link");
  fs::create_symlink("../outside/secret", root / "c-outside");
  fs::create_symlink("nowhere", root / "d-dangling");
  const Packed packed = pack(root, temp.path() / "out.zip");
  ASSERT_TRUE(packed.status) << packed.status.error().message;
  auto listing = reading::python_listing(temp.path() / "out.zip");
  if (!listing) GTEST_SKIP() << "python3 is not available to read the archive back";
  EXPECT_EQ(*listing,
            "fn/\t40755\t0\t\n"
            "fn/a-link\t120777\t8\t7265616c2e747874\n"
            "fn/b-dir-link\t120777\t3\t646972\n"
            "fn/c-outside\t120777\t17\t2e2e2f6f7574736964652f736563726574\n"
            "fn/d-dangling\t120777\t7\t6e6f7768657265\n"
            "fn/dir/\t40755\t0\t\n"
            "fn/real.txt\t100644\t4\t7265616c\n");
}

TEST(ZipTree, SameBytesForAnyThreadCountAndReadAhead) {
  TempDir temp;
  const fs::path root = temp.path() / "project";
  // Sizes 100 + i * 997 run from 100 to 38'983 bytes. With whole_limit 8192 and piece_size 16384,
  // the small files go whole and the others split into up to three pieces.
  for (int i = 0; i < 40; ++i)
    write_file(root / ("src/file" + std::to_string(i) + ".js"), sample_text(100 + i * 997, i));
  write_file(root / "large.txt", sample_text(700'000, 99));
  write_file(root / "boundary.txt", sample_text(3 * 16384, 5));  // ends exactly on a piece
  fix_times(root);
  std::string first;
  struct Setting {
    unsigned threads;
    std::size_t read_ahead;
  };
  // Thread counts from 1 to 8 and read-ahead limits from one byte to 16 MiB must all give
  // byte-identical archives. The first run is kept and checked with the listing, and later runs
  // are compared with it.
  for (Setting setting : {Setting{1, 1 << 20}, Setting{2, 1}, Setting{4, 64 << 10}, Setting{8, 16 << 20}}) {
    PackOptions options;
    options.threads = setting.threads;
    options.whole_limit = 8192;
    options.piece_size = 16384;
    options.read_ahead_limit = setting.read_ahead;
    const Packed packed = pack(root, temp.path() / "out.zip", options);
    ASSERT_TRUE(packed.status);
    // first is empty only before the first run, because any archive holds at least its headers.
    if (first.empty()) {
      first = packed.bytes;
      if (auto listing = reading::python_listing(temp.path() / "out.zip")) {
        EXPECT_NE(listing->find("fn/large.txt\t100644\t700000\t-\n"), std::string::npos) << *listing;
        EXPECT_EQ(listing->find("error"), std::string::npos) << *listing;
        EXPECT_EQ(listing->find("bad crc"), std::string::npos) << *listing;
      }
    } else {
      EXPECT_TRUE(packed.bytes == first) << "threads " << setting.threads;
    }
  }
}

TEST(ZipTree, ArchiveBeingWrittenIsNeverPacked) {
  TempDir temp;
  const fs::path root = temp.path() / "project";
  write_file(root / "a.txt", "a");
  const fs::path archive_path = root / "sub" / "fn.zip";
  fs::create_directories(archive_path.parent_path());
  // The archive is created inside the tree being packed. skip matches the device and inode of the
  // open file, so fn.zip is left out while sub/ is still listed.
  const int fd = ::open(archive_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat info {};
  ::fstat(fd, &info);
  PackOptions options;
  options.top_folder = "fn";
  options.skip = {{info.st_dev, info.st_ino}};
  ASSERT_TRUE(pack_tree(root, "project", fd, options));
  ::close(fd);
  auto archive = reading::parse_archive(testing::file_text(archive_path));
  ASSERT_TRUE(archive);
  EXPECT_EQ(reading::entry_names(*archive), (std::vector<std::string>{"fn/", "fn/a.txt", "fn/sub/"}));
}

TEST(ZipTree, FailuresNameThePath) {
  TempDir temp;
  const fs::path root = temp.path() / "project";
  write_file(root / "a.txt", "a");
  // A FIFO is neither a regular file, a directory nor a link. The message joins the display name
  // "project" with the relative path, not the temporary directory.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  const int fd = ::open((temp.path() / "out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  PackOptions options;
  options.top_folder = "fn";
  const Status status = pack_tree(root, "project", fd, options);
  ::close(fd);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "cannot pack project/pipe: not a regular file, directory or symbolic link");
}

TEST(ZipTree, StopsWhenAsked) {
  TempDir temp;
  const fs::path root = temp.path() / "project";
  for (int i = 0; i < 10; ++i) write_file(root / ("f" + std::to_string(i)), "data");
  const int fd = ::open((temp.path() / "out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  PackOptions options;
  options.top_folder = "fn";
  int asked = 0;
  // The callback runs once per entry: the root, f0, f1 and f2 get false. The fifth call, for f3,
  // returns true; packing ends with "interrupted" and never asks again, so asked ends at 5.
  options.stop_requested = [&asked] { return ++asked > 4; };
  const Status status = pack_tree(root, "project", fd, options);
  ::close(fd);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "interrupted");
  EXPECT_EQ(asked, 5);
}

// The file is changed between two of its pieces, as an editor or a build
// writing into the project while it is packed would.
TEST(ZipTree, AFileThatChangesSizeWhilePackedStopsPacking) {
  for (bool grows : {false, true}) {
    TempDir temp;
    const fs::path root = temp.path() / "project";
    const fs::path file = root / "log.txt";
    write_file(file, std::string(8192, 'x'));
    const int fd = ::open((temp.path() / "out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    PackOptions options;
    options.top_folder = "fn";
    // whole_limit and piece_size of 1024 split the 8192-byte file into eight pieces. One thread
    // keeps the call order fixed: the root, log.txt, the first piece, then call 4 before the
    // second piece, where the file changes.
    options.whole_limit = 1024;
    options.piece_size = 1024;
    options.threads = 1;
    int asked = 0;
    options.stop_requested = [&] {
      // Asked once per entry, then before each piece of the large file.
      if (++asked == 4) {
        if (grows) {
          std::ofstream(file, std::ios::app) << "more";
        } else {
          // Shrinking to 1500 bytes and growing by four bytes must both give the same message.
          fs::resize_file(file, 1500);
        }
      }
      return false;
    };
    const Status status = pack_tree(root, "project", fd, options);
    ::close(fd);
    ASSERT_FALSE(status) << grows;
    EXPECT_EQ(status.error().message, "cannot pack project/log.txt: it changed size while it was packed");
  }
}

// Files are read after the walk has passed them, so a file can change in
// between; the failure told is still the first in walk order, here before the
// FIFO that ends the walk.
TEST(ZipTree, AFileChangedAfterItWasWalkedIsToldFirst) {
  struct Case {
    const char* change;
    std::function<void(const fs::path&)> apply;
    std::string message;
  };
  // Removal surfaces as the open error in errno words, the FIFO as a changed file, and 5000 bytes,
  // past whole_limit 1024, as a size change. All three come before the pipe's own error.
  const std::vector<Case> cases = {
      {"removed", [](const fs::path& file) { fs::remove(file); },
       "open project/a.txt: no such file or directory"},
      {"replaced by a FIFO",
       [](const fs::path& file) {
         fs::remove(file);
         ::mkfifo(file.c_str(), 0644);
       },
       "cannot pack project/a.txt: it changed while packing"},
      {"grown past the whole-file limit",
       [](const fs::path& file) { write_file(file, std::string(5000, 'x')); },
       "cannot pack project/a.txt: it changed size while it was packed"},
  };
  for (const Case& test : cases) {
    TempDir temp;
    const fs::path root = temp.path() / "project";
    write_file(root / "a.txt", "a");
    write_file(root / "b.txt", "b");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
    const int fd = ::open((temp.path() / "out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    PackOptions options;
    options.top_folder = "fn";
    options.whole_limit = 1024;
    int asked = 0;
    // Asked before the root, a.txt, b.txt and the FIFO in turn.
    options.stop_requested = [&] {
      // The third call comes for b.txt: a.txt has been walked but not yet read, so its size and
      // type from the walk no longer match the file.
      if (++asked == 3) test.apply(root / "a.txt");
      return false;
    };
    const Status status = pack_tree(root, "project", fd, options);
    ::close(fd);
    ASSERT_FALSE(status) << test.change;
    EXPECT_EQ(status.error().message, test.message) << test.change;
  }
}

TEST(ZipTree, UnreadableFileStopsPacking) {
  // The superuser bypasses file permissions, so mode 0 would not make the open fail.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which can read any file";
  TempDir temp;
  const fs::path root = temp.path() / "project";
  // Mode 0 blocks reading. z.txt after it shows that packing stops at the first failure instead of
  // passing over it.
  write_file(root / "secret.txt", "s", 0);
  write_file(root / "z.txt", "z");
  const int fd = ::open((temp.path() / "out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  PackOptions options;
  options.top_folder = "fn";
  const Status status = pack_tree(root, "project", fd, options);
  ::close(fd);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "open project/secret.txt: permission denied");
}

TEST(ZipTree, FileBeyondFourGibibytesUsesZip64) {
  TempDir temp;
  const fs::path root = temp.path() / "project";
  fs::create_directories(root);
  const std::uint64_t size = (std::uint64_t{1} << 32) + 4096;
  const int fd = ::open((root / "huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  // ftruncate extends the file without writing data, and writing three bytes at the end makes only
  // the last block real.
  const bool sparse_ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                         ::pwrite(fd, "end", 3, static_cast<off_t>(size - 3)) == 3;
  if (fd >= 0) ::close(fd);
  struct stat info {};
  // st_blocks counts 512-byte units. If more than 64 MiB is allocated, the file system filled the
  // file in, and the test skips rather than use that much disk.
  if (!sparse_ok || ::stat((root / "huge.bin").c_str(), &info) != 0 ||
      static_cast<std::uint64_t>(info.st_blocks) * 512 > (std::uint64_t{64} << 20)) {
    GTEST_SKIP() << "the temporary file system cannot hold a sparse 4 GiB file";
  }
  write_file(root / "small.txt", "after the big one");
  const Packed packed = pack(root, temp.path() / "out.zip");
  ASSERT_TRUE(packed.status) << packed.status.error().message;
  auto archive = reading::parse_archive(packed.bytes);
  ASSERT_TRUE(archive);
  // Entries sort as fn/, fn/huge.bin and fn/small.txt. Only the huge file needs version 45 in both
  // headers; small.txt after it stays at 20, so the Zip64 choice is made per entry.
  ASSERT_EQ(archive->central.size(), 3u);
  const auto& huge = archive->central[1];
  EXPECT_EQ(huge.name, "fn/huge.bin");
  EXPECT_EQ(huge.uncompressed_size, size);
  EXPECT_EQ(huge.version_needed, 45);
  EXPECT_EQ(archive->local[1].version_needed, 45);
  EXPECT_EQ(archive->central[2].version_needed, 20);
  if (auto status = reading::unzip_test(temp.path() / "out.zip")) {
    EXPECT_EQ(*status, 0);
  }
}

}  // namespace
}  // namespace rirederud::project::zip
