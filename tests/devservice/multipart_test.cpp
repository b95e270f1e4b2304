/*
 * Exercises multipart_form_part, which takes a Content-Type value, a request body and a field
 * name. It returns an expected whose value is an optional FormPart. The result is an error when
 * the type, the boundary or the body framing is bad; an empty optional when the body is well
 * formed but has no part of that name; and the part otherwise. The table test covers all three
 * outcomes, including content that contains boundary-like text. The truncation test cuts one body
 * at every length to show that nothing short of the closing delimiter is accepted.
 */
#include "devservice/http/multipart.h"

#include <gtest/gtest.h>

namespace rirederud::devservice {
namespace {

// The boundary every table case uses unless it sets its own Content-Type.
constexpr const char* form_type = "multipart/form-data; boundary=xyz";

// Wraps content in one well-formed file part. The CR LF before the closing delimiter belongs to
// the delimiter, not the content, so the content comes back exactly as passed.
std::string file_part(const std::string& content) {
  return "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fn.zip\"\r\n"
         "Content-Type: application/zip\r\n\r\n" +
         content + "\r\n--xyz--\r\n";
}

// What a case expects: the part named "file", no such part, or an error.
struct Expected {
  // Set when a part is expected; left empty both for no_part and for error cases.
  std::optional<FormPart> part;
  // Non-empty means the call must fail with a message containing this text; only a substring is
  // compared.
  std::string error;
};

// The FormPart is built positionally with the name "file" first; the loop below compares name,
// filename, content_type and content.
Expected part(std::string filename, std::string content_type, std::string content) {
  return {FormPart{"file", std::move(filename), std::move(content_type), std::move(content)}, ""};
}
Expected no_part() { return {std::nullopt, ""}; }
Expected error(std::string message) { return {std::nullopt, std::move(message)}; }

TEST(MultipartFormPart, ReadsTheNamedPartOrExplainsWhatIsWrong) {
  // Fourteen bytes holding NUL, 0xFF, CR LF pairs and a trailing partial delimiter "--xy". The
  // explicit length keeps the embedded NUL from ending the string.
  const std::string binary("PK\x03\x04\0\xff\r\n\r\0--xy", 14);
  struct Case {
    const char* label;
    std::string content_type;
    std::string body;
    Expected expected;
  };
  // Cases run from accepted bodies to each kind of refusal, and several fix parsing rules.
  // Parameter names and the form-data token match in any case. A quoted boundary may hold spaces
  // and colons. A part name must match exactly. Only the first part with the name is returned. A
  // malformed part after the wanted one still fails the whole body. Bare LF line ends are not
  // taken as delimiters. A boundary longer than 70 characters is refused.
  const std::vector<Case> cases{
      {"well formed, beside another field", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fn.zip\"\r\n"
       "Content-Type: application/zip\r\n\r\nPK\r\n--xyz--\r\n",
       part("fn.zip", "application/zip", "PK")},
      {"quoted boundary with blanks and colons", "multipart/form-data; boundary=\"a b:c\"",
       "--a b:c\r\nContent-Disposition: form-data; name=file\r\n\r\nx\r\n--a b:c--", part("", "", "x")},
      {"names compared ignoring case", "Multipart/Form-Data; charset=utf-8; BOUNDARY=xyz",
       "--xyz\r\ncontent-disposition: Form-Data; NAME=\"file\"; FileName=\"f\"\r\n\r\nx\r\n--xyz--",
       part("f", "", "x")},
      {"line ends and delimiter look-alikes inside the content", form_type,
       file_part("a\r\nb\r\n--xyzz\r\n--xy\r\n-- xyz\r\nc--xyz--\r\n"),
       part("fn.zip", "application/zip", "a\r\nb\r\n--xyzz\r\n--xy\r\n-- xyz\r\nc--xyz--\r\n")},
      {"content opening with the boundary", form_type, file_part("--xyz-not-a-delimiter"),
       part("fn.zip", "application/zip", "--xyz-not-a-delimiter")},
      {"binary content", form_type, file_part(binary), part("fn.zip", "application/zip", binary)},
      {"empty content", form_type, file_part(""), part("fn.zip", "application/zip", "")},
      {"preamble, padding after the delimiter and epilogue", form_type,
       "ignored\r\n--xyz \t\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--xyz--\r\nignored",
       part("", "", "x")},
      {"escaped quote in the file name", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"; "
       "filename=\"a\\\"b;c.zip\"\r\n\r\nx\r\n--xyz--",
       part("a\"b;c.zip", "", "x")},
      {"the first of two parts of the name", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nfirst\r\n"
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nsecond\r\n--xyz--",
       part("", "", "first")},
      {"no part of the name", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"archive\"; filename=\"fn.zip\"\r\n\r\nPK\r\n--xyz--",
       no_part()},
      {"a name that only starts like it", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"files\"\r\n\r\nPK\r\n--xyz--", no_part()},
      {"no parts at all", form_type, "--xyz--\r\n", no_part()},
      {"not a multipart form", "application/zip", file_part("PK"), error("not a multipart form")},
      {"no content type", "", file_part("PK"), error("not a multipart form")},
      {"missing boundary", "multipart/form-data", file_part("PK"), error("names no boundary")},
      {"empty boundary", "multipart/form-data; boundary=\"\"", file_part("PK"), error("names no boundary")},
      {"boundary too long", "multipart/form-data; boundary=" + std::string(71, 'b'), file_part("PK"),
       error("boundary is too long")},
      {"unclosed quote in the content type", "multipart/form-data; boundary=\"xyz", file_part("PK"),
       error("not closed")},
      {"empty body", form_type, "", error("no multipart delimiter")},
      {"another boundary", form_type, "--abc\r\n\r\nx\r\n--abc--", error("no multipart delimiter")},
      {"bare line feeds", form_type, "--xyz\nContent-Disposition: form-data; name=\"file\"\n\nx\n--xyz--",
       error("no multipart delimiter")},
      {"missing closing delimiter", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nPK", error("no closing delimiter")},
      {"delimiter without its closing dashes", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nPK\r\n--xyz",
       error("no closing delimiter")},
      {"part without a name", form_type, "--xyz\r\nContent-Type: text/plain\r\n\r\nx\r\n--xyz--",
       error("no name")},
      {"part with an empty name", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nx\r\n--xyz--", error("no name")},
      {"part without headers", form_type, "--xyz\r\n\r\nx\r\n--xyz--", error("no name")},
      {"part that is not form data", form_type,
       "--xyz\r\nContent-Disposition: attachment; name=\"file\"\r\n\r\nx\r\n--xyz--", error("not form data")},
      {"headers without a blank line", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"\r\n--xyz--", error("no blank line")},
      {"header line without a colon", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"\r\nbroken\r\n\r\nx\r\n--xyz--",
       error("header line without a name")},
      {"unclosed quote in a disposition", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"file\r\n\r\nx\r\n--xyz--", error("not closed")},
      {"malformed part after the named one", form_type,
       "--xyz\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--xyz\r\n\r\ny\r\n--xyz--",
       error("no name")},
  };
  for (const auto& [label, content_type, body, expected] : cases) {
    // SCOPED_TRACE adds the case label to any failure reported in this iteration.
    SCOPED_TRACE(label);
    auto found = multipart_form_part(content_type, body, "file");
    // Error cases must fail, and the error message is then searched for the expected fragment.
    if (!expected.error.empty()) {
      // An ASSERT here returns from the test body, so it stops every remaining case, not only this
      // one.
      ASSERT_FALSE(found) << "found a part";
      EXPECT_NE(found.error().message.find(expected.error), std::string::npos) << found.error().message;
      continue;
    }
    // A missing part is still success, carried as an empty optional inside the expected.
    ASSERT_TRUE(found) << found.error().message;
    // Catches a found part where none was expected, and the reverse, before any field is read.
    ASSERT_EQ(found->has_value(), expected.part.has_value());
    if (!expected.part) continue;
    EXPECT_EQ((*found)->name, expected.part->name);
    EXPECT_EQ((*found)->filename, expected.part->filename);
    EXPECT_EQ((*found)->content_type, expected.part->content_type);
    EXPECT_EQ((*found)->content, expected.part->content);
  }
}

// Every cut of a well-formed body ends before its closing delimiter, so each
// is refused, never read past its end.
TEST(MultipartFormPart, RefusesEveryTruncationOfAWellFormedBody) {
  // Content with CR LF and the prefix --xy means several cut points end in text that looks like
  // the start of a delimiter.
  const std::string body = file_part("a\r\n--xy\r\nb");
  // closing is the index just past --xyz--. For example, a body ending "--xyz--\r\n" has closing
  // two bytes before its end.
  const std::size_t closing = body.rfind("--xyz--") + std::string_view("--xyz--").size();
  // Every prefix from empty up to one byte short of the closing dashes must be refused.
  for (std::size_t length = 0; length < closing; ++length) {
    const std::string cut = body.substr(0, length);
    EXPECT_FALSE(multipart_form_part(form_type, cut, "file")) << cut;
  }
  // The body cut right after --xyz--, without its final CR LF, is accepted, so that line end is
  // optional.
  EXPECT_TRUE(multipart_form_part(form_type, body.substr(0, closing), "file"));
}

}  // namespace
}  // namespace rirederud::devservice
