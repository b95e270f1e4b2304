/*
 * Tests the low-level file helpers: FileHandle ownership, whole-file reads with and without a size
 * bound, bounded reads from a descriptor, and copying between descriptors. Pipes filled up front
 * stand in for streams with a known end. Each failure message is checked to begin with the
 * operation and path, or the label the caller gave.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "support/files.h"
#include "support/temp_dir.h"

namespace rirederud {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::TempDir;
using testing::write_file;

// F_GETFD returns -1 on a descriptor that is not open.
bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A pipe whose writing end has sent `bytes` and is closed.
FileHandle pipe_holding(const std::string& bytes) {
  // Everything is written before any read, so the bytes must fit in the pipe's buffer. The const
  // writing handle is destroyed on return, closing the write end, so the reader sees end of file
  // after the bytes.
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  FileHandle reading(ends[0]);
  const FileHandle writing(ends[1]);
  EXPECT_TRUE(write_all(writing.get(), bytes));
  return reading;
}

TEST(FileHandle, OwnershipMovesAndCanBeGivenUp) {
  TempDir temp;
  write_file(temp.path() / "f", "x");
  int fd = -1;
  {
    FileHandle first(::open((temp.path() / "f").c_str(), O_RDONLY | O_CLOEXEC));
    fd = first.get();
    // After a move the source no longer owns the descriptor, so only one owner will close it.
    FileHandle second(std::move(first));
    EXPECT_FALSE(first.is_open());
    EXPECT_EQ(second.get(), fd);
    FileHandle third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(is_open_descriptor(fd));
  }
  EXPECT_FALSE(is_open_descriptor(fd)) << "the last owner closes it";

  FileHandle owner(::open((temp.path() / "f").c_str(), O_RDONLY | O_CLOEXEC));
  // release() hands the descriptor back without closing it, so the reset() that follows must leave
  // it open.
  const int released = owner.release();
  EXPECT_FALSE(owner.is_open());
  owner.reset();
  EXPECT_TRUE(is_open_descriptor(released)) << "a released descriptor is the caller's";
  ::close(released);
}

TEST(FileIo, ReadsWholeFilesAndNamesWhatFailed) {
  TempDir temp;
  const std::string big(200000, 'z');
  write_file(temp.path() / "big", big);
  auto text = read_file(temp.path() / "big");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, big);

  auto missing = read_file(temp.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "open " + (temp.path() / "missing").string() + ": no such file or directory");
  // Opening a directory read-only succeeds and the read fails, which is why this message begins
  // with "read" rather than "open".
  auto directory = read_file(temp.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "read " + temp.path().string() + ": is a directory");
}

TEST(FileIo, ReadsRegularFilesWithinABound) {
  TempDir temp;
  write_file(temp.path() / "small", "four");
  write_file(temp.path() / "large", std::string(64 * 1024 + 1, 'x'));
  ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::size_t max_bytes;
    const char* expected;
  };
  const std::string prefix = "read " + temp.path().string() + "/";
  // An empty expectation means success. A bound equal to the size, 4 of 4, is accepted. The
  // messages show a bound of 64 * 1024 written as "64 KiB" and 3 written as "3 bytes".
  for (const auto& [name, max_bytes, expected] :
       {Case{"small", 4, ""}, Case{"small", 3, "larger than 3 bytes"},
        Case{"large", 64 * 1024, "larger than 64 KiB"}, Case{"large", 16 * 1024 * 1024, ""},
        Case{"fifo", 1024, "not a regular file"}}) {
    auto text = read_regular_file(temp.path() / name, max_bytes);
    if (*expected == '\0') {
      ASSERT_TRUE(text) << name << ": " << text.error().message;
      EXPECT_EQ(*text, file_text(temp.path() / name)) << name;
    } else {
      ASSERT_FALSE(text) << name;
      EXPECT_EQ(text.error().message, prefix + name + ": " + expected);
    }
  }
  auto directory = read_regular_file(temp.path(), 10);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "read " + temp.path().string() + ": is a directory");
}

TEST(FileIo, ReadAllStopsOncePastItsBound) {
  // With a bound of 4, read_all stops once it has read past 4 bytes and returns what it has, so
  // the caller can tell the limit was exceeded.
  FileHandle pipe = pipe_holding("0123456789");
  auto text = read_all(pipe.get(), 4);
  ASSERT_TRUE(text);
  EXPECT_GT(text->size(), 4u) << "the caller sees that the text is too long";

  FileHandle whole = pipe_holding("0123456789");
  EXPECT_EQ(*read_all(whole.get()), "0123456789");
}

TEST(FileIo, ReadUntilStopsAtEnoughOrAtTheEnd) {
  char room[16];
  FileHandle pipe = pipe_holding("abcdef");
  // The read asks for 4 bytes into room for 4 and gets them, leaving "ef" in the pipe.
  auto got = read_until(pipe.get(), std::span<char>(room, 4), 4);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(room, *got), "abcd");
  // The array becomes a 16-character span. Only 2 bytes remain, so the read stops at end of file.
  got = read_until(pipe.get(), room, sizeof room);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(room, *got), "ef") << "the end comes before the room is full";
  // At end of file nothing is read and the count is 0.
  got = read_until(pipe.get(), room, sizeof room);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 0u);

  // A bad descriptor gives the bare system text, with no operation prefix.
  auto failed = read_until(-1, room, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "bad file descriptor");
}

TEST(FileIo, CopyAllCopiesEveryByteAndSaysWhichSideFailed) {
  TempDir temp;
  // More than one piece of the copy's buffer, and not a whole number of them.
  std::string content;
  // Decimal numbers joined by commas make content in which pieces copied out of order would not
  // match.
  for (int i = 0; content.size() < 300000; ++i) content += std::to_string(i) + ',';
  write_file(temp.path() / "source", content);
  FileHandle source(::open((temp.path() / "source").c_str(), O_RDONLY | O_CLOEXEC));
  FileHandle target(::open((temp.path() / "copy").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(copy_all(source.get(), target.get(), "read source", "write target"));
  EXPECT_EQ(file_text(temp.path() / "copy"), content);

  FileHandle readable = pipe_holding("x");
  // Each failure is reported under the label the caller gave for the side that failed.
  auto write_failed = copy_all(readable.get(), -1, "read source", "write target");
  ASSERT_FALSE(write_failed);
  EXPECT_EQ(write_failed.error().message, "write target: bad file descriptor");
  auto read_failed = copy_all(-1, target.get(), "read source", "write target");
  ASSERT_FALSE(read_failed);
  EXPECT_EQ(read_failed.error().message, "read source: bad file descriptor");
}

}  // namespace
}  // namespace rirederud
