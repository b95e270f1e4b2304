#pragma once

#include <string_view>

#include "core/result.h"
#include "devservice/store.h"
#include "devservice/zip_reader.h"

namespace rirederud::devservice {

// Checks an uploaded archive: a zip whose entries all lie under one top folder
// that holds a valid quelmspec.json (and, optionally, a README.md). Nothing of
// the archive is ever written to disk.
Result<FunctionRelease> check_upload(std::string_view archive, const ZipLimits& limits = {});

}  // namespace rirederud::devservice
