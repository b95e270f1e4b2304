/*
 * Checks the upload side of deployment. prepare_upload_form frames one file as a
 * multipart/form-data body, and streaming_body turns that form into a StreamingBody whose read and
 * rewind callbacks the tests drain in several piece sizes. The form is prepared once, and each
 * streaming_body call reads the file afresh, so a later change to the file shows up in the next
 * body. The remaining tests pin the helpers around it: sniffing a media type from the first bytes,
 * quoting file names, making boundaries, deriving console and base names, formatting the upload
 * log line, and building the status call address.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "service/deployment.h"
#include "service/upload_form.h"
#include "service/upload_sniffing.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace rirederud::service {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Reads the body to its end in reads of at most piece bytes and returns everything read. A read of
// zero ends the loop. A failing read is recorded as a test failure and returns what was read so
// far, so the caller compares a short string instead of looping forever.
std::string drain(StreamingBody& body, size_t piece) {
  std::string sent;
  std::vector<char> buffer(piece);
  while (true) {
    auto got = body.read(buffer.data(), buffer.size());
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    if (!got || *got == 0) return sent;
    sent.append(buffer.data(), *got);
  }
}

TEST(UploadForm, FramesTheFileAsOnePartAndStreamsItInAnyPieceSize) {
  testing::TempDir temp;
  // The four leading bytes are the ones the media-type test below maps to application/zip. The
  // 70000 filler bytes make the file span many reads for every piece size tried.
  std::string zip_bytes = std::string("PK\x03\x04", 4) + std::string(70000, 'z');
  write_file(temp.path() / "my fn.zip", zip_bytes);
  // Sixty characters, the same length random_boundary produces.
  const std::string boundary(60, 'b');
  auto form = prepare_upload_form(temp.path() / "my fn.zip", "file", "my fn.zip", boundary);
  ASSERT_TRUE(form) << form.error().message;

  // The whole body is the opening boundary line, then the part headers with the quoted file name
  // and the sniffed type, then a blank line and the raw bytes, then CRLF and the closing boundary
  // with its two trailing dashes.
  const std::string expected = "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"my fn.zip\"\r\n"
                               "Content-Type: application/zip\r\n\r\n" +
                               zip_bytes + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(form->content_type(), "multipart/form-data; boundary=" + boundary);
  // Sizes 1 and 7 split both the framing and the file at odd offsets, while 1 << 20 exceeds the
  // whole body, so one read returns everything. Each size gets a fresh body, whose length must
  // already equal the full framed size before any read.
  for (size_t piece : {1u, 7u, 4096u, 1u << 20}) {
    auto body = streaming_body(*form);
    EXPECT_EQ(body.length, expected.size());
    ASSERT_EQ(drain(body, piece), expected) << "piece size " << piece;
    // After rewind, a second drain must yield the identical bytes, starting again from the first
    // boundary byte.
    ASSERT_TRUE(body.rewind());
    EXPECT_EQ(drain(body, piece), expected) << "after a rewind, piece size " << piece;
  }
}

// The form records the file's size when it is prepared, here 10000 bytes, and the later bodies are
// checked against that size.
TEST(UploadForm, RefusesToSendAFileThatShrankAndNeverSendsMoreThanItsSize) {
  testing::TempDir temp;
  fs::path file = temp.path() / "f.zip";
  write_file(file, std::string(10000, 'a'));
  auto form = prepare_upload_form(file, "file", "f.zip", std::string(60, '0'));
  ASSERT_TRUE(form);

  // The file grew to 20000 bytes, yet the body is still exactly form->length() bytes, so it never
  // exceeds the length the form announced.
  write_file(file, std::string(20000, 'a'));
  auto grown = streaming_body(*form);
  EXPECT_EQ(drain(grown, 4096).size(), form->length());

  // After the file shrinks to 10 bytes, the body must end in an error rather than in a short body.
  // The loop reads until a read fails or returns zero, and only a failure is accepted.
  write_file(file, std::string(10, 'a'));
  auto shrunk = streaming_body(*form);
  std::vector<char> buffer(1 << 16);
  // Starts as a successful zero so the variable holds a value; the do-while always reads at least
  // once.
  Result<size_t> got = size_t{0};
  do {
    got = shrunk.read(buffer.data(), buffer.size());
  } while (got && *got > 0);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find("became shorter"), std::string::npos);
}

// Open failures name the path and give the lower-case system reason. A directory is refused when
// the form is prepared, not later when the body is read.
TEST(UploadForm, ReportsFilesThatCannotBeOpened) {
  testing::TempDir temp;
  auto missing = prepare_upload_form(temp.path() / "missing.zip", "file", "missing.zip", "b");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "failed to open " + (temp.path() / "missing.zip").string() + ": no such file or directory");
  auto directory = prepare_upload_form(temp.path(), "file", "x", "b");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "failed to open " + temp.path().string() + ": is a directory");
}

// Each boundary must be exactly 60 lower-case hex digits, and two calls in a row must give
// different boundaries.
TEST(UploadForm, BoundariesAreSixtyFreshHexDigits) {
  auto one = random_boundary();
  auto two = random_boundary();
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(std::regex_match(*one, std::regex("[0-9a-f]{60}"))) << *one;
  EXPECT_NE(*one, *two);
}

TEST(UploadForm, QuotesFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.zip", "\"plain.zip\""},
      {"say \"hi\".zip", "\"say \\\"hi\\\".zip\""},
      {"back\\slash.zip", "\"back\\\\slash.zip\""},
      {"tab\there\n.zip", "\"tab\\there\\n.zip\""},
      {"bell\x07\x7f.zip", "\"bell\\a\\x7f.zip\""},
      {"caf\xc3\xa9 \xe2\x82\xac.zip", "\"caf\xc3\xa9 \xe2\x82\xac.zip\""},
      {"bad\xff.zip", "\"bad\\xff.zip\""},
      {"nbsp\xc2\xa0.zip", "\"nbsp\\u00a0.zip\""},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(quoted_file_name(name), quoted) << name;
}

// Only the given head is judged. Blanks before an HTML tag are skipped, but <htmlx is not taken
// for HTML. 600 letters count as text/plain, while the short sentence counts as binary, as its
// wording says, because it is padded with zero bytes. An empty head falls back to
// application/octet-stream.
TEST(UploadForm, JudgesTheMediaTypeFromTheFirstBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("PK\x03\x04", 4), "application/zip"},
      {std::string("\x1f\x8b\x08", 3), "application/x-gzip"},
      {"%PDF-1.7", "application/pdf"},
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"GIF89a", "image/gif"},
      {"  <!DOCTYPE html>", "text/html"},
      {"\n<html>", "text/html"},
      {"<htmlx", "application/octet-stream"},
      {"<?xml version", "text/xml"},
      {std::string(600, 'a'), "text/plain"},
      {"short text is padded with zero bytes", "application/octet-stream"},
      {"", "application/octet-stream"},
      {std::string("\x00\x00\x00\x18"
                   "ftypmp42\x00\x00\x00\x00mp42isom",
                   24),
       "video/mp4"},
      {std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16), "audio/wave"},
  };
  for (const auto& [head, type] : cases) EXPECT_EQ(sniff_media_type(head), type) << head;
}

// console_name_of drops the directories and only a trailing .zip, so my.fn keeps its inner dot and
// .zip alone yields an empty name. base_name_of keeps the extension. A dot in a directory name, as
// in dir.v2, never counts.
TEST(DeployNames, ConsoleNameAndBaseName) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"build/myfn.zip", "myfn", "myfn.zip"}, {"myfn", "myfn", "myfn"},
      {"my.fn.zip", "my.fn", "my.fn.zip"},    {"dir.v2/myfn", "myfn", "myfn"},
      {"/abs/path/fn.zip", "fn", "fn.zip"},   {".zip", "", ".zip"},
  };
  for (const auto& [path, console, base] : cases) {
    EXPECT_EQ(console_name_of(path), console) << path;
    EXPECT_EQ(base_name_of(path), base) << path;
  }
}

// Only the .123456 fraction is pinned, since the date and clock digits depend on the local time
// zone. The line must tag the message ERROR [http] and end with a newline.
TEST(DeployNames, LogLineCarriesLocalDateAndMicroseconds) {
  const std::chrono::system_clock::time_point now(std::chrono::microseconds(1700000000123456));
  std::string line = upload_log_line(now, "failed to open x.zip: no such file or directory");
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.123456 ERROR \[http\] failed to open x\.zip: no such file or directory\n)")))
      << line;
}

// Both ids are percent-encoded as single path segments, so slashes, ?, =, # and spaces cannot add
// path levels or start a query. Unreserved characters such as - _ . ~ stay as they are.
TEST(DeployNames, IdsArePercentEncodedInTheStatusAddress) {
  EXPECT_EQ(call_address("http://h", operation_status_call("../../v2/keys?x=1#", "fn/7 a")),
            "http://h/core-service/v1/upload/..%2F..%2Fv2%2Fkeys%3Fx%3D1%23/fn%2F7%20a");
  EXPECT_EQ(call_address("http://h", operation_status_call("op-1", "fn_7.x~")),
            "http://h/core-service/v1/upload/op-1/fn_7.x~");
}

}  // namespace
}  // namespace rirederud::service
