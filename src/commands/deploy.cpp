/*
 * Deploys a function archive. It builds a multipart form around the zip file with a random
 * boundary and sends it through the session's client, while a progress bar follows the bytes sent.
 * It then decodes the reply and prints console and API URLs for each deployed size. With `wait`,
 * the operation ids from the reply go to wait_until_deployed, which polls through a separate
 * HttpClient using the session's access. Each failure prints a message and returns
 * ExitStatus::failed.
 */
#include "commands/deploy.h"

#include <filesystem>

#include "commands/deploy_polling.h"
#include "commands/report.h"
#include "commands/service_session.h"
#include "core/path_text.h"
#include "service/deployment.h"
#include "service/upload_form.h"
#include "term/escaped_text.h"
#include "term/progress_bar.h"

namespace rirederud::commands {

namespace {

using service::HttpClient;

// Prints a fixed line, then the escaped message and the error's detail through the report helpers.
void print_upload_failure(Context& context, const Error& cause) {
  context.out << "\tError calling out to backend deployment service\n";
  report_error(context, term::escape_controls(cause.message));
  report_detail(context, cause);
}

ExitStatus report_deployment(Context& context, const service::ServiceAccess& access,
                             const std::string& zip_file, bool wait,
                             const service::DeployedFunctionResponse& deployed) {
  // The check runs before anything is printed, so an oversized reply produces only this line and
  // starts no polling.
  if (deployed.deployed_details.size() > max_deployed_sizes) {
    context.out << "\tThe service listed " << deployed.deployed_details.size()
                << " deployed sizes, more than the " << max_deployed_sizes
                << " an upload can make; the reply is not followed\n";
    return ExitStatus::failed;
  }
  // The console link uses a name derived from the zip file name rather than the function id, so it
  // is the same on every size's lines.
  const std::string console_name = service::console_name_of(zip_file);
  for (const auto& details : deployed.deployed_details) {
    context.out << "\tFunction URL: " << context.build.console_base_url << "/function/" << console_name
                << '\n';
    context.out << "\tAPI Endpoint: " << term::escape_controls(details.function_url) << '\n';
  }
  if (deployed.is_new) {
    context.out << "\tFunction is a new function, and is currently deploying.\n";
  } else {
    context.out << "\tFunction upgrading, current version is: " << deployed.current_version
                << ", new version will be " << deployed.deploying_version << " \n\n";
  }
  // Without wait, success means only that the service accepted the upload.
  if (!wait) return ExitStatus::ok;

  context.out << "Waiting for function to be ready..\n";
  context.out.flush();
  std::vector<std::string> operation_ids;
  // One operation id per deployed size, in the order the reply listed them.
  for (const auto& details : deployed.deployed_details) operation_ids.push_back(details.opid);
  // Status calls use a fresh client built from the environment, but they reuse the session's
  // access.
  HttpClient status_client(context.env);
  auto call_status = [&](const service::ServiceCall& status_call) {
    return service::ask_operation_status(status_client, access, status_call);
  };
  return wait_until_deployed(context, call_status, deployed.function_id, operation_ids);
}

// Uploads the zip archive and reports what the service answered; with `wait`,
// then follows the deployment until it is ready.
ExitStatus upload_and_report(Context& context, ServiceSession& session, const std::string& zip_file,
                             bool wait) {
  // The form cannot be built without a boundary; failing to get one is reported like any other
  // upload failure.
  auto boundary = service::random_boundary();
  if (!boundary) {
    print_upload_failure(context, boundary.error());
    return ExitStatus::failed;
  }
  // The archive path is resolved against the working directory, while the form carries only the
  // base name as the file name.
  auto form = service::prepare_upload_form(resolve_against(context.working_directory, zip_file), "file",
                                           service::base_name_of(zip_file), *boundary);
  if (!form) {
    // Only a form failure also writes a timestamped upload log line before the usual failure
    // report.
    context.out << service::upload_log_line(context.now(), form.error().message);
    print_upload_failure(context, form.error());
    return ExitStatus::failed;
  }

  service::Request request =
      service::service_request(session.access(), service::upload_call(service::streaming_body(*form)));
  term::ProgressBar progress(context, "Uploading");
  // Each progress report from the client redraws the bar with the bytes sent against the total.
  request.on_upload_progress = [&progress](std::uint64_t sent, std::uint64_t total) {
    progress.update(sent, total);
  };
  auto response = session.client().send(request);
  // The bar is finished before the response is examined, so it is closed on both the failure path
  // and the success path.
  progress.finish();
  if (!response) {
    print_upload_failure(context, response.error());
    return ExitStatus::failed;
  }
  auto reply = service::decode_upload_reply(*response);
  if (!reply) {
    print_upload_failure(context, reply.error());
    return ExitStatus::failed;
  }
  // A reply that decoded can still carry a non-200 status. Its support id and message are then
  // printed, with line breaks kept in the message.
  if (reply->status != 200) {
    context.out
        << "\tAn error happened when attempting to get deploy, this normally happens when an upgrade is "
           "already in progress or another error\n";
    context.out << "\tSupport ID: " << term::escape_controls(reply->error.error_id)
                << " \nError: " << term::escape_controls(reply->error.error_message, "\n") << '\n';
    return ExitStatus::failed;
  }
  return report_deployment(context, session.access(), zip_file, wait, reply->deployed);
}

}  // namespace

ExitStatus deploy_function(Context& context, const DeployOptions& options) {
  ServiceSession session(context);
  if (!session) return ExitStatus::failed;
  context.out << "\n\tDeploying function " << options.zip_file << '\n';
  context.out.flush();
  return upload_and_report(context, session, options.zip_file, options.wait);
}

}  // namespace rirederud::commands
