/*
 * Accepts function uploads and reports on their deployment. An upload passes multipart parsing and
 * the archive check. A failed check is stored as a bad build; an accepted one is released in the
 * store and handed to the build runner. Status polls then combine the store's poll count with the
 * build state to decide between DEPLOYING, DEPLOYED and a build failure. Build logs are shortened
 * to one line for the failure reply.
 */
#include "devservice/api/handlers.h"
#include "devservice/api/wire.h"
#include "devservice/http/multipart.h"
#include "devservice/http/replies.h"
#include "devservice/platform/upload_check.h"

namespace rirederud::devservice {

namespace {

// For example, "dir/app.zip" becomes "app". ".zip" stays as it is, because the name must be longer
// than 4 characters to lose the suffix. An empty result, as from a trailing slash, becomes
// "upload".
std::string base_name_without_zip(std::string name) {
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4 && name.ends_with(".zip")) name.resize(name.size() - 4);
  return name.empty() ? "upload" : name;
}

// One line for a failed build: the step that failed and the last line of its
// output that carries a verdict, skipping the toolchain lines that open the
// log and the notes, version banners and source excerpts that toolchains
// print after the verdict.
std::string summary_of_build_error(std::string output) {
  // Drops leading toolchain lines only while a newline follows them, so a log made of one
  // toolchain line keeps it as the step.
  while (output.starts_with("toolchain: ") && output.find('\n') != std::string::npos) {
    output.erase(0, output.find('\n') + 1);
  }
  auto step = output.substr(0, output.find('\n'));
  if (step.ends_with(":")) step.pop_back();
  std::size_t end = output.size();
  // Walks lines backwards from the end and stops before reaching the step line. For the log
  // "build:\nerror X\nnote: y" it skips "note: y" and returns "build - error X". When every later
  // line is commentary, only the step is returned.
  while (end > step.size()) {
    std::size_t start = output.rfind('\n', end - 1);
    if (start == std::string::npos || start < step.size()) break;
    std::string line = output.substr(start + 1, end - start - 1);
    end = start;
    bool commentary = line.empty() || line.starts_with(" ") || line.starts_with("\t") ||
                      line.starts_with("note:") || line.starts_with("Node.js v") || line.starts_with("^") ||
                      line.starts_with("#");
    if (!commentary) return step + " - " + line;
  }
  return step;
}

// Functions are called under the address the caller reached the service by.
std::string endpoint_base_of(const Request& request) {
  std::string host = request.header("Host");
  return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

}  // namespace

void accept_upload(const ApiContext& api, const ApiCall& call, Response& response) {
  const auto& request = call.request;
  auto form_part = multipart_form_part(request.header("Content-Type"), request.body, "file");
  // A failed parse adds its error message to the reply; a form without a "file" part gets only the
  // base message.
  if (!form_part || !*form_part) {
    return send_error(response, 400,
                      "expected a multipart form with a file part named \"file\"" +
                          (form_part ? std::string() : ": " + form_part.error().message));
  }
  const FormPart& file = **form_part;
  auto upload = check_upload(file.content, api.zip_limits);
  // A rejected archive is still recorded as a bad build under the file's base name, so the 400
  // body can carry that build's id.
  if (!upload) {
    auto recorded = api.store.add_bad_build(call.account, base_name_without_zip(file.filename),
                                            upload.error().message, api.now_text());
    if (!recorded) return send_internal_error(response, recorded.error());
    return send_json(response, 400, error_body(recorded->build_id, upload.error().message));
  }
  const FunctionRelease& release = upload->release;
  ReleaseRefusal refusal = ReleaseRefusal::none;
  // A refusal is only examined after the store call succeeds; the store reports it through the
  // out-parameter.
  auto deployment = api.store.release(call.account, release, api.now_text(), refusal);
  if (!deployment) return send_internal_error(response, deployment.error());
  if (refusal == ReleaseRefusal::name_taken) {
    return send_error(response, 403, "the function name " + release.name + " belongs to another account");
  }
  if (refusal == ReleaseRefusal::upgrade_in_progress) {
    return send_error(response, 409, "an upgrade of " + release.name + " is already in progress");
  }
  // The build is submitted only after the store has recorded the release, and the reply does not
  // wait for the build.
  api.builds.submit(deployment->version_id, std::move(upload->files));
  send_json(response, 200, deployed_body(release.name, *deployment, endpoint_base_of(request)));
}

void report_operation_status(const ApiContext& api, const ApiCall& call, Response& response) {
  const std::string opid = call.request.matches[1];
  const std::string function_id = call.request.matches[2];
  auto state = api.store.poll_operation(call.account, opid, function_id);
  if (!state) return send_internal_error(response, state.error());
  if (!*state) return send_error(response, 404, "no such deployment operation");
  // Whether enough polls have passed is decided before any wait, so the later readiness check uses
  // the same answer.
  const bool ready_by_polls = (*state)->polls >= api.store.ready_after_polls();
  // A poll that would find the version ready but for its build waits a while
  // for the build, so a quick build is seen at once.
  if ((*state)->build == BuildState::building && ready_by_polls &&
      api.builds.wait_until_done((*state)->version_id, api.status_hold)) {
    // The state is read again only when wait_until_done returns true, so the build outcome it sees
    // is the finished one.
    state = api.store.poll_operation(call.account, opid, function_id, false);
    if (!state || !*state) return send_internal_error(response, make_error("the operation vanished"));
  }
  if ((*state)->build == BuildState::failed) {
    return send_json(response, 422,
                     error_body((*state)->bad_build_id,
                                "the build failed: " + summary_of_build_error((*state)->build_error) +
                                    " (see builds list)"));
  }
  // DEPLOYED needs both a ready build and enough polls; a build still running, or too few polls,
  // gives DEPLOYING.
  const bool ready = (*state)->build == BuildState::ready && ready_by_polls;
  send_json(response, 200, operation_body(ready ? "DEPLOYED" : "DEPLOYING"));
}

}  // namespace rirederud::devservice
