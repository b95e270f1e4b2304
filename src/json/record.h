#pragma once

// Records declare their JSON form once; reading and writing both come from
// that declaration.
//
//   struct DeployedDetails {
//     std::string size;
//     std::optional<bool> active;
//     std::vector<std::string> tags;
//     json::DateTime created_at;
//
//     static constexpr auto json_fields() {
//       using json::field, json::Write;
//       return std::tuple{field("Size", &DeployedDetails::size),
//                         field("active", &DeployedDetails::active, Write::omit_absent),
//                         field("tags", &DeployedDetails::tags, Write::omit_empty),
//                         field("createdAt", &DeployedDetails::created_at)};
//     }
//   };
//
//   Result<DeployedDetails> details = json::decode<DeployedDetails>(body);
//   std::string body = json::encode(details);            // compact
//   std::string file = json::encode(details, 2);         // two-space indent
//
// Reading: a key fills the field with exactly that key, else the first field
// whose key differs only in ASCII letter case; other keys are ignored (but
// must still be valid JSON); a repeated key's later value wins; null leaves
// the field empty (absent for an optional); a value of the wrong type fails
// the whole decoding with a message naming the field's path.
//
// Member types: std::string, std::int64_t, int, bool, double, json::Number
// (exact decimal text), json::DateTime (RFC 3339 text kept as sent),
// json::Duration (integer nanoseconds), json::Bytes (standard Base64),
// json::RawValue (kept byte for byte), json::Value (generic), other records,
// and std::optional, std::vector and std::map<std::string, X> of these.
// Other types take part by specialising json::Codec<T> with the same three
// functions as the ones below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ascii_text.h"
#include "core/result.h"
#include "json/types.h"
#include "json/value.h"
#include "json/value_reader.h"
#include "json/writer.h"

