/*
 * Runs deploy_function against a WireRecorder on loopback, which keeps each request body byte for
 * byte. The fixture writes a key file into a temporary home and a small archive into the working
 * directory, points the API base at the recorder and replaces the sleep hook with a marker. Each
 * test scripts a reply list per path, then checks the exact multipart upload bytes, what each
 * upload reply prints and how the command exits, the status calls made while waiting, and the
 * early failures that send nothing.
 */
#include "commands/deploy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "deploy_wire_recorder.h"
#include "support/temp_dir.h"

namespace rirederud::commands {
namespace {

namespace fs = std::filesystem;
using rirederud::testing::RecordedRequest;
using rirederud::testing::ScriptedReply;

const std::string upload_path = "/core-service/v1/upload";
const std::string deploying = "\n\tDeploying function build/myfn.zip\n";
const std::string failure_line = "\tError calling out to backend deployment service\n";
const std::string console_line = "\tFunction URL: https://console.example.test/function/myfn\n";
const std::string new_line = "\tFunction is a new function, and is currently deploying.\n";

// Builds an upload reply with one deployedDetails entry per operation id. extra is spliced in
// right after the "new" field, so it must begin with a comma.
std::string upload_reply(bool is_new, const std::vector<std::string>& operations,
                         const std::string& extra = "") {
  std::string details;
  for (const auto& operation : operations) {
    if (!details.empty()) details += ",";
    details += R"({"Size":"small","opid":")" + operation + R"(","urlLocation":"https://api.example.test/)" +
               operation + "\"}";
  }
  return std::string(R"({"function":"My Fn","function_id":"fn-1","new":)") + (is_new ? "true" : "false") +
         extra + R"(,"deployedDetails":[)" + details + "]}";
}

// The endpoint line repeats the urlLocation that upload_reply gives each operation.
std::string endpoint_line(const std::string& operation) {
  return "\tAPI Endpoint: https://api.example.test/" + operation + "\n";
}

class DeployCommand : public ::testing::Test {
 protected:
  DeployCommand() : context_(out_, err_) {
    fs::create_directories(temp_.path() / "home");
    // The apikey in this file is the value every request must carry in X-Qf-Apikey.
    std::ofstream(temp_.path() / "home/.rirederud") << "apikey: key-123\nenv: rirederud\n";
    fs::create_directories(temp_.path() / "work/build");
    std::ofstream(temp_.path() / "work/build/myfn.zip", std::ios::binary) << zip_bytes_;
    // The key file is found through this HOME: removing it from the temporary home makes deploy
    // fail without sending anything.
    context_.env.set("HOME", (temp_.path() / "home").string());
    context_.working_directory = temp_.path() / "work";
    context_.build.api_base_url = recorder_.base_url();
    context_.build.console_base_url = "https://console.example.test";
    // Pauses must last thirty seconds. The marker goes into the same stream as the progress lines,
    // so expected output shows where each pause falls.
    context_.sleep = [this](std::chrono::milliseconds pause) {
      EXPECT_EQ(pause, std::chrono::seconds(30));
      out_ << "<pause>\n";
    };
  }

  // Replies for a path, one per request in order; the last one repeats.
  void script(const std::string& path, std::vector<ScriptedReply> replies) {
    // The lock is needed because the recorder's thread reads replies_ while serving.
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(replies);
  }

  // wait selects whether the command polls the status calls after the upload.
  ExitStatus deploy(bool wait, const std::string& zip_file = "build/myfn.zip") {
    return deploy_function(context_, {zip_file, wait});
  }

