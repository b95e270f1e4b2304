/*
 * Turns the store's rows and deployments into the service's wire records and encodes them as JSON,
 * and decodes the user-creation request. Each body function builds one service record and passes
 * it to json::encode.
 */
#include "devservice/api/wire.h"

#include "json/record.h"
#include "service/records/builds.h"
#include "service/records/deploy.h"
#include "service/records/token.h"
#include "service/records/users.h"

namespace rirederud::devservice {

namespace {

service::BadBuildsItemResponse bad_build_record(const BadBuildRow& row) {
  // Fields are passed by position, so their order must match the record's field order; created_at
  // is wrapped as a JSON date-time.
  return {json::DateTime{row.created_at}, row.build_id, row.name, row.function_id, row.error_message};
}

std::vector<service::BadBuildsItemResponse> bad_build_records(const std::vector<BadBuildRow>& rows) {
  std::vector<service::BadBuildsItemResponse> records;
  for (const auto& row : rows) records.push_back(bad_build_record(row));
  return records;
}

}  // namespace

Result<UserRequestFields> decode_user_request(std::string_view body) {
  auto request = json::decode<service::UserRequest>(body);
  if (!request) return request.error();
  return UserRequestFields{request->type, request->name, request->email};
}

std::string token_body(const std::string& token, const std::string& expiry) {
  return json::encode(service::TokenResponse{token, expiry});
}

std::string user_created_body(const std::string& password) {
  return json::encode(service::UserResponse{password});
}

std::string users_body(const std::vector<UserRow>& users) {
  service::Entity reply;
  for (const auto& user : users) {
    reply.entities.push_back(
        {user.name, user.email, json::DateTime{user.created_at}, json::DateTime{user.updated_at}});
  }
  return json::encode(reply);
}

std::string bad_builds_body(const std::vector<BadBuildRow>& bad_builds) {
  service::BadBuildResponse reply;
  // The count is taken from the number of rows given, so it always equals the listed entries.
  reply.count = static_cast<std::int64_t>(bad_builds.size());
  reply.bad_builds = bad_build_records(bad_builds);
  return json::encode(reply);
}

std::string bad_build_clean_body(const BadBuildRow& removed) {
  // The reply names the removed build and carries a one-element list holding its function id.
  return json::encode(service::BadBuildCleanResponse{removed.build_id, {removed.function_id}});
}

std::string exists_body(const std::string& name, bool exists) {
  return json::encode(service::ExistsResponse{name, exists});
}

std::string deployed_body(const std::string& name, const Deployment& deployment,
                          const std::string& endpoint_base) {
  service::DeployedFunctionResponse reply;
  reply.function = name;
  reply.function_id = deployment.function_id;
  for (const auto& operation : deployment.operations) {
    reply.deployed_details.push_back(
        {operation.size, operation.opid,
         endpoint_base + "/" + operation.size_function_id + "/" + deployment.function_id});
  }
  reply.current_version = deployment.current_version;
  reply.deploying_version = deployment.deploying_version;
  reply.is_new = deployment.is_new;
  return json::encode(reply);
}

std::string operation_body(const std::string& status) { return json::encode(service::Operations{status}); }

}  // namespace rirederud::devservice
