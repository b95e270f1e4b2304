#pragma once

#include <filesystem>
#include <vector>

#include "core/result.h"
#include "devservice/platform/zip_reader.h"

namespace rirederud::devservice {

// Writes the files of a checked upload into `folder`, which must not exist
// yet. Everything is written into a sibling folder first and renamed into
// place, so the folder is either complete or absent. Entries become plain
// files and folders only: no link is ever created, and names were checked to
// stay inside the folder when the archive was read.
Status unpack_files(const std::vector<ZipEntry>& files, const std::filesystem::path& folder);

}  // namespace rirederud::devservice
