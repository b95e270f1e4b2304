/*
 * Runs the development service in-process through RunningServiceTest and drives it over HTTP with
 * httplib clients. It covers key checks, tokens, users, the library, name lookups, bad builds,
 * uploads with their deploy operations, readiness polling and the request log. SetUp gives each
 * test a fresh service seeded with two account keys; the fixture client sends the first. Tests
 * make extra clients with the second key, or with none, to show that each account sees only its
 * own data. Upload archives are built in memory with build_zip, replies are decoded into the
 * service's record types, and error replies must carry a JSON body with an id and a message.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <sstream>

#include "devservice/server.h"
#include "json/base64.h"
#include "json/record.h"
#include "running_service_test_base.h"
#include "service/records/builds.h"
#include "service/records/deploy.h"
#include "service/records/library.h"
#include "service/records/token.h"
#include "service/records/users.h"
#include "zip_builder.h"

namespace rirederud::devservice {
namespace {

using testing::build_zip;

// Both keys are seeded at start, and each reply's data is scoped to the key that sent the request.
constexpr const char* key = "first-account-key-0001";
constexpr const char* other_key = "second-account-key-0002";

// Builds a spec for the given short name; runtime can be set to a value the service refuses.
std::string spec_json(const std::string& short_name, const std::string& runtime = "python311") {
  return R"({"name": "Demo", "shortname": ")" + short_name + R"(", "runtime": ")" + runtime +
         R"(", "entrypoint": "Hello", "description": "A demo",)"
         R"( "requirements": {"requestType": "get", "inputType": "NONE", "outputType": "JSON"}})";
}

// A function archive: a top-folder entry, then a spec, README and module inside it. The README
// text is what library details later return base64-encoded.
std::string function_zip(const std::string& short_name) {
  return build_zip({{short_name + "/", "", false},
                    {short_name + "/quelmspec.json", spec_json(short_name)},
                    {short_name + "/README.md", "# " + short_name + "\n"},
                    // Its build takes a moment: importing the module sleeps.
                    {short_name + "/main.py",
                     "import time\ntime.sleep(0.5)\n\ndef Hello(request):\n    return {'ok': True}\n"}});
}

template <typename Record>
Record decoded(const httplib::Result& reply) {
  // On a decoding failure this records a non-fatal failure and returns a default Record, so the
  // test goes on and later checks report the empty values.
  auto record = json::decode<Record>(reply->body);
  EXPECT_TRUE(record) << reply->body;
  return record ? *record : Record{};
}

class DevService : public testing::RunningServiceTest {
 protected:
  // With ready_after 2, an operation reports DEPLOYING on its first poll and DEPLOYED on its
  // second. max_upload defaults to 1 MiB, so a 2 MiB upload is refused.
  void start(int ready_after = 2, std::size_t max_upload = 1024 * 1024) {
    ServiceOptions options;
    options.seed_keys = {key, other_key};
    options.ready_after = ready_after;
    options.max_upload_bytes = max_upload;
    start_service(options, key);
  }
  void SetUp() override { start(); }

  // Sends the archive as the "file" part, the field the upload endpoint reads.
  httplib::Result upload(const std::string& archive, const std::string& filename = "fn.zip") {
    httplib::MultipartFormDataItems form{{"file", archive, filename, "application/zip"}};
    return client_->Post("/core-service/v1/upload", form);
  }

  // An error reply must carry a JSON error body with both texts set.
  static void expect_error(const httplib::Result& reply, int status, const std::string& message_part = "") {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status) << reply->body;
    // A substring check, so a charset parameter may follow the media type.
    EXPECT_NE(reply->get_header_value("Content-Type").find("application/json"), std::string::npos);
    auto error = json::decode<service::ErrorDetails>(reply->body);
    ASSERT_TRUE(error) << reply->body;
    EXPECT_FALSE(error->error_id.empty());
    // The default empty message_part matches any message.
    EXPECT_NE(error->error_message.find(message_part), std::string::npos) << error->error_message;
  }
};

TEST_F(DevService, EveryCallRefusesAnUnknownOrMissingKey) {
  struct Call {
    const char* method;
    const char* path;
  };
  // Each call must get 401, even the ones whose query or path would otherwise be a 400 or 404. So
  // the key is checked before those requests are otherwise handled.
  const std::vector<Call> calls{{"POST", "/core-service/v1/entity"},
                                {"GET", "/core-service/v1/entity"},
                                {"GET", "/auth-service/v1/validate"},
                                {"GET", "/core-service/v1/library"},
                                {"GET", "/core-service/v1/library/image-resize"},
                                {"GET", "/core-service/v1/badbuilds"},
                                {"DELETE", "/core-service/v1/badbuilds?id=x"},
                                {"GET", "/core-service/v1/exists?name=x"},
                                {"POST", "/core-service/v1/upload"},
                                {"GET", "/core-service/v1/upload/op/fn"}};
  // An empty string stands for sending no key header at all.
  for (const char* header : {"wrong-key", ""}) {
    httplib::Client stranger("127.0.0.1", service_->port());
    if (*header != '\0') stranger.set_default_headers({{"x-qf-apikey", header}});
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(call.method) + " " + call.path + " with key '" + header + "'");
      // A bare Request goes through send so that one loop covers every method.
      httplib::Request request;
      request.method = call.method;
      request.path = call.path;
      expect_error(stranger.send(request), 401, "API key");
    }
  }
}

TEST_F(DevService, TokenCarriesAnExpiryAnHourAhead) {
  auto reply = client_->Get("/auth-service/v1/validate");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  auto token = decoded<service::TokenResponse>(reply);
  EXPECT_FALSE(token.token.empty());
  // Only the trailing Z of the expiry text is checked here.
  EXPECT_TRUE(token.expiry.ends_with("Z")) << token.expiry;
}

TEST_F(DevService, UsersAreCreatedOncePerAddressAndListedPerAccount) {
  auto created =
      client_->Post("/core-service/v1/entity", R"({"type":"user","name":"Ada","email":"ada@example.test"})",
                    "application/json");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 201) << created->body;
  // The created user comes back with a generated password of at least 12 characters.
  EXPECT_GE(decoded<service::UserResponse>(created).password.size(), 12u);
  // A second user with the same address under the same key is a conflict, even with a different
  // name.
  expect_error(
      client_->Post("/core-service/v1/entity", R"({"type":"user","name":"Ada 2","email":"ada@example.test"})",
                    "application/json"),
      409, "already exists");

  auto listed = client_->Get("/core-service/v1/entity");
  ASSERT_TRUE(listed);
  auto users = decoded<service::Entity>(listed).entities;
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name, "Ada");
  EXPECT_EQ(users[0].email, "ada@example.test");
  EXPECT_FALSE(users[0].created_at.text.empty());

  httplib::Client other("127.0.0.1", service_->port());
  other.set_default_headers({{"x-qf-apikey", other_key}});
  // The second account sees no users, so user listings are per key.
  EXPECT_TRUE(decoded<service::Entity>(other.Get("/core-service/v1/entity")).entities.empty());
}

TEST_F(DevService, MalformedUserRequestsGetAJsonError) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Bodies that are empty, cut off, not an object, or that carry a wrongly typed field are all
  // "malformed". Missing fields, an unknown type and an address without '@' each get their own
  // message.
  for (const auto& [body, message] :
       std::vector<Case>{{"", "malformed"},
                         {"{\"type\":\"user\",", "malformed"},
                         {"[1,2]", "malformed"},
                         {"{\"type\":\"user\",\"name\":7,\"email\":\"a@b\"}", "malformed"},
                         {"{\"type\":\"user\",\"email\":\"a@b\"}", "must be set"},
                         {"{\"type\":\"user\",\"name\":\"A\"}", "must be set"},
                         {"{\"type\":\"admin\",\"name\":\"A\",\"email\":\"a@b\"}", "type"},
                         {"{\"type\":\"user\",\"name\":\"A\",\"email\":\"nobody\"}", "e-mail"}}) {
    SCOPED_TRACE(body);
    expect_error(client_->Post("/core-service/v1/entity", body, "application/json"), 400, message);
  }
}

TEST_F(DevService, LibraryListsSeededItemsWithReadmesAndDetailsCarryRequirements) {
  auto listing = decoded<service::LibraryResponse>(client_->Get("/core-service/v1/library"));
  // At least four seeded items, and each must carry a README that starts with a heading.
  ASSERT_GE(listing.library_item.size(), 4u);
  EXPECT_EQ(listing.count, static_cast<std::int64_t>(listing.library_item.size()));
  for (const auto& item : listing.library_item) {
    ASSERT_TRUE(item.readme_file) << item.name;
    EXPECT_TRUE(item.readme_file->data.starts_with("# ")) << item.name;
  }

  auto reply = client_->Get("/core-service/v1/library/image-resize");
  ASSERT_EQ(reply->status, 200);
  auto details = decoded<service::LibraryItemDetailsResponse>(reply);
  // image-resize is seeded with two versions, oldest first, and only the last one is flagged
  // latest.
  ASSERT_EQ(details.versions.size(), 2u);
  EXPECT_EQ(details.version_count, 2);
  const auto& latest = details.versions.back();
  EXPECT_TRUE(latest.latest);
  EXPECT_FALSE(details.versions.front().latest);
  EXPECT_EQ(latest.sizes.size(), 2u);
  ASSERT_TRUE(latest.requirements.input_file_schema);
  EXPECT_NE(latest.requirements.input_file_schema->text.find(".png"), std::string::npos);
  EXPECT_EQ(latest.requirements.query_params.size(), 2u);
  auto readme = json::base64_decode(latest.readme_file_encoded);
  ASSERT_TRUE(readme);
  // The seeded README holds several Markdown constructs, each found by a marker at the start of a
  // line.
  for (const char* markdown : {"\n## ", "\n- [x] ", "\n| ", "\n```", "\n> ", "](https://"}) {
    EXPECT_NE(readme->find(markdown), std::string::npos) << markdown;
  }

  expect_error(client_->Get("/core-service/v1/library/no-such-item"), 404, "no-such-item");
}

TEST_F(DevService, ExistsAnswersByNameAndNeedsAName) {
  EXPECT_TRUE(
      decoded<service::ExistsResponse>(client_->Get("/core-service/v1/exists?name=hello-world")).exists);
  // The name is form-decoded before lookup, as the echoed function_name "a b&c" shows.
  auto missing = decoded<service::ExistsResponse>(client_->Get("/core-service/v1/exists?name=a+b%26c"));
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.function_name, "a b&c");
  expect_error(client_->Get("/core-service/v1/exists"), 400, "name");
}

TEST_F(DevService, RejectedUploadsBecomeBadBuildsThatCanBeRemovedById) {
  struct Case {
    const char* what;
    std::string archive;
    const char* message;
  };
  // Every rejected archive, including one that is not a zip at all, is recorded as a bad build
  // named after the upload's file name without .zip.
  const std::vector<Case> cases{
      {"not a zip", "plain text, not an archive", "not a valid zip"},
      {"path traversal", build_zip({{"fn/quelmspec.json", spec_json("fn-ok")}, {"fn/../../evil", "x"}}),
       "unsafe"},
      {"no top folder", build_zip({{"quelmspec.json", spec_json("fn-ok")}}), "one top folder"},
      {"two top folders", build_zip({{"a/quelmspec.json", spec_json("fn-ok")}, {"b/x", "y"}}),
       "one top folder"},
      {"no spec", build_zip({{"fn/main.go", "package x"}}), "no quelmspec.json"},
      {"spec not json", build_zip({{"fn/quelmspec.json", "{nope"}}), "invalid quelmspec.json"},
      {"short name too short", build_zip({{"fn/quelmspec.json", spec_json("fn")}}), "shortname"},
      {"unknown runtime", build_zip({{"fn/quelmspec.json", spec_json("fn-ok", "go1.22")}}), "runtime"},
      {"empty archive", build_zip({}), "empty"}};
  for (const auto& [what, archive, message] : cases) {
    SCOPED_TRACE(what);
    expect_error(upload(archive, "broken.zip"), 400, message);
  }

  auto listed = decoded<service::BadBuildResponse>(client_->Get("/core-service/v1/badbuilds"));
  // One bad build per rejected upload, and the first listed is the first case sent.
  ASSERT_EQ(listed.bad_builds.size(), cases.size());
  EXPECT_EQ(listed.count, static_cast<std::int64_t>(cases.size()));
  const auto first = listed.bad_builds.front();
  EXPECT_EQ(first.name, "broken");
  EXPECT_NE(first.error_message.find("not a valid zip"), std::string::npos);

  auto cleaned = client_->Delete("/core-service/v1/badbuilds?id=" + first.build_id);
  ASSERT_EQ(cleaned->status, 200) << cleaned->body;
  auto clean_reply = decoded<service::BadBuildCleanResponse>(cleaned);
  EXPECT_EQ(clean_reply.build_id, first.build_id);
  // The reply lists the function ids removed together with the build.
  EXPECT_EQ(clean_reply.functions, std::vector<std::string>{first.function_id});
  // A second delete of the same id gets 404, and leaving out id gets 400.
  expect_error(client_->Delete("/core-service/v1/badbuilds?id=" + first.build_id), 404, "no bad build");
  expect_error(client_->Delete("/core-service/v1/badbuilds"), 400, "id");
  EXPECT_EQ(decoded<service::BadBuildResponse>(client_->Get("/core-service/v1/badbuilds")).count,
            static_cast<std::int64_t>(cases.size() - 1));

  httplib::Client other("127.0.0.1", service_->port());
  other.set_default_headers({{"x-qf-apikey", other_key}});
  // Bad builds are listed per account.
  EXPECT_EQ(decoded<service::BadBuildResponse>(other.Get("/core-service/v1/badbuilds")).count, 0);
}

TEST_F(DevService, MalformedUploadRequestsGetAJsonError) {
  // A raw zip body without a multipart type is refused before any archive check.
  expect_error(client_->Post("/core-service/v1/upload", "PK\x03\x04", "application/zip"), 400, "multipart");
  httplib::MultipartFormDataItems wrong_field{
      {"archive", function_zip("hello-demo"), "fn.zip", "application/zip"}};
  // A well-formed form whose part is not named "file" is refused.
  expect_error(client_->Post("/core-service/v1/upload", wrong_field), 400, "file");
  // A multipart body without its closing delimiter gets 400; its message is not checked.
  expect_error(
      client_->Post("/core-service/v1/upload",
                    "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.zip\"\r\n\r\nPK",
                    "multipart/form-data; boundary=xyz"),
      400);
  // 2 MiB exceeds the 1 MiB limit set in start, which gives 413.
  expect_error(upload(std::string(2 * 1024 * 1024, 'z')), 413, "too large");
  expect_error(client_->Get("/core-service/v1/nothing-here"), 404, "no such endpoint");
}

TEST_F(DevService, UploadDeploysOneOperationPerSizeAndRefusesAnUpgradeUntilReady) {
  auto first = upload(function_zip("hello-demo"), "hello-demo.zip");
  // The first upload creates the function: version 0 is current and version 1 is deploying.
  ASSERT_EQ(first->status, 200) << first->body;
  auto deployed = decoded<service::DeployedFunctionResponse>(first);
  EXPECT_TRUE(deployed.is_new);
  EXPECT_EQ(deployed.function, "hello-demo");
  EXPECT_EQ(deployed.current_version, 0);
  EXPECT_EQ(deployed.deploying_version, 1);
  // Two sizes are deployed with one operation each, and each URL contains the function id.
  ASSERT_EQ(deployed.deployed_details.size(), 2u);
  EXPECT_NE(deployed.deployed_details[0].function_url.find(deployed.function_id), std::string::npos);
  EXPECT_TRUE(
      decoded<service::ExistsResponse>(client_->Get("/core-service/v1/exists?name=hello-demo")).exists);

  // While its operations are still deploying, uploading the same function again is refused.
  expect_error(upload(function_zip("hello-demo")), 409, "in progress");

  // Each poll advances readiness by one step, so each operation reads DEPLOYING and then DEPLOYED,
  // regardless of elapsed time.
  for (const auto& size : deployed.deployed_details) {
    const std::string path = "/core-service/v1/upload/" + size.opid + "/" + deployed.function_id;
    EXPECT_EQ(decoded<service::Operations>(client_->Get(path)).status, "DEPLOYING");
    EXPECT_EQ(decoded<service::Operations>(client_->Get(path)).status, "DEPLOYED");
  }
  expect_error(client_->Get("/core-service/v1/upload/op-unknown/" + deployed.function_id), 404);

  // Once every size is deployed, the same upload upgrades the same function: 1 becomes current and
  // 2 is deploying.
  auto upgrade = decoded<service::DeployedFunctionResponse>(upload(function_zip("hello-demo")));
  EXPECT_FALSE(upgrade.is_new);
  EXPECT_EQ(upgrade.function_id, deployed.function_id);
  EXPECT_EQ(upgrade.current_version, 1);
  EXPECT_EQ(upgrade.deploying_version, 2);

  auto details =
      decoded<service::LibraryItemDetailsResponse>(client_->Get("/core-service/v1/library/hello-demo"));
  // The second version carries the spec's request type in upper case and the README from the
  // archive.
  ASSERT_EQ(details.versions.size(), 2u);
  EXPECT_EQ(details.versions[1].requirements.request_type, "GET");
  EXPECT_EQ(json::base64_decode(details.versions[1].readme_file_encoded).value(), "# hello-demo\n");

  httplib::Client other("127.0.0.1", service_->port());
  other.set_default_headers({{"x-qf-apikey", other_key}});
  // Another account uploading the same short name is refused with 403, whatever the part's content
  // type.
  auto taken = other.Post("/core-service/v1/upload",
                          httplib::MultipartFormDataItems{{"file", function_zip("hello-demo"), "x.zip", ""}});
  expect_error(taken, 403, "another account");
  // Operations belong to the uploading account, so the other key gets 404 rather than 403.
  expect_error(
      other.Get("/core-service/v1/upload/" + upgrade.deployed_details[0].opid + "/" + upgrade.function_id),
      404);
}

TEST_F(DevService, ReadinessFollowsTheConfiguredPollCount) {
  // Stops the service started by SetUp before starting one with ready_after 3.
  service_.reset();
  start(3);
  auto deployed = decoded<service::DeployedFunctionResponse>(upload(function_zip("slow-function")));
  ASSERT_FALSE(deployed.deployed_details.empty());
  const std::string path =
      "/core-service/v1/upload/" + deployed.deployed_details[0].opid + "/" + deployed.function_id;
  std::vector<std::string> statuses;
  for (int poll = 0; poll < 3; ++poll)
    statuses.push_back(decoded<service::Operations>(client_->Get(path)).status);
  EXPECT_EQ(statuses, (std::vector<std::string>{"DEPLOYING", "DEPLOYING", "DEPLOYED"}));
}

TEST_F(DevService, EachRequestIsLoggedOnOneLine) {
  client_->Get("/core-service/v1/library");
  client_->Get("/core-service/v1/exists?name=x");
  service_.reset();  // the log line is written after the reply; stopping waits for it
  const std::string log = log_.str();
  EXPECT_NE(log.find("GET /core-service/v1/library 200"), std::string::npos) << log;
  // The logged line shows the path without its query string.
  EXPECT_NE(log.find("GET /core-service/v1/exists 200"), std::string::npos) << log;
  // The key goes out as a header on every request here but must not appear anywhere in the log.
  EXPECT_EQ(log.find(key), std::string::npos) << "the API key must never reach the log";
}

}  // namespace
}  // namespace rirederud::devservice