namespace rirederud::json {

// When a field's key is written.
enum class Write {
  always,
  // Not written for an empty text, list or map, zero, or false.
  omit_empty,
  // Not written when the optional value is absent.
  omit_absent,
};

template <typename Record, typename Member>
struct Field {
  std::string_view key;
  Member Record::*member;
  Write write;
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member,
                                      Write write = Write::always) {
  return {key, member, write};
}

template <typename T>
concept Record = requires {
  T::json_fields();
};

// How one member type is read, written and tested for emptiness.
template <typename T>
struct Codec;

namespace detail {

// Adds a step ("name", "[3]") in front of the path of a nested failure.
Error in_path(std::string_view step, const Error& cause);
Result<std::int64_t> parse_int64(std::string_view number_text);
Result<double> parse_double(std::string_view number_text);
bool is_rfc3339(std::string_view text);
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace detail

// Reads one value into `target`; null resets it to its empty value.
template <typename T>
Status read_into(ValueReader& value, T& target) {
  auto is_null = value.take_null();
  if (!is_null) return is_null.error();
  if (*is_null) {
    target = T{};
    return {};
  }
  return Codec<T>::read(value, target);
}

template <>
struct Codec<std::string> {
  static Status read(ValueReader& value, std::string& target) {
    auto text = value.string();
    if (!text) return text.error();
    target.assign(*text);
    return {};
  }
  static void write(Writer& writer, const std::string& source) { writer.string(source); }
  static bool empty(const std::string& source) { return source.empty(); }
};

template <>
struct Codec<std::int64_t> {
  static Status read(ValueReader& value, std::int64_t& target) {
    auto text = value.number_text();
    if (!text) return text.error();
    auto number = detail::parse_int64(*text);
    if (!number) return number.error();
    target = *number;
    return {};
  }
  static void write(Writer& writer, std::int64_t source) { writer.integer(source); }
  static bool empty(std::int64_t source) { return source == 0; }
};

template <>
struct Codec<int> {
  static Status read(ValueReader& value, int& target) {
    std::int64_t wide = 0;
    if (auto status = Codec<std::int64_t>::read(value, wide); !status) return status;
    if (wide < INT32_MIN || wide > INT32_MAX) return make_error("number out of range");
    target = static_cast<int>(wide);
    return {};
  }
  static void write(Writer& writer, int source) { writer.integer(source); }
  static bool empty(int source) { return source == 0; }
};

template <>
struct Codec<bool> {
  static Status read(ValueReader& value, bool& target) {
    auto truth = value.boolean();
    if (!truth) return truth.error();
    target = *truth;
    return {};
  }
  static void write(Writer& writer, bool source) { writer.boolean(source); }
  static bool empty(bool source) { return !source; }
};

template <>
struct Codec<double> {
  static Status read(ValueReader& value, double& target) {
    auto text = value.number_text();
    if (!text) return text.error();
    auto number = detail::parse_double(*text);
    if (!number) return number.error();
    target = *number;
    return {};
  }
  static void write(Writer& writer, double source);
  static bool empty(double source) { return source == 0; }
};

template <>
struct Codec<Number> {
  static Status read(ValueReader& value, Number& target) {
    auto text = value.number_text();
    if (!text) return text.error();
    target.text.assign(*text);
    return {};
  }
  static void write(Writer& writer, const Number& source) {
    if (source.text.empty()) {
      writer.number("0");
    } else {
      writer.number(source.text);
    }
  }
  static bool empty(const Number& source) { return source.text.empty(); }
};

template <>
struct Codec<DateTime> {
  static Status read(ValueReader& value, DateTime& target) {
    auto text = value.string();
    if (!text) return text.error();
    if (!detail::is_rfc3339(*text))
      return make_error("not an rfc 3339 date-time: \"" + std::string(*text) + "\"");
    target.text.assign(*text);
    return {};
  }
  static void write(Writer& writer, const DateTime& source) {
    writer.string(source.text.empty() ? std::string_view("0001-01-01T00:00:00Z") : source.text);
  }
  static bool empty(const DateTime&) { return false; }
};

template <>
struct Codec<Duration> {
  static Status read(ValueReader& value, Duration& target) {
    std::int64_t count = 0;
    if (auto status = Codec<std::int64_t>::read(value, count); !status) return status;
    target = Duration(count);
    return {};
  }
  static void write(Writer& writer, Duration source) { writer.integer(source.count()); }
  static bool empty(Duration source) { return source.count() == 0; }
};

template <>
struct Codec<Bytes> {
  static Status read(ValueReader& value, Bytes& target) {
    auto text = value.string();
    if (!text) return text.error();
    auto bytes = detail::decode_base64(*text);
    if (!bytes) return bytes.error();
    target.data = std::move(*bytes);
    return {};
  }
  static void write(Writer& writer, const Bytes& source) {
    writer.string(detail::encode_base64(source.data));
  }
  static bool empty(const Bytes& source) { return source.data.empty(); }
};

template <>
struct Codec<RawValue> {
  static Status read(ValueReader& value, RawValue& target) {
    auto text = value.raw();
    if (!text) return text.error();
    target.text.assign(*text);
    return {};
  }
  static void write(Writer& writer, const RawValue& source) {
    if (source.text.empty()) {
      writer.null();
    } else {
      writer.raw(source.text);
    }
  }
  static bool empty(const RawValue& source) { return source.text.empty(); }
};

template <>
struct Codec<Value> {
  static Status read(ValueReader& value, Value& target) {
    auto text = value.raw_unchecked();
    if (!text) return text.error();
    auto parsed = parse(*text);
    if (!parsed) return parsed.error();
    target = std::move(*parsed);
    return {};
  }
  static void write(Writer& writer, const Value& source) { write_value(writer, source); }
  static bool empty(const Value& source) { return source.kind == Value::Kind::null; }
};

template <typename T>
struct Codec<std::optional<T>> {
  static Status read(ValueReader& value, std::optional<T>& target) {
    if (!target) target.emplace();
    return Codec<T>::read(value, *target);
  }
  static void write(Writer& writer, const std::optional<T>& source) {
    if (source) {
      Codec<T>::write(writer, *source);
    } else {
      writer.null();
    }
  }
  static bool empty(const std::optional<T>& source) { return !source.has_value(); }
};

template <typename T>
struct Codec<std::vector<T>> {
  static Status read(ValueReader& value, std::vector<T>& target) {
    target.clear();
    return value.elements([&](ValueReader& element) -> Status {
      target.emplace_back();
      if (auto status = read_into(element, target.back()); !status) {
        return detail::in_path("[" + std::to_string(target.size() - 1) + "]", status.error());
      }
      return {};
    });
  }
  static void write(Writer& writer, const std::vector<T>& source) {
    writer.begin_array();
    for (const auto& element : source) Codec<T>::write(writer, element);
    writer.end_array();
  }
  static bool empty(const std::vector<T>& source) { return source.empty(); }
};

// A list that is read, never kept: each element goes to `each` as soon as it
// has been read, so that a long listing is never held whole. Reading only; a
// null list, like an empty one, gives no elements.
template <typename T>
struct Streamed {
  std::function<Status(T&&)> each;
};

template <typename T>
struct Codec<Streamed<T>> {
  static Status read(ValueReader& value, Streamed<T>& target) {
    std::size_t index = 0;
    return value.elements([&](ValueReader& element) -> Status {
      T item{};
      if (auto status = read_into(element, item); !status) {
        return detail::in_path("[" + std::to_string(index) + "]", status.error());
      }
      ++index;
      return target.each ? target.each(std::move(item)) : Status{};
    });
  }
};

// Null must not reset a streamed list, which would drop where its elements go.
template <typename T>
Status read_into(ValueReader& value, Streamed<T>& target) {
  auto is_null = value.take_null();
  if (!is_null) return is_null.error();
  if (*is_null) return {};
  return Codec<Streamed<T>>::read(value, target);
}

template <typename T>
struct Codec<std::map<std::string, T>> {
  static Status read(ValueReader& value, std::map<std::string, T>& target) {
    return value.members([&](std::string_view key, ValueReader& member) -> Status {
      auto& slot = target[std::string(key)];
      if (auto status = read_into(member, slot); !status) return detail::in_path(key, status.error());
      return {};
    });
  }
  static void write(Writer& writer, const std::map<std::string, T>& source) {
    writer.begin_object();
    for (const auto& [key, element] : source) {
      writer.key(key);
      Codec<T>::write(writer, element);
    }
    writer.end_object();
  }
  static bool empty(const std::map<std::string, T>& source) { return source.empty(); }
};

template <Record T>
struct Codec<T> {
  static Status read(ValueReader& value, T& target) {
    // Replies and files mostly hold the keys in the order the record declares
    // them, so the field after the last one read is tried first.
    std::size_t expected = 0;
    return value.members([&](std::string_view key, ValueReader& member) -> Status {
      const std::size_t index = expected < field_count && keys[expected] == key ? expected : field_index(key);
      if (index == field_count) return member.skip();
      expected = index + 1;
      auto status = readers[index](member, target);
      if (!status) return detail::in_path(key, status.error());
      return {};
    });
  }

