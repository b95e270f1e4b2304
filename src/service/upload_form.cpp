/*
 * Lays out a multipart/form-data upload of one file and streams it. prepare_upload_form opens the
 * file, takes its size, picks a media type from its first bytes and builds the framing before and
 * after the file. streaming_body wraps that form in a body whose read callback walks head, file
 * and tail in order through a shared cursor. The callback opens the file on first need and reads
 * it with pread at the wanted offset, so rewinding only resets the position. The body keeps a
 * pointer to the form, so the form must outlive every use of the body.
 */
#include "service/upload_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_io.h"
#include "core/random.h"
#include "core/system_error.h"
#include "core/utf8.h"
#include "service/upload_sniffing.h"

namespace rirederud::service {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";
// The media type is judged from the start of the file.
constexpr std::size_t sniffed_bytes = 512;
// Thirty bytes give the sixty hex digits of the boundary.
constexpr std::size_t boundary_random_bytes = 30;

// Writes a backslash, the prefix, then `digits` lower-case hex digits from the most significant;
// value 0x1B with 2 digits gives "\x1b".
void append_hex_escape(std::string& out, char prefix, std::uint32_t value, int digits) {
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex_digits[(value >> shift) & 0xF];
}

// Rejects C0 controls, DEL and C1 controls first, then the listed ranges; everything else counts
// as printable and is copied as is.
bool prints(char32_t code_point) {
  if (code_point < 0x20 || code_point == 0x7F) return false;
  if (code_point >= 0x80 && code_point <= 0x9F) return false;
  // Separators other than the space and the format characters that hide text.
  if (code_point == 0xA0 || code_point == 0xAD || code_point == 0xFEFF) return false;
  if (code_point >= 0x2000 && code_point <= 0x200F) return false;
  if (code_point >= 0x2028 && code_point <= 0x202F) return false;
  if (code_point >= 0x2060 && code_point <= 0x206F) return false;
  return true;
}

// The position is an offset into the whole body, from 0 to form->length(). The file is opened on
// the first read that reaches it and stays open across later reads and rewinds.
struct UploadCursor {
  const UploadForm* form;
  FileHandle file;
  std::uint64_t position = 0;
};

Result<std::size_t> read_form(UploadCursor& cursor, char* buffer, std::size_t capacity) {
  const UploadForm& form = *cursor.form;
  // The offset where the file's bytes end and the tail begins.
  const std::uint64_t file_end = form.head.size() + form.file_size;
  std::size_t filled = 0;
  // Each pass copies from whichever region the position is in, so one call can span regions. With
  // a 100-byte head, a 50-byte file and capacity 120, a call from 0 copies the whole head, then 20
  // file bytes.
  while (filled < capacity && cursor.position < form.length()) {
    if (cursor.position < form.head.size()) {
      std::size_t count = std::min<std::uint64_t>(capacity - filled, form.head.size() - cursor.position);
      std::memcpy(buffer + filled, form.head.data() + cursor.position, count);
      filled += count, cursor.position += count;
    } else if (cursor.position < file_end) {
      if (!cursor.file.is_open()) {
        cursor.file.reset(::open(form.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!cursor.file.is_open())
          return make_error("failed to open " + form.file.string() + ": " + system_error_text(errno));
      }
      std::size_t wanted = std::min<std::uint64_t>(capacity - filled, file_end - cursor.position);
      // The offset comes from the position, not from a file pointer, so a rewind needs no seek.
      ssize_t got = ::pread(cursor.file.get(), buffer + filled, wanted,
                            static_cast<off_t>(cursor.position - form.head.size()));
      // An interrupted read is retried without moving the position.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0)
        return make_error("failed to read " + form.file.string() + ": " + system_error_text(errno));
      // End of file before file_size bytes means the file shrank since it was examined; the
      // exchange fails rather than send a body shorter than its declared length.
      if (got == 0) return make_error("file " + form.file.string() + " became shorter while it was sent");
      filled += static_cast<std::size_t>(got), cursor.position += static_cast<std::uint64_t>(got);
    } else {
      // The offset into the tail; once position reaches length() the loop stops.
      std::size_t offset = cursor.position - file_end;
      std::size_t count = std::min<std::size_t>(capacity - filled, form.tail.size() - offset);
      std::memcpy(buffer + filled, form.tail.data() + offset, count);
      filled += count, cursor.position += count;
    }
  }
  // Returns 0 only when the body was already fully read, which marks its end.
  return filled;
}

}  // namespace

Result<std::string> random_boundary() { return random_hex(boundary_random_bytes); }

std::string quoted_file_name(const std::string& name) {
  std::string quoted = "\"";
  std::string_view rest = name;
  while (!rest.empty()) {
    const auto [code_point, length] = decode_utf8(rest);
    // A length of 0 means the bytes are not valid UTF-8; the first byte alone is escaped as \xNN
    // and the scan moves on by one byte.
    if (length == 0) {
      append_hex_escape(quoted, 'x', static_cast<unsigned char>(rest[0]), 2);
      rest.remove_prefix(1);
      continue;
    }
    // Quotes, backslashes and the C control characters with short escapes get those escapes; every
    // other code point falls to the default case.
    switch (code_point) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\a':
        quoted += "\\a";
        break;
      case '\b':
        quoted += "\\b";
        break;
      case '\f':
        quoted += "\\f";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\v':
        quoted += "\\v";
        break;
      default:
        if (prints(code_point)) {
          quoted.append(rest.substr(0, length));
        } else if (code_point < 0x80) {
          append_hex_escape(quoted, 'x', code_point, 2);
        } else if (code_point < 0x10000) {
          append_hex_escape(quoted, 'u', code_point, 4);
        } else {
          append_hex_escape(quoted, 'U', code_point, 8);
        }
    }
    rest.remove_prefix(length);
  }
  quoted += '"';
  return quoted;
}

