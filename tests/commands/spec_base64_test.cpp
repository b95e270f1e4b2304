/*
 * Calls the spec and base64 handlers directly, with output captured in memory, and compares the
 * printed text, the empty error stream and the returned status. Cases are tables of options and
 * expected output, run in a loop through one helper.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "commands/base64.h"
#include "commands/spec.h"

namespace rirederud::commands {
namespace {

struct Captured {
  std::string out;
  std::string err;
  ExitStatus status;
};

// Builds a new Context on fresh streams for each call, so one case's output cannot leak into the
// next; Options is deduced from the argument.
template <typename Options, typename Handler>
Captured run(Handler handler, const Options& options) {
  std::ostringstream out;
  std::ostringstream err;
  Context context(out, err);
  const ExitStatus status = handler(context, options);
  return {out.str(), err.str(), status};
}

const std::string rule(30, '-');
constexpr const char* flat_schema =
    R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"a":{"type":"integer"}},)"
    R"("required":["a"],"title":"Generated schema from quelmfaas","type":"object"})";

TEST(SpecCommand, PrintsFramedRawFlatAndIndentedForms) {
  const std::string indented = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "properties": {
    "a": {
      "type": "integer"
    }
  },
  "required": [
    "a"
  ],
  "title": "Generated schema from quelmfaas",
  "type": "object"
})";
  const std::string header = "Json Schema (basic):\n" + rule + "\n\n";
  const std::string footer = "\n\n" + rule + "\n\n";
  // From the expected texts, the second flag drops the header and footer and the third prints the
  // schema on one line instead of indented.
  const std::pair<SpecOptions, std::string> cases[] = {
      {{R"({"a": 1})", false, false}, header + indented + footer},
      {{R"({"a": 1})", false, true}, header + flat_schema + footer},
      {{R"({"a": 1})", true, false}, indented + "\n"},
      {{R"({"a": 1})", true, true}, std::string(flat_schema) + "\n"},
  };
  for (const auto& [options, expected] : cases) {
    const Captured result = run(generate_spec, options);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, ExitStatus::ok);
  }
}

TEST(SpecCommand, ReportsSamplesThatDoNotRead) {
  // Both an empty sample and one cut off mid-object report an unexpected end of input and fail.
  for (const char* sample : {"", "{\"a\":"}) {
    const Captured result = run(generate_spec, SpecOptions{sample, true, false});
    EXPECT_EQ(result.out, "Error generating schema unexpected end of json input\n");
    EXPECT_EQ(result.status, ExitStatus::failed);
  }
  // Offset 1 is the position of the 'x' in "{x}".
  EXPECT_EQ(run(generate_spec, SpecOptions{"{x}", false, false}).out,
            "Error generating schema invalid character 'x' at offset 1\n");
}

TEST(Base64Command, EncodesDecodesAndReportsFaults) {
  // When both fields are set, the encoding field wins and the decode text is ignored. The decoded
  // bytes include NUL, so that expected string is built with an explicit length of 4. The
  // seven-character unpadded input is expected to fail at input byte 4.
  const std::pair<Base64Options, std::pair<std::string, ExitStatus>> cases[] = {
      {{"hello", ""}, {"aGVsbG8=\n", ExitStatus::ok}},
      {{"hello", "ignored!"}, {"aGVsbG8=\n", ExitStatus::ok}},
      {{"", "aGVsbG8="}, {"hello\n", ExitStatus::ok}},
      {{"", "AP8A"}, {std::string("\x00\xFF\x00\n", 4), ExitStatus::ok}},
      {{"", "aGVsbG8"}, {"Error decoding string illegal base64 data at input byte 4\n", ExitStatus::failed}},
      {{"", "a!bc"}, {"Error decoding string illegal base64 data at input byte 1\n", ExitStatus::failed}},
      {{"", ""}, {"Unknown command\n", ExitStatus::failed}},
  };
  for (const auto& [options, expected] : cases) {
    const Captured result = run(base64_encode_decode, options);
    // Prints both option fields, so a failing row in the table can be identified.
    EXPECT_EQ(result.out, expected.first) << options.encode << "|" << options.decode;
    EXPECT_EQ(result.status, expected.second);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace rirederud::commands
