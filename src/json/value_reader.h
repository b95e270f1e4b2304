#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "json/function_ref.h"

namespace rirederud::json {

// One value of a JSON document being read. Each value can be consumed once:
// by one of the typed reads, by walking its members or elements, or by skip().
// Skipping still checks the value, so a document is only accepted when every
// byte of it is valid JSON.
class ValueReader {
 public:
  enum class Kind { object, array, string, number, boolean, null };

  Result<Kind> kind();
  // Consumes the value when it is null.
  Result<bool> take_null();
  // The unescaped content of a string.
  Result<std::string_view> string();
  // The number exactly as written in the input.
  Result<std::string_view> number_text();
  Result<bool> boolean();
  // The value's text exactly as it stands in the input.
  Result<std::string_view> raw();
  // As raw(), but the content of an object or array is left unchecked, for
  // callers that read the text with a full parser anyway.
  Result<std::string_view> raw_unchecked();
  Status members(FunctionRef<Status(std::string_view key, ValueReader& value)> visit);
  Status elements(FunctionRef<Status(ValueReader& element)> visit);
  Status skip();

  // "expected <what>, found <kind of this value>".
  Error type_error(std::string_view expected);

  ValueReader(void* value, int depth) : value_(value), depth_(depth) {}

 private:
  void* value_;
  // Containers around this value; the reader refuses to go deeper than
  // max_depth so that neither it nor its callers can exhaust the stack.
  int depth_;
};

// Reads `text` as exactly one JSON value with nothing but white space around
// it and hands the root to `read_root`; a root of null is accepted without
// calling it. Invalid UTF-8 inside strings is read as U+FFFD.
Status read_document(std::string_view text, FunctionRef<Status(ValueReader& root)> read_root);

// The same, reading `text` where it lies rather than from a copy, so that a
// large reply is not held twice. The reader needs a little room past the end;
// making it may move the text once.
Status read_document_in_place(std::string& text, FunctionRef<Status(ValueReader& root)> read_root);

std::string_view kind_name(ValueReader::Kind kind);

}  // namespace rirederud::json