Result<UploadForm> prepare_upload_form(const std::filesystem::path& file, const std::string& field,
                                       const std::string& file_name, std::string boundary) {
  // This handle is used only to stat the file and read its first bytes, and it closes on return;
  // the streaming body reopens the file by path.
  const FileHandle opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!opened.is_open())
    return make_error("failed to open " + file.string() + ": " + system_error_text(errno));
  struct stat facts {};
  if (::fstat(opened.get(), &facts) != 0)
    return make_error("failed to stat file " + file.string() + ": " + system_error_text(errno));
  // The check is needed because opening a directory read-only succeeds, and it is reported with
  // the error text of EISDIR.
  if (S_ISDIR(facts.st_mode))
    return make_error("failed to open " + file.string() + ": " + system_error_text(EISDIR));
  // Only the media type is judged from these bytes; a read that fails here
  // fails again, and is reported, when the body is sent.
  std::string head_bytes(sniffed_bytes, '\0');
  auto filled = read_until(opened.get(), head_bytes, head_bytes.size());
  // A short file leaves fewer bytes to judge, and a failed read leaves none.
  head_bytes.resize(filled ? *filled : 0);

  UploadForm form;
  form.boundary = std::move(boundary);
  form.file = file;
  // The size is fixed here and sets length(), so the declared body length follows the file as it
  // was when stat ran.
  form.file_size = static_cast<std::uint64_t>(facts.st_size);
  // The head is the opening delimiter, then the part's Content-Disposition and Content-Type
  // headers, then the blank line that starts the file's bytes.
  form.head = "--" + form.boundary + "\r\n" + "Content-Disposition: form-data; name=\"" + field +
              "\"; filename=" + quoted_file_name(file_name) + "\r\n" +
              "Content-Type: " + sniff_media_type(head_bytes) + "\r\n\r\n";
  // The leading CRLF ends the file part, and the trailing "--" marks the closing delimiter.
  form.tail = "\r\n--" + form.boundary + "--\r\n";
  return form;
}

StreamingBody streaming_body(const UploadForm& form) {
  // Both callbacks share one cursor, so a rewind resets the position that read uses, and the
  // shared_ptr keeps the cursor alive while any copy of the body exists.
  auto cursor = std::make_shared<UploadCursor>();
  cursor->form = &form;
  StreamingBody body;
  body.content_type = form.content_type();
  body.length = form.length();
  body.read = [cursor](char* buffer, std::size_t capacity) { return read_form(*cursor, buffer, capacity); };
  body.rewind = [cursor]() -> Status {
    // The file stays open; since reads use pread offsets, resetting the position is all a resend
    // needs.
    cursor->position = 0;
    return {};
  };
  return body;
}

}  // namespace rirederud::service
