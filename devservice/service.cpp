/*
 * Serves the development API over an httplib server. install registers one handler per API call,
 * and each is wrapped so the caller's API key is resolved to an account before the handler runs.
 * Catch-all routes hand function calls to the gateway. Handlers validate the request, ask the
 * store and answer through send_json and send_error. An accepted upload is recorded by the store
 * and answered at once, then unpacked and built on the build queue; later polls of the operation
 * status read the build's outcome from the store, where the background task records it when it
 * finishes.
 */
#include "devservice/service.h"

#include <httplib.h>

#include <ctime>
#include <mutex>
#include <ostream>

#include "devservice/query.h"
#include "devservice/replies.h"
#include "devservice/unpack.h"
#include "devservice/upload_check.h"
#include "devservice/wire.h"
#include "service/records/api.h"

namespace rirederud::devservice {

namespace {

// Keeps the last path segment of an uploaded file name and drops a trailing .zip, so
// "dir/hello.zip" gives "hello". A bare ".zip" keeps its name because the length must exceed four,
// and a name left empty, as from "a/", becomes "upload".
std::string base_name_without_zip(std::string name) {
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4 && name.ends_with(".zip")) name.resize(name.size() - 4);
  return name.empty() ? "upload" : name;
}

// The line of a build's output that says most: the step that failed.
// One line for a failed build: the step that failed and the last line of its
// output that carries a verdict, skipping the notes, version banners and
// source excerpts that toolchains print after it.
std::string summary_of_build_error(const std::string& output) {
  // The first line names the step, with its trailing colon dropped; lines after it are then read
  // backwards from the end until one is not commentary. For "build:\nerror: bad\nnote: see\n" the
  // empty last line and the note line are skipped, giving "build - error: bad". When only
  // commentary follows, or the output has no newline, the step alone is returned.
  auto step = output.substr(0, output.find('\n'));
  if (step.ends_with(":")) step.pop_back();
  std::size_t end = output.size();
  // Each pass takes the text between the previous newline and end, then moves end to that newline;
  // the loop stops on reaching the first line.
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

// Maps the status of a refused or unrouted request to the message of its JSON error body; any
// other status gets the generic text.
std::string refusal_message(int status) {
  switch (status) {
    case 400:
      return "malformed request";
    case 404:
      return "no such endpoint";
    case 413:
      return "request body too large";
    case 414:
      return "request address too long";
    default:
      return "request refused";
  }
}

// Functions are called under the address the caller reached the service by.
std::string endpoint_base_of(const httplib::Request& request) {
  // The Host header, which may carry a port, goes into the endpoint addresses returned on deploy;
  // without one the loopback address is used.
  std::string host = request.get_header_value("Host");
  return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

}  // namespace

// gmtime_r gives the broken-down UTC time and strftime writes it with a Z suffix; the 20-character
// text fits the 32-byte buffer.
std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Reads the clock given to the constructor rather than the system clock directly.
std::string Service::now_text() const { return rfc3339_utc(clock_()); }

void Service::build_in_background(std::int64_t version_id, std::vector<ZipEntry> files) {
  // The files move into a shared vector that the task captures by pointer; the task clears it
  // after unpacking, dropping the archive entries before the build starts.
  auto shared_files = std::make_shared<std::vector<ZipEntry>>(std::move(files));
  builds_.submit(version_id, [this, version_id, shared_files](const std::atomic<bool>& cancelled) {
    // A version the store no longer reports as servable is skipped without recording a result.
    auto version = store_.servable_version(version_id);
    if (!version) return;
    VersionSource source{version->runtime, version->entry_point,
                         paths_.version_folder(version->function_id, version->version)};
    Status built = unpack_files(*shared_files, source.folder);
    shared_files->clear();
    // The build runs only if unpacking succeeded, and it receives the cancel flag.
    if (built) built = build_version(source, paths_, &cancelled);
    // A cancelled task returns here, after the build call, and leaves the version's state in the
    // store untouched.
    if (cancelled) return;
    // A failure is recorded with its full message, which the status endpoint later shortens with
    // summary_of_build_error.
    if (!built) {
      (void)store_.finish_build(version_id, false, built.error().message, now_text());
      return;
    }
    // The gateway starts serving the version only when the store accepted the successful result.
    if (store_.finish_build(version_id, true, "", now_text())) gateway_.serve(*version);
  });
}

void Service::install(httplib::Server& server, LogSink& log) {
  using Handler = std::function<void(AccountId, const httplib::Request&, httplib::Response&)>;
  // Wraps a handler so it runs only for a request whose API key header resolves to an account,
  // which the handler receives; an unknown or missing key is answered with 401.
  auto authorised = [this](Handler handler) {
    return
        [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
          auto account = store_.account_for_key(request.get_header_value(std::string(api::key_header)));
          if (!account) {
            send_error(response, 401, "unknown or missing API key");
            return;
          }
          handler(*account, request, response);
        };
  };
  // Store failures become a 500 whose message carries the store's error text.
  auto internal_error = [](httplib::Response& response, const Error& error) {
    send_error(response, 500, "internal error: " + error.message);
  };

  server.Get(std::string(api::token_path),
             authorised([this](AccountId, const httplib::Request&, httplib::Response& response) {
               // The token is "dev." plus random_hex(40) and expires one hour after the service
               // clock's now; the account is not used.
               send_json(response, 200,
                         token_body("dev." + random_hex(40), rfc3339_utc(clock_() + std::chrono::hours(1))));
             }));

  server.Post(std::string(api::users_path),
              authorised([this, internal_error](AccountId account, const httplib::Request& request,
                                                httplib::Response& response) {
                // Checks run in order: a decodable body, type "user", non-empty name and email,
                // then an @ in the email; the first failure answers 400.
                auto user = decode_user_request(request.body);
                if (!user)
                  return send_error(response, 400, "malformed user request: " + user.error().message);
                if (user->type != "user") return send_error(response, 400, "type must be \"user\"");
                if (user->name.empty() || user->email.empty())
                  return send_error(response, 400, "name and email must be set");
                if (user->email.find('@') == std::string::npos)
                  return send_error(response, 400, "email is not an e-mail address");
                // create_user yields an error (500), an empty value when the email is already
                // taken (409), or the new user's password, returned with 201.
                auto password = store_.create_user(account, user->name, user->email, now_text());
                if (!password) return internal_error(response, password.error());
                if (!*password) return send_error(response, 409, "a user with this email already exists");
                send_json(response, 201, user_created_body(**password));
              }));

  server.Get(std::string(api::users_path),
             authorised([this, internal_error](AccountId account, const httplib::Request&,
                                               httplib::Response& response) {
               auto users = store_.users(account);
               if (!users) return internal_error(response, users.error());
               send_json(response, 200, users_body(*users));
             }));

  server.Get(std::string(api::library_path),
             authorised([this, internal_error](AccountId account, const httplib::Request&,
                                               httplib::Response& response) {
               (void)gateway_.flush_usage();
               // The gateway is first asked to flush usage and its result is ignored; the reply
               // combines the library items with the account's bad builds, and a failure of either
               // read gives 500.
               auto items = store_.library(account);
               if (!items) return internal_error(response, items.error());
               auto bad_builds = store_.bad_builds(account);
               if (!bad_builds) return internal_error(response, bad_builds.error());
               send_json(response, 200, library_body(*items, *bad_builds));
             }));

  server.Get(api::library_item_path("(.+)"),
             authorised([this, internal_error](AccountId account, const httplib::Request& request,
                                               httplib::Response& response) {
               // The name is the first capture of the "(.+)" pattern, so it may contain slashes; a
               // store error gives 500 and an absent item 404.
               auto details = store_.library_item(account, request.matches[1].str());
               if (!details) return internal_error(response, details.error());
               if (!*details)
                 return send_error(response, 404, "no library item named " + request.matches[1].str());
               send_json(response, 200, library_item_body(**details));
             }));

  server.Get(std::string(api::bad_builds_path),
             authorised([this, internal_error](AccountId account, const httplib::Request&,
                                               httplib::Response& response) {
               auto bad_builds = store_.bad_builds(account);
               if (!bad_builds) return internal_error(response, bad_builds.error());
               send_json(response, 200, bad_builds_body(*bad_builds));
             }));

  server.Delete(std::string(api::bad_builds_path),
                authorised([this, internal_error](AccountId account, const httplib::Request& request,
                                                  httplib::Response& response) {
                  // The id comes from the query string of the raw target: missing or empty is 400,
                  // a store error 500, and an id not found for this account 404.
                  auto id = query_value(request.target, "id");
                  if (!id || id->empty())
                    return send_error(response, 400, "the query parameter id is required");
                  auto removed = store_.remove_bad_build(account, *id);
                  if (!removed) return internal_error(response, removed.error());
                  if (!*removed) return send_error(response, 404, "no bad build with this id");
                  send_json(response, 200, bad_build_clean_body(**removed));
                }));

  server.Get(std::string(api::exists_path),
             authorised([this, internal_error](AccountId, const httplib::Request& request,
                                               httplib::Response& response) {
               auto name = query_value(request.target, "name");
               if (!name || name->empty())
                 return send_error(response, 400, "the query parameter name is required");
               // Only the name reaches the store; the caller's account is not passed.
               auto exists = store_.function_exists(*name);
               if (!exists) return internal_error(response, exists.error());
               send_json(response, 200, exists_body(*name, *exists));
             }));

  server.Post(
      std::string(api::upload_path),
      authorised([this, internal_error](AccountId account, const httplib::Request& request,
                                        httplib::Response& response) {
        // The archive must arrive as the multipart part named file.
        if (!request.is_multipart_form_data() || !request.has_file("file")) {
          return send_error(response, 400, "expected a multipart form with a file part named \"file\"");
        }
        const auto file = request.get_file_value("file");
        // A refused archive is still recorded as a bad build, named by base_name_without_zip from
        // the uploaded file name, and the 400 reply carries that build's id.
        auto upload = check_upload(file.content, zip_limits_);
        if (!upload) {
          auto recorded = store_.add_bad_build(account, base_name_without_zip(file.filename),
                                               upload.error().message, now_text());
          if (!recorded) return internal_error(response, recorded.error());
          return send_json(response, 400, error_body(recorded->build_id, upload.error().message));
        }
        const FunctionRelease* release = &upload->release;
        ReleaseRefusal refusal = ReleaseRefusal::none;
        // release reports conflicts through the refusal out-parameter rather than as an error: a
        // name owned by another account gives 403, and a release during an upgrade in progress
        // gives 409.
        auto deployment = store_.release(account, *release, now_text(), refusal);
        if (!deployment) return internal_error(response, deployment.error());
        if (refusal == ReleaseRefusal::name_taken) {
          return send_error(response, 403,
                            "the function name " + release->name + " belongs to another account");
        }
        if (refusal == ReleaseRefusal::upgrade_in_progress) {
          return send_error(response, 409, "an upgrade of " + release->name + " is already in progress");
        }
        // The build is queued and the reply sent at once; clients learn the outcome by polling the
        // operation status.
        build_in_background(deployment->version_id, std::move(upload->files));
        send_json(response, 200, deployed_body(release->name, *deployment, endpoint_base_of(request)));
      }));

  server.Get(api::operation_status_path("([^/]+)", "([^/]+)"),
             authorised([this, internal_error](AccountId account, const httplib::Request& request,
                                               httplib::Response& response) {
               // The first capture is the operation id and the second the function id.
               const std::string opid = request.matches[1].str();
               const std::string function_id = request.matches[2].str();
               auto state = store_.poll_operation(account, opid, function_id);
               if (!state) return internal_error(response, state.error());
               if (!*state) return send_error(response, 404, "no such deployment operation");
               // A deployment counts as done only after enough polls and a finished build. With
               // ready_after_polls of 3 and a poll count of 2, the reply is DEPLOYING even if the
               // build already succeeded.
               const bool ready_by_polls = (*state)->polls >= store_.ready_after_polls();
               // A poll that would find the version ready but for its build
               // waits a while for the build, so a quick build is seen at once.
               if ((*state)->build == BuildState::building && ready_by_polls &&
                   builds_.wait_until_done((*state)->version_id, status_hold_)) {
                 // Re-reads the state once the build finished within status_hold_, passing false
                 // only on this second read; a state missing by now is answered as an internal
                 // error.
                 state = store_.poll_operation(account, opid, function_id, false);
                 if (!state || !*state) return internal_error(response, make_error("the operation vanished"));
               }
               // A failed build answers 422 with the bad build id and a one-line summary of its
               // output, whatever the poll count.
               if ((*state)->build == BuildState::failed) {
                 return send_json(
                     response, 422,
                     error_body((*state)->bad_build_id,
                                "the build failed: " + summary_of_build_error((*state)->build_error) +
                                    " (see builds list)"));
               }
               // Anything else, a build still running or too few polls, reports DEPLOYING with
               // 200.
               const bool ready = (*state)->build == BuildState::ready && ready_by_polls;
               send_json(response, 200, operation_body(ready ? "DEPLOYED" : "DEPLOYING"));
             }));

  // Requests no route answered, and requests the server refused before routing
  // (oversized or truncated bodies), still get a JSON error body.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // A body already written by a handler is kept, so only empty error responses get the generic
    // message for their status.
    if (!response.body.empty()) return;
    send_error(response, response.status, refusal_message(response.status));
  });
  // Passes the three captures of the function address to the gateway: the first path segment, the
  // second, and the rest of the path, which is empty when absent.
  auto call_function = [this](const httplib::Request& request, httplib::Response& response) {
    gateway_.handle(request, response, request.matches[1].str(), request.matches[2].str(),
                    request.matches[3].str());
  };
  // Two path segments starting with fn- and hex digits, the first with a lowercase-letter suffix,
  // then an optional remainder.
  const std::string function_address = R"(/(fn-[0-9a-f]+-[a-z]+)/(fn-[0-9a-f]+)(/.*)?)";
  // Each method registered here goes to the same gateway handler.
  server.Get(function_address, call_function);
  server.Post(function_address, call_function);
  server.Put(function_address, call_function);
  server.Patch(function_address, call_function);
  server.Delete(function_address, call_function);
  server.Options(function_address, call_function);

  // An exception from any handler becomes a 500 without the exception's details.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    send_error(response, 500, "internal error");
  });

  // Function calls have their own line, written by the gateway.
  server.set_logger([&log](const httplib::Request& request, const httplib::Response& response) {
    // A /fn- request that matched the function route is skipped; one that matched no route is
    // still logged here.
    if (request.path.starts_with("/fn-") && !request.matches.empty()) return;
    // Each line holds the remote address, method, path, status and body size in bytes.
    log.line(request.remote_addr + ' ' + request.method + ' ' + request.path + ' ' +
             std::to_string(response.status) + ' ' + std::to_string(response.body.size()));
  });
}

}  // namespace rirederud::devservice
