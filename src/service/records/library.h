/*
 * Records for the library listing and the library detail query, each mapped to its JSON keys
 * through json_fields. A listing (LibraryResponse) holds rows of LibraryItemResponse, usage stats
 * per size, and the failed builds from builds.h. A detail reply (LibraryItemDetailsResponse) nests
 * one VersionDetailsResponse per version, and each version nests its sizes, change log and
 * functionspec records. Many listing fields are std::optional and marked omit_absent, while the
 * detail reply holds the same facts as plain values.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "functionspec/spec_record.h"
#include "json/record.h"
#include "service/records/builds.h"

namespace rirederud::service {

// Usage of one deployed size of a library item.
struct VersionDetailsResponseSizeStats {
  std::string size;
  std::int64_t invocation_count = 0;
  // Nanoseconds, whatever the key says.
  json::Duration avg_response_time{0};

  // The key "avgResponseTime" is read into json::Duration; the unit is set by the comment above,
  // not by the key.
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("size", &VersionDetailsResponseSizeStats::size),
                      field("invocationCount", &VersionDetailsResponseSizeStats::invocation_count),
                      field("avgResponseTime", &VersionDetailsResponseSizeStats::avg_response_time)};
  }
};

// One row of the library listing.
struct LibraryItemResponse {
  json::DateTime created_at;
  std::string name;
  std::string description;
  std::string owner;
  std::string owner_description;
  std::string function_id;
  std::int64_t versions = 0;
  json::DateTime last_release;
  // Optional, so a row without "active" can be told apart from one that says false; a fresh record
  // starts with no value and keeps none when the key is missing.
  std::optional<bool> active;
  std::optional<bool> published;
  // An absent list and an empty list stay distinct here, which a plain vector could not show.
  std::optional<std::vector<VersionDetailsResponseSizeStats>> sizes;
  std::optional<std::int64_t> avg_rating;
  std::optional<std::int64_t> rating_count;
  // Kept as json::Bytes, unlike the version's readme, which stays as encoded text for the caller
  // to decode.
  std::optional<json::Bytes> readme_file;
  // Marked omit_empty, so an empty tag list is left out when the record is written.
  std::vector<std::string> tags;
  bool ai = false;

  static constexpr auto json_fields() {
    using json::field, json::Write;
    return std::tuple{field("createdAt", &LibraryItemResponse::created_at),
                      field("name", &LibraryItemResponse::name),
                      field("description", &LibraryItemResponse::description),
                      field("owner", &LibraryItemResponse::owner),
                      field("ownerDescription", &LibraryItemResponse::owner_description),
                      field("functionId", &LibraryItemResponse::function_id),
                      field("versions", &LibraryItemResponse::versions),
                      field("lastRelease", &LibraryItemResponse::last_release),
                      field("active", &LibraryItemResponse::active, Write::omit_absent),
                      field("published", &LibraryItemResponse::published, Write::omit_absent),
                      field("sizes", &LibraryItemResponse::sizes, Write::omit_absent),
                      field("avgRating", &LibraryItemResponse::avg_rating, Write::omit_absent),
                      field("ratingCount", &LibraryItemResponse::rating_count, Write::omit_absent),
                      field("readmeFile", &LibraryItemResponse::readme_file, Write::omit_absent),
                      field("tags", &LibraryItemResponse::tags, Write::omit_empty),
                      field("ai", &LibraryItemResponse::ai)};
  }
};

// Reply of the library listing.
struct LibraryResponse {
  // Starts at 0; nothing checks it against the number of rows in library_item.
  std::int64_t count = 0;
  // Holds every row despite its singular name, taken from the key "libraryItem".
  std::vector<LibraryItemResponse> library_item;
  // Uses the row type from builds.h, which is why that header is included.
  std::vector<BadBuildsItemResponse> bad_builds;
  std::vector<std::string> unique_tags;

  static constexpr auto json_fields() {
    using json::field, json::Write;
    return std::tuple{field("count", &LibraryResponse::count),
                      field("libraryItem", &LibraryResponse::library_item),
                      field("badBuilds", &LibraryResponse::bad_builds),
                      field("uniqueTags", &LibraryResponse::unique_tags, Write::omit_empty)};
  }
};

// One deployed size of a version.
struct VersionDetailsResponseSizes {
  std::string size;
  std::string function_id;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("size", &VersionDetailsResponseSizes::size),
                      field("functionId", &VersionDetailsResponseSizes::function_id)};
  }
};

// The structured change log of a version.
struct ChangeLogDetails {
  // A plain string, not json::DateTime, so the date is kept as received and never parsed.
  std::string date;
  // These three lists are held as json::Bytes rather than text.
  json::Bytes added;
  json::Bytes updated;
  json::Bytes removed;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("date", &ChangeLogDetails::date), field("added", &ChangeLogDetails::added),
                      field("updated", &ChangeLogDetails::updated),
                      field("removed", &ChangeLogDetails::removed)};
  }
};

// One version of a library item.
struct VersionDetailsResponse {
  std::int64_t version = 0;
  bool latest = false;
  json::DateTime release_date;
  std::string runtime;
  // A functionspec record nested whole, decoded by its own json_fields.
  functionspec::FunctionRequirement requirements;
  std::vector<VersionDetailsResponseSizes> sizes;
  std::vector<functionspec::LanguageSamples> language_samples;
  // Only its presence matters to this program.
  std::string change_log_file_encoded;
  // Has no Write mode, unlike changeLog just above, so it is always written, even when it is
  // empty.
  ChangeLogDetails change_log_details;
  // Standard Base64, decoded by the caller.
  std::string readme_file_encoded;
  std::string entry_point;
  std::string description;

  static constexpr auto json_fields() {
    using json::field, json::Write;
    return std::tuple{field("version", &VersionDetailsResponse::version),
                      field("latest", &VersionDetailsResponse::latest),
                      field("releaseDate", &VersionDetailsResponse::release_date),
                      field("runtime", &VersionDetailsResponse::runtime),
                      field("requirements", &VersionDetailsResponse::requirements),
                      field("sizes", &VersionDetailsResponse::sizes),
                      field("languageSamples", &VersionDetailsResponse::language_samples, Write::omit_empty),
                      field("changeLog", &VersionDetailsResponse::change_log_file_encoded, Write::omit_empty),
                      field("changeLogDetails", &VersionDetailsResponse::change_log_details),
                      field("readmeFile", &VersionDetailsResponse::readme_file_encoded),
                      field("entryPoint", &VersionDetailsResponse::entry_point),
                      field("description", &VersionDetailsResponse::description)};
  }
};

// Reply of the library detail query.
struct LibraryItemDetailsResponse {
  json::DateTime created_at;
  json::DateTime updated_at;
  std::string name;
  std::string function_id;
  std::string owner;
  std::string owner_description;
  // Filled from "versionCount" on its own; it need not equal versions.size().
  std::int64_t version_count = 0;
  std::vector<VersionDetailsResponse> versions;
  // Plain values, unlike the optionals of a listing row: a key missing from the reply leaves false
  // or 0, the same as a key that sends false or 0.
  bool active = false;
  bool published = false;
  std::int64_t avg_rating = 0;
  std::int64_t rating_count = 0;
  std::vector<std::string> tags;
  bool ai = false;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("createdAt", &LibraryItemDetailsResponse::created_at),
                      field("updatedAt", &LibraryItemDetailsResponse::updated_at),
                      field("name", &LibraryItemDetailsResponse::name),
                      field("functionId", &LibraryItemDetailsResponse::function_id),
                      field("owner", &LibraryItemDetailsResponse::owner),
                      field("ownerDescription", &LibraryItemDetailsResponse::owner_description),
                      field("versionCount", &LibraryItemDetailsResponse::version_count),
                      field("versions", &LibraryItemDetailsResponse::versions),
                      field("active", &LibraryItemDetailsResponse::active),
                      field("published", &LibraryItemDetailsResponse::published),
                      field("avgRating", &LibraryItemDetailsResponse::avg_rating),
                      field("ratingCount", &LibraryItemDetailsResponse::rating_count),
                      field("tags", &LibraryItemDetailsResponse::tags),
                      field("ai", &LibraryItemDetailsResponse::ai)};
  }
};

}  // namespace rirederud::service
