/*
 * Decides a media type from at most the first 512 bytes of a file. sniff_media_type copies the
 * head into a fixed 512-byte window padded with zero bytes. It then runs the checks in a fixed
 * order and returns the first match: HTML tags, an XML declaration, the first signature table,
 * mp4, webm, the embedded font check, the font and archive table, and finally a scan that picks
 * binary or plain text. The helpers are pure functions over that window and share no state. When
 * several checks could match, only the order in sniff_media_type decides which type wins.
 */
#include "service/upload_sniffing.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace rirederud::service {

namespace {

constexpr std::size_t window_size = 512;

using namespace std::string_view_literals;

// The whitespace bytes are tab, line feed, form feed, carriage return and space; vertical tab
// (0x0B) is not among them.
bool is_whitespace(unsigned char byte) {
  return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

bool is_binary_data_byte(unsigned char byte) {
  // Tab, line feed, form feed, carriage return and 0x1B are left out of this set, so text
  // containing them can still come out as text/plain.
  return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) || (byte >= 0x1C && byte <= 0x1F);
}

// A signature with a mask: byte i matches when (input[i] & mask[i]) == pattern[i].
struct MaskedSignature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view media_type;
};

// Only the first pattern.size() bytes are compared, and data shorter than the pattern never
// matches.
bool matches(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (std::size_t index = 0; index < pattern.size(); ++index) {
    auto byte = static_cast<unsigned char>(data[index]);
    auto wanted = static_cast<unsigned char>(pattern[index]);
    // An empty mask means an exact match. Otherwise the mask is indexed at the same positions as
    // the pattern, so it must be at least as long. The RIFF rows give bytes 4 to 7 a zero mask, so
    // any size field there meets the zero pattern bytes.
    auto keep = mask.empty() ? 0xFFu : static_cast<unsigned char>(mask[index]);
    if ((byte & keep) != wanted) return false;
  }
  return true;
}

std::string_view skip_whitespace(std::string_view data) {
  std::size_t start = 0;
  while (start < data.size() && is_whitespace(static_cast<unsigned char>(data[start]))) ++start;
  return data.substr(start);
}

unsigned char upper_ascii(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? byte - 'a' + 'A' : byte;
}

// An HTML tag after optional leading whitespace, any letter case, ended by a
// blank or ">".
bool starts_with_html_tag(std::string_view data, std::string_view tag) {
  data = skip_whitespace(data);
  // Using `<=` leaves room for the byte after the tag, which is read below, so input that ends
  // right after the tag cannot match.
  if (data.size() <= tag.size()) return false;
  for (std::size_t index = 0; index < tag.size(); ++index) {
    // Only the input is upper-cased, so the entries of html_tags must be written in upper case for
    // "<html>" or "<Html" to match.
    if (upper_ascii(static_cast<unsigned char>(data[index])) != static_cast<unsigned char>(tag[index]))
      return false;
  }
  // Example: "  <body>" skips the blanks, matches "<BODY" and finds '>' after it. "<bold>" matches
  // no tag: it differs from "<BODY" at its fourth byte, and an 'o' follows "<B".
  char after = data[tag.size()];
  return after == ' ' || after == '>';
}

// Tried in this order; the first tag found makes the result text/html.
constexpr std::array html_tags{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,   "<DIV"sv, "<FONT"sv,
    "<TABLE"sv,         "<A"sv,    "<STYLE"sv, "<TITLE"sv,  "<B"sv,      "<BODY"sv, "<BR"sv,  "<P"sv,
    "<!--"sv,
};

// Searched top to bottom, and the first matching row gives the result.
const MaskedSignature signatures[] = {
    {"%PDF-"sv, ""sv, "application/pdf"sv},
    {"%!PS-Adobe-"sv, ""sv, "application/postscript"sv},
    {"\xFE\xFF"sv, ""sv, "text/plain"sv},
    {"\xFF\xFE"sv, ""sv, "text/plain"sv},
    {"\xEF\xBB\xBF"sv, ""sv, "text/plain"sv},
    {"\x00\x00\x01\x00"sv, ""sv, "image/x-icon"sv},
    {"\x00\x00\x02\x00"sv, ""sv, "image/x-icon"sv},
    {"BM"sv, ""sv, "image/bmp"sv},
    {"GIF87a"sv, ""sv, "image/gif"sv},
    {"GIF89a"sv, ""sv, "image/gif"sv},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     "image/webp"sv},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, ""sv, "image/png"sv},
    {"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"sv},
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
    {"ID3"sv, ""sv, "audio/mpeg"sv},
    {"OggS\x00"sv, ""sv, "application/ogg"sv},
    {"MThd\x00\x00\x00\x06"sv, ""sv, "audio/midi"sv},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"sv},
};

