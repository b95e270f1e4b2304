#pragma once

#include <chrono>
#include <string>

#include "core/result.h"
#include "service/http_client.h"
#include "service/records/deploy.h"
#include "service/service_call.h"

namespace rirederud::service {

// The name the web console shows a deployed function under: the file's base
// name without its extension ("build/myfn.zip" gives "myfn").
std::string console_name_of(const std::string& zip_file);

// The last element of a slash-separated path, trailing slashes ignored; "."
// for an empty path.
std::string base_name_of(const std::string& path);

// The line the HTTP layer logs when a file to upload cannot be opened:
// "<local date> <local time with microseconds> ERROR [http] <message>".
std::string upload_log_line(std::chrono::system_clock::time_point now, const std::string& message);

// The upload's reply: the status, with the result or error record decoded as
// the status calls for.
struct UploadReply {
  long status = 0;
  DeployedFunctionResponse deployed;
  ErrorDetails error;
};

Result<UploadReply> decode_upload_reply(const Response& response);

// What one status call gave: the reply's code and, for a 200 reply, the
// operation's status text; for a refusal with a JSON error body, its message.
struct OperationStatusReply {
  long status_code = 0;
  std::string status;
  std::string error_message;
};

// The upload of an archive, its body the form that carries the file.
ServiceCall upload_call(StreamingBody form);

// The call that asks for the status of one deployment operation.
ServiceCall operation_status_call(const std::string& operation_id, const std::string& function_id);

// Asks the service for the status of one operation.
Result<OperationStatusReply> ask_operation_status(HttpClient& client, const ServiceAccess& access,
                                                  const ServiceCall& call);

}  // namespace rirederud::service
