/*
 * Provides the pieces of a deployment: the console name and base name of an archive path, the
 * timestamped log line for an upload that cannot start, the decoding of the upload reply, and the
 * service calls for the upload and for an operation's status. The calls are ServiceCall values
 * that send_call sends with the given service access. ask_operation_status sends one and keeps the
 * code, the status text of a result reply and, for 400 and above, the error message when the body
 * decodes.
 */
#include "service/deployment.h"

#include <time.h>

#include <chrono>
#include <cstdio>

namespace rirederud::service {

// "dir/app.zip" gives "app.zip", a path of only slashes gives "/" and "" gives ".".
std::string base_name_of(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  size_t start = path.find_last_of('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  return path.substr(start, end + 1 - start);
}

std::string console_name_of(const std::string& zip_file) {
  std::string extension;
  // The extension is taken only from a last '.' that no '/' follows, then removed from the base
  // name if the base ends with it.
  size_t dot = zip_file.find_last_of("./");
  if (dot != std::string::npos && zip_file[dot] == '.') extension = zip_file.substr(dot);
  std::string base = base_name_of(zip_file);
  if (!extension.empty() && base.size() >= extension.size() &&
      base.compare(base.size() - extension.size(), extension.size(), extension) == 0) {
    base.resize(base.size() - extension.size());
  }
  return base;
}

// The time comes from the caller, and the date and time are in the local time zone.
std::string upload_log_line(std::chrono::system_clock::time_point now, const std::string& message) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto microseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  if (microseconds < 0) microseconds += 1000000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%06lld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(microseconds));
  return std::string(stamp) + " ERROR [http] " + message + "\n";
}

Result<UploadReply> decode_upload_reply(const Response& response) {
  UploadReply reply;
  reply.status = response.status;
  // A result status decodes the deployment record and 400 and above the error record; a body that
  // does not decode fails the reply, and other statuses leave both records empty.
  if (carries_result(response.status)) {
    auto deployed = decode_reply<DeployedFunctionResponse>(response);
    if (!deployed) return deployed.error();
    reply.deployed = std::move(*deployed);
  } else if (response.status >= 400) {
    auto error = decode_reply<ErrorDetails>(response);
    if (!error) return error.error();
    reply.error = std::move(*error);
  }
  return reply;
}

ServiceCall upload_call(StreamingBody form) {
  // No query parameters; the form is moved in as the streamed body.
  return ServiceCall("POST", api::upload_path, {}, std::move(form));
}

ServiceCall operation_status_call(const std::string& operation_id, const std::string& function_id) {
  // Both ids are percent-encoded, so a '/' inside one becomes "%2F" rather than a new path
  // segment.
  return ServiceCall(
      "GET", api::operation_status_path(encode_path_segment(operation_id), encode_path_segment(function_id)));
}

Result<OperationStatusReply> ask_operation_status(HttpClient& client, const ServiceAccess& access,
                                                  const ServiceCall& call) {
  auto response = send_call(client, access, call);
  if (!response) return response.error();
  // The text and message start empty and are filled only in the branches below.
  OperationStatusReply reply{response->status, {}, {}};
  if (carries_result(response->status)) {
    auto operations = decode_reply<Operations>(*response);
    if (!operations) return operations.error();
    reply.status = std::move(operations->status);
  } else if (response->status >= 400) {
    // An error body that does not decode is ignored and the message stays empty; only a result
    // body that fails to decode fails the call.
    if (auto error = json::decode<ErrorDetails>(response->body))
      reply.error_message = std::move(error->error_message);
  }
  return reply;
}

}  // namespace rirederud::service
