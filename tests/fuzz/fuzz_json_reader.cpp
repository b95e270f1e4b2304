// Distrusts JSON text arriving from the service or a spec file on disk: any
// bytes at all, including invalid UTF-8, deep nesting, huge numbers and
// repeated keys. Reading must never crash, and whatever reads must write back
// to text that reads again and then writes to the same bytes.
// Size is not this reader's threat: the HTTP client refuses a reply larger
// than 64 MiB once decompressed, and converts other charsets to UTF-8 first.
// Strings read here may hold any control characters; they are only ever
// printed escaped. A spec file's short name may read as anything too: it is
// refused unless it is a bare name (no "/", not "." or ".."), since it names
// the archive and the one top folder of its entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "functionspec/spec_file.h"
#include "json/record.h"
#include "json/value.h"
#include "service/records/library.h"

namespace {

using namespace rirederud;

template <typename Record>
void check_round_trip(std::string_view text) {
  auto first = json::decode<Record>(text);
  if (!first) return;
  const std::string written = json::encode(*first, 2);
  auto second = json::decode<Record>(written);
  if (!second) std::abort();
  const std::string again = json::encode(*second, 2);
  auto third = json::decode<Record>(again);
  if (!third || json::encode(*third, 2) != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip<functionspec::QuelmSpec>(text);
  check_round_trip<service::LibraryItemDetailsResponse>(text);
  check_round_trip<service::LibraryResponse>(text);
  if (auto value = json::parse(text)) {
    json::Writer writer;
    json::write_value(writer, *value);
    if (!json::parse(writer.text())) std::abort();
  }
  return 0;
}
