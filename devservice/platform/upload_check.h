#pragma once

#include <string_view>
#include <vector>

#include "core/result.h"
#include "devservice/platform/zip_reader.h"
#include "devservice/state/store.h"

namespace rirederud::devservice {

// An upload that passed its checks: what it adds to the library, and its files
// with names relative to the archive's top folder.
struct CheckedUpload {
  FunctionRelease release;
  std::vector<ZipEntry> files;
};

// Checks an uploaded archive: a zip whose entries all lie under one top folder
// that holds a valid quelmspec.json (and, optionally, a README.md).
Result<CheckedUpload> check_upload(std::string_view archive, const ZipLimits& limits = {});

}  // namespace rirederud::devservice
