/*
 * Runs the deploy command against a fake service on the test port and checks both its printed
 * steps and the requests it sends. The fixture writes a small hello.zip into the work directory. A
 * test scripts the upload reply, whose opid and function_id form the status path polled after -w,
 * and then reads back the recorded requests.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_service.h"
#include "support/program_sandbox.h"
#include "support/temp_dir.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;

class DeployProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  DeployProgram() : service_(RIREDERUD_TEST_PORT) {
    // Writing the archive before each test gives the deploy command a real file to upload.
    std::ofstream(work_.path() / "hello.zip", std::ios::binary) << std::string("PK\x03\x04", 4) << "archive";
  }

  FakeService service_;
};

TEST_F(DeployProgram, UploadsAndWaitsForTheDeployment) {
  service_.on("POST", "/core-service/v1/upload",
              ScriptedReply::json(200, R"({"function_id":"fn-9","new":true,"deployedDetails":[
                {"Size":"small","opid":"op-1","urlLocation":"http://localhost/fn/small"}]})"));
  // The poll path joins the opid and function_id from the upload reply, and answering DEPLOYED
  // ends the wait after one poll.
  service_.on("GET", "/core-service/v1/upload/op-1/fn-9",
              ScriptedReply::json(200, R"({"status":"DEPLOYED"})"));

  auto result = run({"deploy", "-z", "hello.zip", "-w"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(
      result.out.ends_with("\n\tDeploying function hello.zip\n"
                           "\tFunction URL: https://console.example.test/function/hello\n"
                           "\tAPI Endpoint: http://localhost/fn/small\n"
                           "\tFunction is a new function, and is currently deploying.\n"
                           "Waiting for function to be ready..\n"
                           "\n\tOperation is complete, function(s) is ready to be used!\n"))
      << result.out;
  auto requests = service_.requests();
  // There must be exactly two requests: the upload, then one status poll.
  ASSERT_EQ(requests.size(), 2u);
  // The API key travels in the X-Qf-Apikey header, and the archive goes as a multipart form.
  EXPECT_EQ(requests[0].header("X-Qf-Apikey").value_or(""), "secret-key");
  EXPECT_NE(requests[0].header("Content-Type").value_or("").find("multipart/form-data; boundary="),
            std::string::npos);
}

TEST_F(DeployProgram, AMissingArchiveFailsWithoutContactingTheService) {
  auto result = run({"deploy", "-z", "missing.zip"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(
      result.out.ends_with("no such file or directory\n\tError calling out to backend deployment service\n"))
      << result.out;
  // A missing archive fails before any request is made.
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace rirederud::testing
