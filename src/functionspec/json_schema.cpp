/*
 * Turns a JSON Schema value into one canonical form. canonical_schema matches each member key
 * against the keywords table apart from ASCII case, using keyword_index's binary search over
 * lookup_table, a lower-case copy sorted at compile time; unknown keys are dropped.
 * canonical_keyword then checks and reduces each value by its KeywordKind, calling
 * canonical_schema again for subschemas and canonical_generic for free-form JSON, and it reports
 * errors with the path where they arose. Values that say nothing, such as empty text, empty lists
 * or a false flag, come back null and are left out, and members are written in table order.
 */
#include "functionspec/json_schema.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>

namespace rirederud::functionspec {

namespace {

using json::Value;

// Tells how canonical_keyword checks and reduces a keyword's value. The two map kinds differ only
// in whether members are sorted by key, so properties keep the order they were written in.
enum class KeywordKind {
  text,
  schema,
  schema_list,
  schema_map_sorted,
  schema_map_ordered,
  generic,
  generic_list,
  exact_number,
  count,
  flag,
  text_list,
  text_list_map,
};

// A keyword's position in keywords is both its output position and the index that lookup_table
// carries back.
struct Keyword {
  std::string_view name;
  KeywordKind kind;
};

// The kept keywords, in the order they are written.
constexpr std::array<Keyword, 53> keywords{{
    {"$schema", KeywordKind::text},
    {"$id", KeywordKind::text},
    {"$anchor", KeywordKind::text},
    {"$ref", KeywordKind::text},
    {"$dynamicRef", KeywordKind::text},
    {"$defs", KeywordKind::schema_map_sorted},
    {"$comment", KeywordKind::text},
    {"allOf", KeywordKind::schema_list},
    {"anyOf", KeywordKind::schema_list},
    {"oneOf", KeywordKind::schema_list},
    {"not", KeywordKind::schema},
    {"if", KeywordKind::schema},
    {"then", KeywordKind::schema},
    {"else", KeywordKind::schema},
    {"dependentSchemas", KeywordKind::schema_map_sorted},
    {"prefixItems", KeywordKind::schema_list},
    {"items", KeywordKind::schema},
    {"contains", KeywordKind::schema},
    {"properties", KeywordKind::schema_map_ordered},
    {"patternProperties", KeywordKind::schema_map_sorted},
    {"additionalProperties", KeywordKind::schema},
    {"propertyNames", KeywordKind::schema},
    {"type", KeywordKind::text},
    {"enum", KeywordKind::generic_list},
    {"const", KeywordKind::generic},
    {"multipleOf", KeywordKind::exact_number},
    {"maximum", KeywordKind::exact_number},
    {"exclusiveMaximum", KeywordKind::exact_number},
    {"minimum", KeywordKind::exact_number},
    {"exclusiveMinimum", KeywordKind::exact_number},
    {"maxLength", KeywordKind::count},
    {"minLength", KeywordKind::count},
    {"pattern", KeywordKind::text},
    {"maxItems", KeywordKind::count},
    {"minItems", KeywordKind::count},
    {"uniqueItems", KeywordKind::flag},
    {"maxContains", KeywordKind::count},
    {"minContains", KeywordKind::count},
    {"maxProperties", KeywordKind::count},
    {"minProperties", KeywordKind::count},
    {"required", KeywordKind::text_list},
    {"dependentRequired", KeywordKind::text_list_map},
    {"format", KeywordKind::text},
    {"contentEncoding", KeywordKind::text},
    {"contentMediaType", KeywordKind::text},
    {"contentSchema", KeywordKind::schema},
    {"title", KeywordKind::text},
    {"description", KeywordKind::text},
    {"default", KeywordKind::generic},
    {"deprecated", KeywordKind::flag},
    {"readOnly", KeywordKind::flag},
    {"writeOnly", KeywordKind::flag},
    {"examples", KeywordKind::generic_list},
}};

// This is the length of the longest name, additionalProperties. LowerName's buffer has this size,
// so longer keys must be rejected before lower_name copies them.
constexpr std::size_t longest_keyword = 20;

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct LowerName {
  std::array<char, longest_keyword> text{};
  std::size_t size = 0;
  // The keyword's position in keywords, kept through the sort of lookup_table.
  std::size_t index = 0;

  constexpr std::string_view view() const { return {text.data(), size}; }
};

// Shorter names first, so that most steps of a search compare lengths only.
constexpr bool comes_before(std::string_view a, std::string_view b) {
  // For example, "if" comes before "not" on length alone, while "$ref" and "type" tie on length
  // and fall back to byte order.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

constexpr LowerName lower_name(std::string_view name, std::size_t index) {
  LowerName lower;
  // There is no bounds check here: every caller passes a name of at most longest_keyword
  // characters.
  for (char c : name) lower.text[lower.size++] = ascii_lower(c);
  lower.index = index;
  return lower;
}

// The keywords' names in lower case, sorted, for looking a key up by name.
constexpr auto lookup_table = [] {
  std::array<LowerName, keywords.size()> table{};
  for (std::size_t i = 0; i < keywords.size(); ++i) table[i] = lower_name(keywords[i].name, i);
  // std::sort is constexpr, so the sorted table is built at compile time.
  std::sort(table.begin(), table.end(),
            [](const LowerName& a, const LowerName& b) { return comes_before(a.view(), b.view()); });
  return table;
}();

// The keyword that `key` names, apart from ASCII letter case.
std::optional<std::size_t> keyword_index(std::string_view key) {
  if (key.size() > longest_keyword) return std::nullopt;
  const LowerName lower = lower_name(key, 0);
  // lower_bound must use the same comes_before order as the sort. It finds the first entry not
  // before the key, and the exact comparison below rejects a near miss. For example, "Properties"
  // lowers to properties and gives index 18.
  const auto found = std::lower_bound(
      lookup_table.begin(), lookup_table.end(), lower.view(),
      [](const LowerName& entry, std::string_view name) { return comes_before(entry.view(), name); });
  if (found == lookup_table.end() || found->view() != lower.view()) return std::nullopt;
  return found->index;
}

std::string_view kind_name(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return "a boolean";
    case Value::Kind::number:
      return "a number";
    case Value::Kind::string:
      return "a string";
    case Value::Kind::array:
      return "an array";
    case Value::Kind::object:
      break;
  }
  return "an object";
}

// Gives messages such as "expected a string, found a number".
Error type_error(std::string_view expected, const Value& found) {
  return make_error("expected " + std::string(expected) + ", found " + std::string(kind_name(found.kind)));
}

Value boolean_value(bool truth) {
  Value result;
  result.kind = Value::Kind::boolean;
  result.boolean = truth;
  return result;
}

Value object_value() {
  Value result;
  result.kind = Value::Kind::object;
  return result;
}

Value array_value() {
  Value result;
  result.kind = Value::Kind::array;
  return result;
}

// Members with a repeated key reduced to one (the later value) at the place
// of the first, optionally sorted by key.
std::vector<json::Member> unique_members(std::vector<json::Member> members, bool sorted) {
  std::vector<json::Member> result;
  result.reserve(members.size());
  // Most objects have a few members, where a look along them beats hashing.
  constexpr std::size_t kFewMembers = 16;
  std::unordered_map<std::string_view, std::size_t> position;
  auto earlier = [&](const std::string& key) -> json::Member* {
    if (members.size() <= kFewMembers) {
      for (auto& kept : result) {
        if (kept.key == key) return &kept;
      }
      return nullptr;
    }
    const auto found = position.find(key);
    return found == position.end() ? nullptr : &result[found->second];
  };
  for (auto& member : members) {
    // For example, a:1, b:2, a:3 becomes a:3, b:2, with the later value kept at the first place.
    if (auto* kept = earlier(member.key)) {
      kept->value = std::move(member.value);
      continue;
    }
    result.push_back(std::move(member));
    // `result` never grows past its reserved size, so its keys stay in place.
    if (members.size() > kFewMembers) position.emplace(result.back().key, result.size() - 1);
  }
  if (sorted) {
    // Keys are unique by now, so the unstable sort still gives a single order.
    std::sort(result.begin(), result.end(),
              [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  }
  return result;
}

Result<Value> canonical_text_list(Value input) {
  // Null elements become empty strings; any other non-string fails with its index in the path,
  // such as [2].
  if (input.kind != Value::Kind::array) return type_error("an array of strings", input);
  Value result = array_value();
  result.elements.reserve(input.elements.size());
  for (std::size_t i = 0; i < input.elements.size(); ++i) {
    Value& element = input.elements[i];
    if (element.kind == Value::Kind::null) {
      Value empty;
      empty.kind = Value::Kind::string;
      result.elements.push_back(std::move(empty));
      continue;
    }
    if (element.kind != Value::Kind::string) {
      return json::detail::in_path("[" + std::to_string(i) + "]", type_error("a string", element));
    }
    result.elements.push_back(std::move(element));
  }
  return result;
}

// The canonical form of one keyword's value; a null result means "absent".
Result<Value> canonical_keyword(KeywordKind kind, Value input) {
  // Every kind treats an explicit null as if the keyword were absent.
  if (input.kind == Value::Kind::null) return Value{};
  switch (kind) {
    case KeywordKind::text:
      if (input.kind != Value::Kind::string) return type_error("a string", input);
      // Empty text counts as absent.
      return input.text.empty() ? Value{} : std::move(input);
    case KeywordKind::schema:
      return canonical_schema(std::move(input));
    case KeywordKind::schema_list: {
      if (input.kind != Value::Kind::array) return type_error("an array of schemas", input);
      Value result = array_value();
      result.elements.reserve(input.elements.size());
      for (std::size_t i = 0; i < input.elements.size(); ++i) {
        // A null element stays as a null in its place, so later elements keep their positions.
        if (input.elements[i].kind == Value::Kind::null) {
          result.elements.emplace_back();
          continue;
        }
        auto element = canonical_schema(std::move(input.elements[i]));
        if (!element) return json::detail::in_path("[" + std::to_string(i) + "]", element.error());
        result.elements.push_back(std::move(*element));
      }
      // An empty list is dropped; a list holding only nulls is kept.
      return result.elements.empty() ? Value{} : result;
    }
    case KeywordKind::schema_map_sorted:
    case KeywordKind::schema_map_ordered: {
      if (input.kind != Value::Kind::object) return type_error("an object of schemas", input);
      Value result = object_value();
      // properties keeps the written order; $defs, dependentSchemas and patternProperties are
      // sorted.
      result.members = unique_members(std::move(input.members), kind == KeywordKind::schema_map_sorted);
      for (auto& member : result.members) {
        // A null member value stays in the map as null instead of being removed.
        if (member.value.kind != Value::Kind::null) {
          auto schema = canonical_schema(std::move(member.value));
          if (!schema) return json::detail::in_path(member.key, schema.error());
          member.value = std::move(*schema);
        }
      }
      return result.members.empty() ? Value{} : std::move(result);
    }
    case KeywordKind::generic:
      return canonical_generic(std::move(input));
    case KeywordKind::generic_list: {
      if (input.kind != Value::Kind::array) return type_error("an array", input);
      // canonical_generic reduces each element, and an empty array is then dropped.
      auto result = canonical_generic(std::move(input));
      if (!result) return result;
      return result->elements.empty() ? Value{} : std::move(*result);
    }
    case KeywordKind::exact_number:
      if (input.kind != Value::Kind::number) return type_error("a number", input);
      // The number's text is kept exactly as written, with no reformatting through a double.
      return input;
    case KeywordKind::count: {
      if (input.kind != Value::Kind::number) return type_error("a non-negative integer", input);
      std::int64_t count = 0;
      const char* end = input.text.data() + input.text.size();
      // from_chars must consume the whole text. "5" passes, while "5.0" stops at the dot and "1e2"
      // at the e, so both fail. "-1" fails as negative. "-0" parses to zero and is written back as
      // "0".
      const auto [stop, error] = std::from_chars(input.text.data(), end, count);
      if (error != std::errc() || stop != end || count < 0) {
        return make_error("expected a non-negative integer, found " + input.text);
      }
      Value result;
      result.kind = Value::Kind::number;
      result.text = std::to_string(count);
      return result;
    }
    case KeywordKind::flag:
      if (input.kind != Value::Kind::boolean) return type_error("a boolean", input);
      // false is dropped, matching what an absent flag means in JSON Schema.
      return input.boolean ? std::move(input) : Value{};
    case KeywordKind::text_list: {
      auto result = canonical_text_list(std::move(input));
      if (!result) return result;
      return result->elements.empty() ? Value{} : std::move(*result);
    }
    case KeywordKind::text_list_map: {
      if (input.kind != Value::Kind::object) return type_error("an object of string arrays", input);
      Value result = object_value();
      // Keys are sorted, and each list goes through canonical_text_list; null lists stay null.
      result.members = unique_members(std::move(input.members), true);
      for (auto& member : result.members) {
        if (member.value.kind != Value::Kind::null) {
          auto list = canonical_text_list(std::move(member.value));
          if (!list) return json::detail::in_path(member.key, list.error());
          member.value = std::move(*list);
        }
      }
      return result.members.empty() ? Value{} : std::move(result);
    }
  }
  // Reached only for a value outside KeywordKind's enumerators.
  return Value{};
}

}  // namespace

// Reduces free-form JSON. Numbers are parsed as doubles and rewritten by shortest_number_text, and
// array elements are reduced in place. Objects lose repeated keys, are sorted by key and have
// their values reduced in turn. Null, booleans and strings pass unchanged.
Result<Value> canonical_generic(Value input) {
  switch (input.kind) {
    case Value::Kind::null:
    case Value::Kind::boolean:
    case Value::Kind::string:
      return input;
    case Value::Kind::number: {
      auto number = json::detail::parse_double(input.text);
      if (!number) return number.error();
      Value result;
      result.kind = Value::Kind::number;
      result.text = json::shortest_number_text(*number);
      return result;
    }
    case Value::Kind::array:
      for (std::size_t i = 0; i < input.elements.size(); ++i) {
        auto element = canonical_generic(std::move(input.elements[i]));
        if (!element) return json::detail::in_path("[" + std::to_string(i) + "]", element.error());
        input.elements[i] = std::move(*element);
      }
      return input;
    case Value::Kind::object:
      input.members = unique_members(std::move(input.members), true);
      for (auto& member : input.members) {
        auto element = canonical_generic(std::move(member.value));
        // Errors name the member key, so nested failures read as a path of keys and indexes.
        if (!element) return json::detail::in_path(member.key, element.error());
        member.value = std::move(*element);
      }
      return input;
  }
  // Only for a kind outside Value::Kind's enumerators.
  return input;
}

// Booleans pass unchanged, and anything other than an object fails.
Result<Value> canonical_schema(Value input) {
  if (input.kind == Value::Kind::boolean) return input;
  if (input.kind != Value::Kind::object) return type_error("a schema (true, false or an object)", input);
  // As for every record, a key matches its keyword exactly or apart from
  // letter case, and the later of repeated keys wins.
  std::array<Value*, keywords.size()> found{};
  for (auto& member : input.members) {
    if (auto index = keyword_index(member.key)) found[*index] = &member.value;
  }
  Value result = object_value();
  result.members.reserve(input.members.size());
  // Walking the table instead of the input makes the output order independent of the input's
  // order.
  for (std::size_t index = 0; index < keywords.size(); ++index) {
    if (found[index] == nullptr) continue;
    const Keyword& keyword = keywords[index];
    auto value = canonical_keyword(keyword.kind, std::move(*found[index]));
    if (!value) return json::detail::in_path(keyword.name, value.error());
    if (value->kind == Value::Kind::null) continue;
    result.members.push_back({std::string(keyword.name), std::move(*value)});
  }
  // With every keyword absent the schema accepts anything, which true says as well; for example,
  // {"title": ""} becomes true.
  if (result.members.empty()) return boolean_value(true);
  return result;
}

}  // namespace rirederud::functionspec

namespace rirederud::json {

// Reads the value's raw text, parses it and canonicalizes it. target.document is assigned only
// after every step succeeds, so a failure leaves it as it was.
Status Codec<functionspec::JsonSchema>::read(ValueReader& value, functionspec::JsonSchema& target) {
  auto text = value.raw_unchecked();
  if (!text) return text.error();
  auto parsed = parse(*text);
  if (!parsed) return parsed.error();
  auto schema = functionspec::canonical_schema(std::move(*parsed));
  if (!schema) return schema.error();
  target.document = std::move(*schema);
  return {};
}

}  // namespace rirederud::json