  static void write(Writer& writer, const T& source) {
    writer.begin_object();
    std::apply([&](const auto&... each) { (write_field(writer, each, source), ...); }, fields);
    writer.end_object();
  }

  static bool empty(const T&) { return false; }

 private:
  static constexpr auto fields = T::json_fields();
  static constexpr std::size_t field_count = std::tuple_size_v<decltype(fields)>;
  static constexpr auto keys = std::apply(
      [](const auto&... each) { return std::array<std::string_view, field_count>{each.key...}; }, fields);

  // A key read is matched against one field at most, so guessing the next
  // field can never pick the wrong one of two.
  static_assert(
      [] {
        for (std::size_t a = 0; a < field_count; ++a) {
          for (std::size_t b = a + 1; b < field_count; ++b) {
            if (keys[a] == keys[b]) return false;
          }
        }
        return true;
      }(),
      "a record declares a key twice");

  // The field with exactly this key, else the first whose key differs only in
  // ASCII letter case; field_count when there is none.
  static std::size_t field_index(std::string_view key) {
    for (std::size_t index = 0; index < field_count; ++index) {
      if (keys[index] == key) return index;
    }
    for (std::size_t index = 0; index < field_count; ++index) {
      if (equal_ignoring_ascii_case(keys[index], key)) return index;
    }
    return field_count;
  }

  template <std::size_t Index>
  static Status read_field(ValueReader& member, T& target) {
    return read_into(member, target.*std::get<Index>(fields).member);
  }

  // One reader for each field, found by its index.
  static constexpr auto readers = []<std::size_t... Index>(std::index_sequence<Index...>) {
    return std::array<Status (*)(ValueReader&, T&), field_count>{&read_field<Index>...};
  }
  (std::make_index_sequence<field_count>{});

  template <typename Member>
  static void write_field(Writer& writer, const Field<T, Member>& declared, const T& source) {
    const Member& member = source.*declared.member;
    if (declared.write != Write::always && Codec<Member>::empty(member)) return;
    writer.key(declared.key);
    Codec<Member>::write(writer, member);
  }
};

// Reads `text` into `target`, whose fields the text leaves out keep what they
// hold. The text must be exactly one JSON value; for a record it must be an
// object, or null, which changes nothing.
template <typename T>
Status decode_into(std::string_view text, T& target) {
  return read_document(text, [&](ValueReader& root) { return Codec<T>::read(root, target); });
}

// As decode_into, reading `text` where it lies (see read_document_in_place).
template <typename T>
Status decode_in_place(std::string& text, T& target) {
  return read_document_in_place(text, [&](ValueReader& root) { return Codec<T>::read(root, target); });
}

// Reads `text` into a fresh T, as decode_into does.
template <typename T>
Result<T> decode(std::string_view text) {
  T result{};
  if (auto status = decode_into(text, result); !status) return status.error();
  return result;
}

// Writes `source` as JSON text: compact, or indented by `indent` spaces per
// level, with no line feed at the end.
template <typename T>
std::string encode(const T& source, int indent = 0) {
  Writer writer(indent);
  Codec<T>::write(writer, source);
  return writer.take();
}

}  // namespace rirederud::json
