// Distrusts the sample text given to the spec command: any bytes, nesting,
// numbers and keys. Inference must never crash, and its output must be JSON
// whose flat and indented forms hold the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "functionspec/schema_inference.h"
#include "json/value.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rirederud;
  const std::string_view sample(reinterpret_cast<const char*>(data), size);
  auto flat = functionspec::generate_json_schema(sample, true);
  auto indented = functionspec::generate_json_schema(sample, false);
  if (flat.ok() != indented.ok()) std::abort();
  if (!flat) return 0;
  auto reread = json::parse(*indented);
  if (!reread || !json::parse(*flat)) std::abort();
  json::Writer compact;
  json::write_value(compact, *reread);
  if (compact.text() != *flat) std::abort();
  return 0;
}