  // The length 6 is given explicitly because the header contains a zero byte, which would end a
  // plain C string. The 3000 filler bytes and the trailing "end" make truncation or re-encoding
  // show up in the body comparison.
  const std::string zip_bytes_ = std::string("PK\x03\x04\x14\x00", 6) + std::string(3000, '\x01') + "end";
  rirederud::testing::TempDir temp_;
  std::mutex mutex_;
  std::map<std::string, std::vector<ScriptedReply>> replies_;
  std::map<std::string, size_t> served_;
  // Declared after the mutex and the maps its script uses, so it is destroyed first and its thread
  // is joined before they go. An unscripted path gets a 404 with an empty JSON object. served_ is
  // never reset, so a path rescripted with one reply still gets that reply, because min(n, 0) is
  // 0.
  testing::WireRecorder recorder_{[this](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    auto found = replies_.find(request.path);
    if (found == replies_.end()) return ScriptedReply::json(404, "{}");
    size_t index = std::min(served_[request.path]++, found->second.size() - 1);
    return found->second[index];
  }};
  std::ostringstream out_, err_;
  // Declared after out_ and err_ because it is constructed from them.
  Context context_;
};

TEST_F(DeployCommand, SendsTheArchiveAsOneFormPartWithItsExactLength) {
  script(upload_path, {ScriptedReply::json(200, upload_reply(true, {"op-1"}))});
  // Without waiting, the upload is the only request.
  ASSERT_EQ(deploy(false), ExitStatus::ok) << out_.str() << err_.str();

  auto requests = recorder_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& upload = requests[0];
  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.path, upload_path);
  EXPECT_EQ(upload.header("X-Qf-Apikey").value_or("<none>"), "key-123");
  std::smatch match;
  std::string content_type = upload.header("Content-Type").value_or("");
  // The boundary must be sixty lowercase hex digits. It is captured so the expected body can be
  // rebuilt around it.
  ASSERT_TRUE(
      std::regex_match(content_type, match, std::regex("multipart/form-data; boundary=([0-9a-f]{60})")))
      << content_type;
  const std::string boundary = match[1];
  const std::string expected_body =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"myfn.zip\"\r\n"
      "Content-Type: application/zip\r\n\r\n" +
      zip_bytes_ + "\r\n--" + boundary + "--\r\n";
  // Compared with == so that a mismatch reports only the size rather than thousands of binary
  // bytes.
  EXPECT_TRUE(upload.body == expected_body) << "body of " << upload.body.size() << " bytes differs";
  // The recorder reads the body by this header, so it must equal the exact body size.
  EXPECT_EQ(upload.header("Content-Length").value_or(""), std::to_string(expected_body.size()));
}

TEST_F(DeployCommand, ReportsWhatTheUploadAnswered) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string expected_out;
    ExitStatus expected_status;
    // Standard error holds this one line, or nothing when it is empty.
    std::string expected_err_start = "";
  };
  const std::string error_lines =
      "\tAn error happened when attempting to get deploy, this normally happens when an upgrade is already "
      "in "
      "progress or another error\n";
  ScriptedReply html;
  html.body = "<html>oops</html>";
  html.content_type = "text/html";
  ScriptedReply server_error = html;
  server_error.status = 500;
  // A new function prints a console line and an endpoint line per operation, then the new-function
  // line. An upgrade prints its versions, shown as 0 when missing. Any status other than 200, even
  // 201, takes the error path with errorId and errorMessage. A body that is not JSON prints the
  // generic failure line whatever the status.
  const Case cases[] = {
      {"three sizes of a new function",
       ScriptedReply::json(200, upload_reply(true, {"op-1", "op-2", "op-3"})),
       deploying + console_line + endpoint_line("op-1") + console_line + endpoint_line("op-2") +
           console_line + endpoint_line("op-3") + new_line,
       ExitStatus::ok},
      {"an upgrade",
       ScriptedReply::json(200, upload_reply(false, {"op-1"}, R"(,"currentVersion":3,"deployingVersion":4)")),
       deploying + console_line + endpoint_line("op-1") +
           "\tFunction upgrading, current version is: 3, new version will be 4 \n\n",
       ExitStatus::ok},
      {"an upgrade without versions", ScriptedReply::json(200, upload_reply(false, {})),
       deploying + "\tFunction upgrading, current version is: 0, new version will be 0 \n\n", ExitStatus::ok},
      {"a refusal with an error body",
       ScriptedReply::json(409, R"({"errorId":"sup-42","errorMessage":"upgrade in progress"})"),
       deploying + error_lines + "\tSupport ID: sup-42 \nError: upgrade in progress\n", ExitStatus::failed,
       R"(rirederud: the service answered 409 (application/json): "{"errorId":"sup-42","errorMessage":)"},
      {"another success status takes the error path", ScriptedReply::json(201, upload_reply(true, {"op-1"})),
       deploying + error_lines + "\tSupport ID:  \nError: \n", ExitStatus::failed,
       "rirederud: the service answered 201 (application/json): "},
      {"a server error that is not JSON", server_error, deploying + failure_line, ExitStatus::failed,
       "rirederud: invalid json syntax; the service answered 500 (text/html): "},
      {"a success that is not JSON", html, deploying + failure_line, ExitStatus::failed,
       "rirederud: invalid json syntax; the service answered 200 (text/html): "},
      {"a refused key", ScriptedReply::json(401, R"({"errorId":"","errorMessage":"bad key"})"),
       deploying + error_lines + "\tSupport ID:  \nError: bad key\n", ExitStatus::failed,
       "rirederud: the service answered 401 (application/json): "},
  };
  for (const auto& c : cases) {
    // Each case rescripts the upload and clears both streams, so the checks see only that case's
    // run.
    script(upload_path, {c.reply});
    out_.str("");
    err_.str("");
    EXPECT_EQ(deploy(false), c.expected_status) << c.name;
    EXPECT_EQ(out_.str(), c.expected_out) << c.name;
    const std::string err = err_.str();
    // Only the start of the error line is fixed, since it goes on to quote the body. The newline
    // count proves it is a single line.
    EXPECT_TRUE(err.starts_with(c.expected_err_start)) << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.expected_err_start.empty() ? 0 : 1)
        << c.name << ": " << err;
  }
}

