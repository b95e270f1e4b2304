#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.h"
#include "service/http_client.h"

namespace rirederud::service {

// A multipart/form-data body with one file part, read from disk as it is sent:
// the framing is held in memory, the file never is.
struct UploadForm {
  std::string boundary;
  // Everything before the file's bytes: boundary line and the part's headers.
  std::string head;
  // Everything after them: the closing boundary.
  std::string tail;
  std::filesystem::path file;
  std::uint64_t file_size = 0;

  std::string content_type() const { return "multipart/form-data; boundary=" + boundary; }
  std::uint64_t length() const { return head.size() + file_size + tail.size(); }
};

// 60 lower-case hex digits from 30 bytes of the system's cryptographic source.
Result<std::string> random_boundary();

// The file name as it stands in a Content-Disposition header: in double quotes,
// with backslash escapes for quotes, backslashes and characters that do not
// print (invalid UTF-8 bytes as \xNN).
std::string quoted_file_name(const std::string& name);

// Opens and examines `file` and lays out the form around it: field `field`,
// file name `file_name`, media type judged from the first 512 bytes. The error
// says "failed to open <path>: <cause>" or "failed to stat file <path>: <cause>".
Result<UploadForm> prepare_upload_form(const std::filesystem::path& file, const std::string& field,
                                       const std::string& file_name, std::string boundary);

// A request body that sends the form, reading the file in pieces; a file that
// changed size since it was examined aborts the exchange rather than sending a
// body of another length.
StreamingBody streaming_body(const UploadForm& form);

}  // namespace rirederud::service
