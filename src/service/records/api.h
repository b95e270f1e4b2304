#pragma once

#include <string>
#include <string_view>

// The service's API as the program and the development service both see it:
// where each call goes and the header that carries the API key.
namespace rirederud::api {

// Written as HTTP/1.1 capitalises it; HTTP/2 sends it in lower case.
inline constexpr std::string_view key_header = "X-Qf-Apikey";

inline constexpr std::string_view token_path = "/auth-service/v1/validate";
inline constexpr std::string_view users_path = "/core-service/v1/entity";
inline constexpr std::string_view library_path = "/core-service/v1/library";
inline constexpr std::string_view bad_builds_path = "/core-service/v1/badbuilds";
inline constexpr std::string_view exists_path = "/core-service/v1/exists";
inline constexpr std::string_view upload_path = "/core-service/v1/upload";

// One library item; the name is a single path segment, already encoded.
inline std::string library_item_path(std::string_view encoded_name) {
  return std::string(library_path) + "/" + std::string(encoded_name);
}

// The status of one deployment operation of a function; each id is a single
// path segment, already encoded.
inline std::string operation_status_path(std::string_view operation_id, std::string_view function_id) {
  return std::string(upload_path) + "/" + std::string(operation_id) + "/" + std::string(function_id);
}

}  // namespace rirederud::api