// An ISO media file whose "ftyp" box names an mp4 brand.
bool is_mp4(std::string_view data) {
  // Needs at least the 4-byte size, the "ftyp" type and one 4-byte brand.
  if (data.size() < 12) return false;
  auto byte = [&](std::size_t index) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[index]));
  };
  // The box size is a big-endian 32-bit number taken from the first four bytes.
  std::uint32_t box_size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  // The box must fit inside the data and consist of whole 4-byte fields.
  if (box_size < 12 || box_size > data.size() || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // Brands are 4-byte fields starting at offset 8. For a box_size of 24, offsets 8, 16 and 20 are
  // checked, and any brand whose first three bytes are "mp4" matches.
  for (std::size_t offset = 8; offset + 3 <= box_size; offset += 4) {
    if (offset == 12) continue;  // the minor version, not a brand
    if (data.substr(offset, 3) == "mp4") return true;
  }
  return false;
}

// An EBML header whose document type is "webm".
bool is_webm(std::string_view data) {
  // The data must begin with the four ID bytes of an EBML header.
  if (!matches(data, "\x1A\x45\xDF\xA3"sv, ""sv)) return false;
  // Searches the first 38 bytes for the two-byte document-type element ID; only its first
  // occurrence is examined, since the loop returns there.
  for (std::size_t index = 4; index + 1 < data.size() && index < 38; ++index) {
    if (data[index] != '\x42' || data[index + 1] != '\x82') continue;
    std::size_t size_at = index + 2;
    if (size_at >= data.size()) return false;
    auto first = static_cast<unsigned char>(data[size_at]);
    // The size field is a variable-length integer whose width is one more than the number of
    // leading zero bits in its first byte. 0x84 gives width 1, 0x10 gives width 4, and a zero byte
    // gives no valid width.
    std::size_t width = 1;
    while (width <= 8 && (first & (0x80u >> (width - 1))) == 0) ++width;
    if (width > 8) return false;
    std::size_t name_at = size_at + width;
    // The size value itself is never read; the name is taken to start right after the size field.
    // Clamping name_at keeps substr from throwing when it would run past the end.
    return data.substr(name_at < data.size() ? name_at : data.size(), 4) == "webm";
  }
  return false;
}

const MaskedSignature font_and_archive_signatures[] = {
    {"OTTO"sv, ""sv, "font/otf"sv},
    {"\x00\x01\x00\x00"sv, ""sv, "font/ttf"sv},
    {"ttcf"sv, ""sv, "font/collection"sv},
    {"wOFF"sv, ""sv, "font/woff"sv},
    {"wOF2"sv, ""sv, "font/woff2"sv},
    {"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"sv},
    {"PK\x03\x04"sv, ""sv, "application/zip"sv},
    {"Rar!\x1A\x07\x00"sv, ""sv, "application/x-rar-compressed"sv},
    {"Rar!\x1A\x07\x01\x00"sv, ""sv, "application/x-rar-compressed"sv},
};

// Only the two bytes at offsets 34 and 35 are checked.
bool is_embedded_open_type(std::string_view data) { return data.size() >= 36 && data.substr(34, 2) == "LP"; }

}  // namespace

std::string sniff_media_type(std::string_view head) {
  // From here on data.size() is always window_size, whatever the length of head.
  std::string window(head.substr(0, window_size));
  window.resize(window_size, '\0');
  std::string_view data = window;

  for (auto tag : html_tags) {
    if (starts_with_html_tag(data, tag)) return "text/html";
  }
  // This runs after every HTML tag check, so a file that starts with a "<!-- " comment comes out
  // as text/html even if XML follows.
  if (skip_whitespace(data).starts_with("<?xml")) return "text/xml";
  for (const auto& signature : signatures) {
    if (matches(data, signature.pattern, signature.mask)) return std::string(signature.media_type);
  }
  if (is_mp4(data)) return "video/mp4";
  if (is_webm(data)) return "video/webm";
  if (is_embedded_open_type(data)) return "application/vnd.ms-fontobject";
  for (const auto& signature : font_and_archive_signatures) {
    if (matches(data, signature.pattern, signature.mask)) return std::string(signature.media_type);
  }
  // The last resort: any byte from the binary-data set gives application/octet-stream; otherwise
  // the window is taken as text/plain.
  for (unsigned char byte : data) {
    if (is_binary_data_byte(byte)) return "application/octet-stream";
  }
  return "text/plain";
}

}  // namespace rirederud::service
