#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace rirederud::service {

// One deployed size of an upload.
struct DeployedDetails {
  // Travels under "Size", the one capitalised key.
  std::string size;
  std::string opid;
  std::string function_url;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("Size", &DeployedDetails::size), field("opid", &DeployedDetails::opid),
                      field("urlLocation", &DeployedDetails::function_url)};
  }
};

// Reply of the upload.
struct DeployedFunctionResponse {
  std::string function;
  // Travels under "function_id", the one key with an underscore.
  std::string function_id;
  std::vector<DeployedDetails> deployed_details;
  std::int64_t current_version = 0;
  std::int64_t deploying_version = 0;
  bool is_new = false;

  static constexpr auto json_fields() {
    using json::field, json::Write;
    return std::tuple{
        field("function", &DeployedFunctionResponse::function),
        field("function_id", &DeployedFunctionResponse::function_id),
        field("deployedDetails", &DeployedFunctionResponse::deployed_details),
        field("currentVersion", &DeployedFunctionResponse::current_version, Write::omit_empty),
        field("deployingVersion", &DeployedFunctionResponse::deploying_version, Write::omit_empty),
        field("new", &DeployedFunctionResponse::is_new)};
  }
};

// Error body of the upload.
struct ErrorDetails {
  std::string error_id;
  std::string error_message;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("errorId", &ErrorDetails::error_id),
                      field("errorMessage", &ErrorDetails::error_message)};
  }
};

// Reply of the deployment status query.
struct Operations {
  // "DEPLOYED" once the size is ready.
  std::string status;

  static constexpr auto json_fields() { return std::tuple{json::field("status", &Operations::status)}; }
};

}  // namespace rirederud::service