TEST_F(DeployCommand, SaysWhatAFrontServerAnsweredInsteadOfJson) {
  ScriptedReply too_large;
  too_large.status = 413;
  too_large.content_type = "text/html";
  // Each inner CR LF comes out as one space and the trailing one is dropped, so the quoted excerpt
  // stays on one line.
  too_large.body = "<html>\r\n<head><title>413 Request Entity Too Large</title></head>\r\n</html>\r\n";
  script(upload_path, {too_large});
  EXPECT_EQ(deploy(false), ExitStatus::failed);
  EXPECT_EQ(out_.str(), deploying + failure_line);
  EXPECT_EQ(err_.str(),
            "rirederud: invalid json syntax; the service answered 413 (text/html): "
            "\"<html> <head><title>413 Request Entity Too Large</title></head> </html>\"\n");
}

TEST_F(DeployCommand, SaysWhatAStatusCallAnsweredInsteadOfJson) {
  script(upload_path, {ScriptedReply::json(200, upload_reply(true, {"op-1"}))});
  ScriptedReply login_page;
  login_page.content_type = "text/html; charset=utf-8";
  login_page.body = "<p>Sign in to continue</p>";
  // The status path is the upload path followed by the operation id and then the function_id from
  // the upload reply.
  script("/core-service/v1/upload/op-1/fn-1", {login_page});
  // Standard output ends with the decode error after the fixed status message, while standard
  // error shows what the status call answered.
  EXPECT_EQ(deploy(true), ExitStatus::failed);
  EXPECT_EQ(out_.str(), deploying + console_line + endpoint_line("op-1") + new_line +
                            "Waiting for function to be ready..\n"
                            "\tError calling backend service to validate status invalid json syntax\n");
  EXPECT_EQ(
      err_.str(),
      "rirederud: the service answered 200 (text/html; charset=utf-8): \"<p>Sign in to continue</p>\"\n");
}

