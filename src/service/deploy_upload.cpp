/*
 * Uploads a function archive to the deployment service and reports the outcome. upload_and_report
 * wraps the file in a multipart form with a random boundary and streams it as a POST body while a
 * progress bar follows the bytes sent, then decodes the reply as a deployment record or an error
 * record, chosen by status. On 200, report_deployment prints the console and endpoint addresses
 * and the new or upgrading version. With wait, it collects each operation id and hands a
 * status-asking closure to wait_until_deployed. Transport and decoding failures print a fixed line
 * to out and the cause to err.
 */
#include "service/deploy_upload.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "service/deploy_polling.h"
#include "service/http_client.h"
#include "service/records/deploy.h"
#include "service/service_call.h"
#include "service/upload_form.h"
#include "term/progress_bar.h"

namespace rirederud::service {

namespace {

constexpr const char* upload_path = "/core-service/v1/upload";

// The user sees a general line on out; the cause goes to err, prefixed "deploy: ".
void print_upload_failure(Context& context, const Error& cause) {
  context.out << "\tError calling out to backend deployment service\n";
  context.err << "deploy: " << cause.message << '\n';
}

// A relative path is resolved against the context's working directory: "/tmp/a.zip" stays as it
// is, and "a.zip" becomes working_directory/"a.zip".
std::filesystem::path on_disk(const Context& context, const std::string& path) {
  std::filesystem::path given(path);
  return given.is_absolute() ? given : context.working_directory / given;
}

// The upload's reply: the status, with the result or error record decoded as
// the status calls for.
struct UploadReply {
  // Only one of the two records below is filled, chosen by this status; the other keeps its
  // default value.
  long status = 0;
  DeployedFunctionResponse deployed;
  ErrorDetails error;
};

Result<UploadReply> decode_upload_reply(const Response& response) {
  UploadReply reply;
  reply.status = response.status;
  // A status for which carries_result holds decodes the deployment record; 400 and above decode
  // the error record; any other status leaves both empty. A body that does not decode fails the
  // whole reply.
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

Result<OperationStatusReply> ask_operation_status(HttpClient& client, const std::string& api_key,
                                                  const std::string& address) {
  Request request;
  request.url = address;
  request.headers.push_back({api_key_header_name, api_key});
  auto response = client.send(request);
  if (!response) return response.error();
  // The status text stays empty unless the reply carries a result; judging the code is left to
  // wait_until_deployed.
  OperationStatusReply reply{response->status, {}};
  if (carries_result(response->status)) {
    auto operations = decode_reply<Operations>(*response);
    if (!operations) return operations.error();
    reply.status = std::move(operations->status);
  }
  return reply;
}

ExitStatus report_deployment(Context& context, const std::string& api_key, const std::string& zip_file,
                             bool wait, const DeployedFunctionResponse& deployed) {
  // Computed once, so every deployed detail prints the same console address; only the endpoint
  // differs.
  const std::string console_name = console_name_of(zip_file);
  for (const auto& details : deployed.deployed_details) {
    context.out << "\tFunction URL: " << context.build.console_base_url << "/function/" << console_name
                << '\n';
    context.out << "\tAPI Endpoint: " << details.function_url << '\n';
  }
  if (deployed.is_new) {
    context.out << "\tFunction is a new function, and is currently deploying.\n";
  } else {
    context.out << "\tFunction upgrading, current version is: " << deployed.current_version
                << ", new version will be " << deployed.deploying_version << " \n\n";
  }
  // Without wait the command succeeds right after printing, whatever state the deployment is in.
  if (!wait) return ExitStatus::ok;

  context.out << "Waiting for function to be ready..\n";
  context.out.flush();
  std::vector<std::string> operation_ids;
  for (const auto& details : deployed.deployed_details) operation_ids.push_back(details.opid);
  // A client of its own for the status calls, so its connections and cookies are separate from the
  // upload's.
  HttpClient status_client(context.env);
  // Captures the client and the key by reference, so the closure is valid only while this function
  // runs.
  auto call_status = [&](const std::string& address) {
    return ask_operation_status(status_client, api_key, address);
  };
  return wait_until_deployed(context, call_status, deployed.function_id, operation_ids);
}

}  // namespace

std::string base_name_of(const std::string& path) {
  // "build/myfn.zip" gives "myfn.zip", "a/b//" gives "b", "///" gives "/" and "" gives ".".
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  size_t start = path.find_last_of('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  return path.substr(start, end + 1 - start);
}

std::string console_name_of(const std::string& zip_file) {
  std::string extension;
  // The last '.' counts as an extension only when no '/' follows it: "dir.v2/app" has none, and
  // "a.zip/" has none because the '/' is found last.
  size_t dot = zip_file.find_last_of("./");
  if (dot != std::string::npos && zip_file[dot] == '.') extension = zip_file.substr(dot);
  std::string base = base_name_of(zip_file);
  // The extension is removed only if the base name ends with it: "build/myfn.zip" gives ".zip" and
  // "myfn.zip", then "myfn".
  if (!extension.empty() && base.size() >= extension.size() &&
      base.compare(base.size() - extension.size(), extension.size(), extension) == 0) {
    base.resize(base.size() - extension.size());
  }
  return base;
}

std::string upload_log_line(const Context& context, const std::string& message) {
  auto now = context.now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is negative for times before the epoch; adding 1000000 keeps it in 0..999999, so
  // -1 becomes 999999.
  auto microseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  if (microseconds < 0) microseconds += 1000000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two adjustments.
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%06lld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(microseconds));
  return std::string(stamp) + " ERROR [http] " + message + "\n";
}

ExitStatus upload_and_report(Context& context, const std::string& api_key, const std::string& zip_file,
                             bool wait) {
  // A boundary failure is reported before the file is opened.
  auto boundary = random_boundary();
  if (!boundary) {
    print_upload_failure(context, boundary.error());
    return ExitStatus::failed;
  }
  auto form = prepare_upload_form(on_disk(context, zip_file), "file", base_name_of(zip_file), *boundary);
  if (!form) {
    // Only a form failure also prints the timestamped log line, before the usual failure lines.
    context.out << upload_log_line(context, form.error().message);
    print_upload_failure(context, form.error());
    return ExitStatus::failed;
  }

  Request request;
  request.method = "POST";
  request.url = context.build.api_base_url + upload_path;
  request.headers.push_back({api_key_header_name, api_key});
  // The body is read from the form piece by piece, so the archive is not held whole in memory.
  request.body = streaming_body(*form);
  term::ProgressBar progress(context, "Uploading");
  // The callback refers to the progress bar, which stays alive through the send below.
  request.on_upload_progress = [&progress](std::uint64_t sent, std::uint64_t total) {
    progress.update(sent, total);
  };
  auto response = HttpClient(context.env).send(request);
  // The bar is finished whether or not the send succeeded, before any message is printed.
  progress.finish();
  if (!response) {
    print_upload_failure(context, response.error());
    return ExitStatus::failed;
  }
  auto reply = decode_upload_reply(*response);
  if (!reply) {
    print_upload_failure(context, reply.error());
    return ExitStatus::failed;
  }
  // Any status other than 200 fails; below 400 the error record is empty, so the support ID and
  // message print blank.
  if (reply->status != 200) {
    context.out
        << "\tAn error happened when attempting to get deploy, this normally happens when an upgrade is "
           "already in progress or another error\n";
    context.out << "\tSupport ID: " << reply->error.error_id << " \nError: " << reply->error.error_message
                << '\n';
    return ExitStatus::failed;
  }
  return report_deployment(context, api_key, zip_file, wait, reply->deployed);
}

}  // namespace rirederud::service
