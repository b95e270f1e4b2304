/*
 * Turns store rows into the service's library reply records and encodes them as JSON. library_body
 * builds the list reply: one item per row, with per-size average call times, a list of tags with
 * duplicates removed, and every bad build. library_item_body builds one item's detail reply and
 * converts each version row through version_record. Stored requirements text is decoded back into
 * a requirement record, and readme and changelog text is base64-encoded.
 */
#include <algorithm>

#include "devservice/api/wire.h"
#include "json/base64.h"
#include "json/record.h"
#include "service/records/library.h"

namespace rirederud::devservice {

namespace {

// The values follow the order of the record's members, because aggregate initialisation fills
// members in that order.
service::BadBuildsItemResponse bad_build_record(const BadBuildRow& row) {
  return {json::DateTime{row.created_at}, row.build_id, row.name, row.function_id, row.error_message};
}

// Versions keep their requirements as the JSON text they were stored with; a
// version stored without any gets an empty requirement.
functionspec::FunctionRequirement requirement_of(const VersionRow& version) {
  // An empty text returns early, so there is no attempt to decode an empty string.
  if (version.requirements_json.empty()) return {};
  auto requirement = json::decode<functionspec::FunctionRequirement>(version.requirements_json);
  // Text that fails to decode also gives an empty requirement, so one bad stored value does not
  // fail the whole reply.
  return requirement ? std::move(*requirement) : functionspec::FunctionRequirement{};
}

service::VersionDetailsResponse version_record(const VersionRow& row) {
  service::VersionDetailsResponse version;
  version.version = row.version;
  version.latest = row.latest;
  version.release_date = json::DateTime{row.release_date};
  version.runtime = row.runtime;
  version.requirements = requirement_of(row);
  for (const auto& size : row.sizes) version.sizes.push_back({size.size, size.function_id});
  // The changelog fields are set only when there is changelog text and otherwise keep their
  // defaults. The readme, by contrast, is always encoded, even when it is empty.
  if (!row.changelog.empty()) {
    version.change_log_file_encoded = json::base64_encode(row.changelog);
    version.change_log_details.date = row.release_date;
    version.change_log_details.added = json::Bytes{row.changelog};
  }
  version.readme_file_encoded = json::base64_encode(row.readme);
  version.entry_point = row.entry_point;
  version.description = row.description;
  return version;
}

}  // namespace

std::string library_body(const std::vector<LibraryRow>& items, const std::vector<BadBuildRow>& bad_builds) {
  service::LibraryResponse reply;
  // The count is the number of rows passed in, set before any item is built.
  reply.count = static_cast<std::int64_t>(items.size());
  for (const auto& row : items) {
    service::LibraryItemResponse item;
    item.created_at = json::DateTime{row.created_at};
    item.name = row.name;
    item.description = row.description;
    item.owner = row.owner;
    item.owner_description = row.owner_description;
    item.function_id = row.function_id;
    item.versions = row.version_count;
    item.last_release = json::DateTime{row.last_release};
    item.active = row.active;
    item.published = row.published;
    // Both rating fields stay unset when there are no ratings, so the reply never reports an
    // average over zero ratings.
    if (row.rating_count > 0) {
      item.avg_rating = row.avg_rating;
      item.rating_count = row.rating_count;
    }
    if (!row.readme.empty()) item.readme_file = json::Bytes{row.readme};
    // The sizes list appears only when usage is present; emplace makes it present but empty even
    // if usage has no entries.
    if (row.usage) {
      item.sizes.emplace();
      for (const auto& usage : *row.usage) {
        // The average is in nanoseconds per call, e.g. 900 ns total over 3 calls gives 300. Zero
        // calls give 0 instead of dividing by zero.
        std::int64_t average = usage.invocations > 0 ? usage.total_nanoseconds / usage.invocations : 0;
        item.sizes->push_back({usage.size, usage.invocations, json::Duration{average}});
      }
    }
    item.tags = row.tags;
    item.ai = row.ai;
    // Tags keep the order in which they are first seen; each one is checked with a linear search
    // of the tags collected so far.
    for (const auto& tag : row.tags) {
      if (std::find(reply.unique_tags.begin(), reply.unique_tags.end(), tag) == reply.unique_tags.end()) {
        reply.unique_tags.push_back(tag);
      }
    }
    reply.library_item.push_back(std::move(item));
  }
  // Bad builds go into their own list, after all the items.
  for (const auto& row : bad_builds) reply.bad_builds.push_back(bad_build_record(row));
  return json::encode(reply);
}

std::string library_item_body(const LibraryItemDetails& details) {
  const LibraryRow& row = details.item;
  service::LibraryItemDetailsResponse reply;
  reply.created_at = json::DateTime{row.created_at};
  reply.updated_at = json::DateTime{row.updated_at};
  reply.name = row.name;
  reply.function_id = row.function_id;
  reply.owner = row.owner;
  reply.owner_description = row.owner_description;
  // The version count comes from the number of version rows in details, not from the row's
  // version_count.
  reply.version_count = static_cast<std::int64_t>(details.versions.size());
  for (const auto& version : details.versions) reply.versions.push_back(version_record(version));
  reply.active = row.active;
  reply.published = row.published;
  // Unlike library_body, ratings are set even when the count is zero.
  reply.avg_rating = row.avg_rating;
  reply.rating_count = row.rating_count;
  reply.tags = row.tags;
  reply.ai = row.ai;
  return json::encode(reply);
}

}  // namespace rirederud::devservice
