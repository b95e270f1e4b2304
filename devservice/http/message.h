#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirederud::devservice {

struct HeaderField {
  std::string name;
  std::string value;
};

// Header fields in the order they came; names are compared ignoring case.
class Headers {
 public:
  void add(std::string name, std::string value);
  // Replaces every field of that name with one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  // The first value of that name.
  std::optional<std::string_view> find(std::string_view name) const;
  // The first value of that name, or "" when there is none.
  std::string value(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }

  std::vector<HeaderField>::const_iterator begin() const { return fields_.begin(); }
  std::vector<HeaderField>::const_iterator end() const { return fields_.end(); }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<HeaderField> fields_;
};

// A request whose body has been read whole.
struct Request {
  std::string method;
  // As the caller sent it: the path and the query.
  std::string target;
  // The target's path, percent-decoded.
  std::string path;
  Headers headers;
  std::string body;
  std::string remote_address;
  // The route's captures of the path; [0] is the whole path.
  std::vector<std::string> matches;

  std::string header(std::string_view name) const { return headers.value(name); }
  // The first query parameter of that name, decoded as a form value.
  std::optional<std::string> query(std::string_view name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;

  void set_header(std::string name, std::string value) { headers.set(std::move(name), std::move(value)); }
  void set_content(std::string content, std::string_view content_type);
};

}  // namespace rirederud::devservice
