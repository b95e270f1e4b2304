/*
 * Header fields kept in a vector in arrival order, with every lookup matching names by ASCII
 * case-insensitive comparison, plus small Request and Response helpers on top.
 */
#include "devservice/http/message.h"

#include <algorithm>

#include "core/ascii_text.h"
#include "devservice/http/query.h"

namespace rirederud::devservice {

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  // Every field of that name is removed and then one is appended, so the new field moves to the
  // end of the order.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_,
                [name](const HeaderField& field) { return equal_ignoring_ascii_case(field.name, name); });
}

// A linear scan in arrival order, so the first of several same-named fields wins.
std::optional<std::string_view> Headers::find(std::string_view name) const {
  for (const auto& field : fields_) {
    if (equal_ignoring_ascii_case(field.name, name)) return field.value;
  }
  return std::nullopt;
}

// An absent field and one with an empty value both give "".
std::string Headers::value(std::string_view name) const { return std::string(find(name).value_or("")); }

std::size_t Headers::count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(
      fields_.begin(), fields_.end(),
      [name](const HeaderField& field) { return equal_ignoring_ascii_case(field.name, name); }));
}

// Reads the raw target, so parameters are decoded as form values only here.
std::optional<std::string> Request::query(std::string_view name) const { return query_value(target, name); }

void Response::set_content(std::string content, std::string_view content_type) {
  body = std::move(content);
  // Any earlier Content-Type is replaced, never duplicated.
  headers.set("Content-Type", std::string(content_type));
}

}  // namespace rirederud::devservice
