/*
 * Checks read_zip and is_safe_entry_name against archives made by build_zip, including damaged and
 * oversized ones. Successful reads return entries in archive order, each with its name, content
 * and a directory flag. Failures come back as errors whose messages the tests search for a key
 * phrase.
 */
#include "devservice/platform/zip_reader.h"

#include <gtest/gtest.h>

#include "zip_builder.h"

namespace rirederud::devservice {
namespace {

using testing::build_zip;

TEST(ZipReader, ReadsStoredAndDeflatedEntriesAndDirectories) {
  const std::string big(100000, 'x');
  // A name ending in a slash marks a directory. The two stored entries take the uncompressed path,
  // while the large deflated one must be inflated to far more than it occupies.
  auto entries =
      read_zip(build_zip({{"fn/", "", false}, {"fn/a.txt", "alpha", false}, {"fn/big.txt", big, true}}));
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_TRUE((*entries)[0].is_directory);
  EXPECT_EQ((*entries)[1].name, "fn/a.txt");
  EXPECT_EQ((*entries)[1].content, "alpha");
  EXPECT_EQ((*entries)[2].content, big);
}

TEST(ZipReader, EntryNamesThatCouldLeaveTheFolderAreUnsafe) {
  struct Case {
    const char* name;
    bool safe;
  };
  // Two dots are unsafe only as a whole path part, so "..hidden" and "a..b" pass. "..", absolute
  // paths, backslashes, drive letters and the empty name are refused.
  for (auto [name, safe] : std::vector<Case>{{"fn/main.go", true},
                                             {"fn/..hidden", true},
                                             {"fn/a..b/c", true},
                                             {"../fn/main.go", false},
                                             {"fn/../../etc/passwd", false},
                                             {"fn/..", false},
                                             {"/etc/passwd", false},
                                             {"fn\\..\\x", false},
                                             {"C:/x", false},
                                             {"", false}}) {
    EXPECT_EQ(is_safe_entry_name(name), safe) << name;
  }
  // One unsafe name fails the whole archive, even though the other entry is fine.
  auto entries = read_zip(build_zip({{"fn/quelmspec.json", "{}"}, {"fn/../../x", "y"}}));
  ASSERT_FALSE(entries);
  EXPECT_NE(entries.error().message.find("unsafe entry name"), std::string::npos);
}

TEST(ZipReader, DamagedArchivesAreRefusedNotTrusted) {
  const std::string good = build_zip({{"fn/a.txt", std::string(5000, 'a') + "tail"}});
  std::string flipped = good;
  // The local header is 30 bytes plus the 8-byte name, so the data starts at offset 38.
  flipped[40] ^= 0x55;  // inside the compressed data
  std::string bad_crc = good;
  // The end record is 22 bytes and a central record has 46 bytes before its name, so this is where
  // the only directory record starts. Offset 16 in it is the CRC, whose low bit is flipped.
  const std::size_t central_entry = good.size() - 22 - 46 - std::string("fn/a.txt").size();
  bad_crc[central_entry + 16] ^= 0x01;
  std::string huge_count = good;
  // Offset 10 of the 22-byte end record is the total entry count, so this claims 127 entries when
  // only one exists.
  huge_count[huge_count.size() - 12] = '\x7f';

  struct Case {
    const char* what;
    std::string archive;
  };
  for (const auto& [what, archive] :
       std::vector<Case>{{"empty", ""},
                         {"not a zip", "hello, this is plain text"},
                         {"cut in half", good.substr(0, good.size() / 2)},
                         {"cut before the end record", good.substr(0, good.size() - 3)},
                         {"corrupt deflate data", flipped},
                         {"wrong checksum", bad_crc},
                         {"more entries than present", huge_count}}) {
    EXPECT_FALSE(read_zip(archive)) << what;
  }
}

TEST(ZipReader, ArchivesThatExpandBeyondTheLimitAreRefused) {
  // Two megabytes of zeros deflate to under 10000 bytes, so the limit must apply to expanded
  // sizes, not to the archive's length.
  const std::string archive = build_zip({{"fn/zeros", std::string(2 * 1024 * 1024, '\0')}});
  EXPECT_LT(archive.size(), 10000u);
  ZipLimits limits;
  limits.max_total_bytes = 1024 * 1024;
  auto entries = read_zip(archive, limits);
  ASSERT_FALSE(entries);
  EXPECT_NE(entries.error().message.find("size limit"), std::string::npos);

  // max_total_bytes stays at one megabyte, so the two one-byte entries fail on the entry count
  // alone.
  limits.max_entries = 1;
  EXPECT_FALSE(read_zip(build_zip({{"fn/a", "a"}, {"fn/b", "b"}}), limits));
}

}  // namespace
}  // namespace rirederud::devservice
