#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// The steps of packing a function project into its upload archive.
namespace rirederud::project::packaging {

// Folders and files whose path below the project contains one of these words
// stay out of the archive.
const std::vector<std::string>& excluded_words();

// The source option's text cleaned as a path; an empty text stays empty.
std::string clean_source_text(const std::string& text);

// The short name followed by ".zip", without spaces and underscores.
std::string zip_file_name(std::string_view short_name);

// The short name from the project's spec file. Fails with "failed to open spec
// file: ..." or "failed to unmarshal spec file: ...", and refuses an empty name.
Result<std::string> read_short_name(const std::filesystem::path& project_dir);

// Checks before anything is written: the source must be a directory, and an
// existing archive is only replaced with `overwrite`. `source_text` and
// `target_text` are the names the messages show.
Status validate_paths(const std::filesystem::path& source, const std::string& source_text,
                      const std::filesystem::path& target, const std::string& target_text, bool overwrite);

struct ArchiveRequest {
  std::filesystem::path source;
  std::string source_text;
  std::filesystem::path target;
  std::string top_folder;
  bool overwrite = false;
  // Compression threads; 0 means one per processor.
  unsigned threads = 0;
  // Asked between steps; true stops packing.
  std::function<bool()> stop_requested;
};

// Writes the archive to a temporary file beside the target and moves it into
// place only when complete; on failure or a stop nothing is left behind and
// an earlier archive stays as it was.
Status write_archive(const ArchiveRequest& request);

}  // namespace rirederud::project::packaging
