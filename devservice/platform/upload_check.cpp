/*
 * Reads the zip, requires every entry to share one top folder holding quelmspec.json, parses that
 * into a release and returns the entries renamed relative to the top folder.
 */
#include "devservice/platform/upload_check.h"

#include "devservice/platform/release_spec.h"

namespace rirederud::devservice {

namespace {

std::string_view top_folder_of(std::string_view name) {
  auto slash = name.find('/');
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
}

}  // namespace

Result<CheckedUpload> check_upload(std::string_view archive, const ZipLimits& limits) {
  auto entries = read_zip(archive, limits);
  if (!entries) return with_context("the upload is not a valid zip archive", entries.error());
  if (entries->empty()) return make_error("the archive is empty");

  // The first entry sets the top folder; a name without a slash gives an empty top, which fails
  // the check below.
  std::string_view top = top_folder_of((*entries)[0].name);
  for (const auto& entry : *entries) {
    if (top.empty() || top_folder_of(entry.name) != top) {
      return make_error("every entry of the archive must lie under one top folder");
    }
  }
  const std::string spec_name = std::string(top) + "/quelmspec.json";
  const std::string readme_name = std::string(top) + "/README.md";
  const ZipEntry* spec = nullptr;
  const ZipEntry* readme = nullptr;
  for (const auto& entry : *entries) {
    if (entry.name == spec_name) spec = &entry;
    if (entry.name == readme_name) readme = &entry;
  }
  if (spec == nullptr)
    return make_error("the archive has no quelmspec.json in its top folder " + std::string(top));

  auto release = read_release_spec(spec->content);
  if (!release) return with_context("invalid quelmspec.json", release.error());
  if (readme != nullptr) release->readme = readme->content;
  release->archive_size = static_cast<std::int64_t>(archive.size());
  CheckedUpload upload{std::move(*release), {}};
  // Entries are moved out from here on, so the spec and readme pointers above are no longer read.
  const std::size_t prefix_length = top.size() + 1;
  for (auto& entry : *entries) {
    // The top folder's own entry, such as fn/ against the prefix fn/, is dropped; the rest lose
    // the prefix.
    if (entry.name.size() <= prefix_length) continue;
    entry.name.erase(0, prefix_length);
    upload.files.push_back(std::move(entry));
  }
  return upload;
}

}  // namespace rirederud::devservice