TEST_F(DeployCommand, WaitsUntilEveryOperationIsDeployed) {
  script(upload_path, {ScriptedReply::json(200, upload_reply(true, {"op-1", "op-2"}))});
  script("/core-service/v1/upload/op-1/fn-1", {ScriptedReply::json(200, R"({"status":"DEPLOYED"})")});
  // op-2 answers a pending status, then a lower-case one that does not count as deployed, then
  // DEPLOYED. That gives two count lines and two pauses before the closing line.
  script("/core-service/v1/upload/op-2/fn-1", {ScriptedReply::json(200, R"({"status":"PENDING"})"),
                                               ScriptedReply::json(200, R"({"status":"deployed"})"),
                                               ScriptedReply::json(200, R"({"status":"DEPLOYED"})")});

  ASSERT_EQ(deploy(true), ExitStatus::ok) << out_.str() << err_.str();
  auto count = [](int cycle, const char* status) {
    return "Count " + std::to_string(cycle) +
           "/10 : Operation is not complete, waiting for function to be ready, status : " + status + "\n";
  };
  EXPECT_EQ(out_.str(), deploying + console_line + endpoint_line("op-1") + console_line +
                            endpoint_line("op-2") + new_line + "Waiting for function to be ready..\n" +
                            count(1, "PENDING") + "<pause>\n" + count(2, "deployed") + "<pause>\n" +
                            "\n\tOperation is complete, function(s) is ready to be used!\n");
  auto requests = recorder_.requests();
  // Five requests: the upload, one status call for op-1 and three for op-2. Every status call is a
  // GET carrying the key.
  ASSERT_EQ(requests.size(), 5u);
  for (size_t index = 1; index < requests.size(); ++index) {
    EXPECT_EQ(requests[index].method, "GET");
    EXPECT_EQ(requests[index].header("X-Qf-Apikey").value_or("<none>"), "key-123");
  }
}

TEST_F(DeployCommand, EmptyDeploymentNeedsNoWaiting) {
  // With no operations the wait completes at once, with no count lines or pauses.
  script(upload_path, {ScriptedReply::json(200, upload_reply(true, {}))});
  ASSERT_EQ(deploy(true), ExitStatus::ok);
  EXPECT_EQ(out_.str(), deploying + new_line + "Waiting for function to be ready..\n" +
                            "\n\tOperation is complete, function(s) is ready to be used!\n");
}

TEST_F(DeployCommand, AMissingArchiveIsLoggedAndNothingIsSent) {
  EXPECT_EQ(deploy(false, "build/none.zip"), ExitStatus::failed);
  std::string out = out_.str();
  const std::string path = (temp_.path() / "work/build/none.zip").string();
  // The log line carries a timestamp to the microsecond and an http ERROR tag. The path is
  // regex-escaped, with $& putting a backslash before each metacharacter matched.
  EXPECT_TRUE(std::regex_match(
      out, std::regex("\n\tDeploying function build/none\\.zip\n"
                      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} ERROR \[http\] failed to open )" +
                      std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                      ": no such file or directory\n" + failure_line)))
      << out;
  // The missing archive stops the command before any request is made.
  EXPECT_TRUE(recorder_.requests().empty());
}

TEST_F(DeployCommand, UnreachableServiceFailsTheUpload) {
  // Nothing is expected to answer on port 1 of loopback, so the upload fails without a reply, and
  // standard error names the POST address.
  context_.build.api_base_url = "http://127.0.0.1:1";
  EXPECT_EQ(deploy(false), ExitStatus::failed);
  EXPECT_EQ(out_.str(), deploying + failure_line);
  EXPECT_NE(err_.str().find("Post \"http://127.0.0.1:1/core-service/v1/upload\""), std::string::npos)
      << err_.str();
}

TEST_F(DeployCommand, WithoutAKeyFileNothingIsPrintedOrSent) {
  fs::remove(temp_.path() / "home/.rirederud");
  // Even with wait set, a missing key file stops the command before the Deploying line and before
  // any request.
  EXPECT_EQ(deploy(true), ExitStatus::failed);
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(recorder_.requests().empty());
}

}  // namespace
}  // namespace rirederud::commands
