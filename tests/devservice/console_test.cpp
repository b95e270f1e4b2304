/*
 * Runs the whole service and drives its web console over HTTP the way a browser would. The fixture
 * seeds one account key, signs in through the login form, and keeps the session cookie and form
 * token for later get and post calls. The tests cover what is shown before and after sign-in,
 * cookie and form-token checks, where the key may appear, escaping of stored text, function pages,
 * and the try-a-call form. The service's log is checked too.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "devservice/platform/function_activity.h"
#include "devservice/state/store.h"
#include "running_service_test_base.h"

namespace rirederud::devservice {
namespace {

// The fixture's seeded account key, also searched for in pages and the log.
constexpr const char* key = "console-test-key-0001";

// Extracts the hex value of the page's hidden csrf field, or an empty string when the page has
// none.
std::string form_token(const std::string& html) {
  std::smatch match;
  if (!std::regex_search(html, match, std::regex(R"re(name="csrf" value="([0-9a-f]+)")re"))) return "";
  return match[1].str();
}

std::string cookie_value(const httplib::Response& reply, const std::string& name) {
  for (const auto& [header, value] : reply.headers) {
    if (header == "Set-Cookie" && value.starts_with(name + "=")) {
      // The value runs up to the first ';'. For "rirederud_console=abc; Path=/console" that gives
      // "abc". With no ';' at all, the rest of the header is taken.
      return value.substr(name.size() + 1, value.find(';') - name.size() - 1);
    }
  }
  return "";
}

class Console : public testing::RunningServiceTest {
 protected:
  void SetUp() override {
    ServiceOptions options;
    options.seed_keys = {key};
    start_service(options, key);
    browser_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    // The account the seeded key belongs to, used to put functions and users into the store
    // directly.
    account_ = *service_->store().account_for_key(key);
  }

  // Signs in as a browser does; the session's cookie and form token are kept.
  httplib::Result sign_in(const std::string& api_key) {
    auto form = browser_->Get("/console/login");
    EXPECT_EQ(form->status, 200);
    // The login form sets its own cookie, which must come back with the posted form.
    auto login_cookie = cookie_value(*form, "rirederud_console_login");
    EXPECT_FALSE(login_cookie.empty());
    auto reply = browser_->Post("/console/login", {{"Cookie", "rirederud_console_login=" + login_cookie}},
                                "csrf=" + form_token(form->body) + "&apikey=" + api_key,
                                "application/x-www-form-urlencoded");
    session_ = cookie_value(*reply, "rirederud_console");
    // The session's form token is read from a signed-in page; the login form's token is not
    // reused.
    if (!session_.empty()) csrf_ = form_token(get("/console/functions")->body);
    return reply;
  }
  // Every request after sign-in sends only the session cookie.
  httplib::Result get(const std::string& path) { return browser_->Get(path, {{"Cookie", cookie()}}); }
  httplib::Result post(const std::string& path, const std::string& body) {
    return browser_->Post(path, {{"Cookie", cookie()}}, body, "application/x-www-form-urlencoded");
  }
  std::string cookie() const { return "rirederud_console=" + session_; }

  // A function of the account whose build failed after one that built.
  FunctionSummary add_function(const std::string& name, const std::string& build_error) {
    auto& store = service_->store();
    ReleaseRefusal refusal = ReleaseRefusal::none;
    FunctionRelease release{name, "made by the test", "python312", "main", "", "", {}, false, 10};
    // The first release is finished as built and the second as failed with build_error, so the
    // page shows one current version and one failed build.
    auto first = store.release(account_, release, "2026-01-01T00:00:00Z", refusal);
    EXPECT_TRUE(first) << first.error().message;
    EXPECT_TRUE(store.finish_build(first->version_id, true, "", "2026-01-01T00:00:01Z"));
    auto second = store.release(account_, release, "2026-01-02T00:00:00Z", refusal);
    EXPECT_TRUE(second) << second.error().message;
    EXPECT_TRUE(store.finish_build(second->version_id, false, build_error, "2026-01-02T00:00:01Z"));
    // The summary is read back from the store after both builds.
    return **store.account_function(account_, name);
  }

  std::unique_ptr<httplib::Client> browser_;
  AccountId account_ = 0;
  std::string session_;
  std::string csrf_;
};

TEST_F(Console, ShowsNothingBeforeSignInAndSendsBrowsersToTheSignInPage) {
  // HTML pages, unknown ones included, send a visitor who is not signed in to the sign-in page
  // with 303.
  for (const char* path : {"/console", "/console/", "/console/functions", "/console/function/x",
                           "/console/builds", "/console/profile", "/console/anything"}) {
    auto reply = browser_->Get(path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 303) << path;
    EXPECT_EQ(reply->get_header_value("Location"), "/console/login") << path;
  }
  // Data endpoints answer 401 instead of redirecting.
  for (const char* path : {"/console/function/x/logs", "/console/function/x/metering"}) {
    EXPECT_EQ(browser_->Get(path)->status, 401) << path;
  }
  for (const char* path : {"/console/function/x/try", "/console/profile/key", "/console/logout"}) {
    auto reply = browser_->Post(path, "csrf=x", "application/x-www-form-urlencoded");
    EXPECT_EQ(reply->status, 401) << path;
    // A refused form must not echo the key.
    EXPECT_EQ(reply->body.find(key), std::string::npos);
  }
  // The sign-in page and the assets are open, under the same content policy.
  for (const char* path : {"/console/login", "/console/assets/console.css", "/console/assets/console.js"}) {
    auto reply = browser_->Get(path);
    EXPECT_EQ(reply->status, 200) << path;
    EXPECT_NE(reply->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
  }
  // Only the known assets are served.
  EXPECT_EQ(browser_->Get("/console/assets/other.js")->status, 404);
}

TEST_F(Console, SignsInWithTheKeyIntoAStrictCookieAndSignsOut) {
  auto wrong = sign_in("not-the-key");
  EXPECT_EQ(wrong->status, 401);
  EXPECT_TRUE(session_.empty());
  // A wrong key gets 401 with a message, and no session cookie.
  EXPECT_NE(wrong->body.find("belongs to no account"), std::string::npos);

  // A sign-in form posted without its cookie (from another site) is refused.
  auto form = browser_->Get("/console/login");
  auto forged = browser_->Post("/console/login", "csrf=" + form_token(form->body) + "&apikey=" + key,
                               "application/x-www-form-urlencoded");
  EXPECT_EQ(forged->status, 403);
  EXPECT_TRUE(cookie_value(*forged, "rirederud_console").empty());
  // The key in the address is no sign-in.
  auto in_address = browser_->Post(std::string("/console/login?apikey=") + key, {{"Cookie", "x=y"}}, "",
                                   "application/x-www-form-urlencoded");
  EXPECT_TRUE(cookie_value(*in_address, "rirederud_console").empty());

  auto signed_in = sign_in(key);
  EXPECT_EQ(signed_in->status, 303);
  EXPECT_EQ(signed_in->get_header_value("Location"), "/console/functions");
  std::string set_cookie;
  for (const auto& [name, value] : signed_in->headers) {
    if (name == "Set-Cookie" && value.starts_with("rirederud_console=")) set_cookie = value;
  }
  // The session cookie must be limited to /console, hidden from scripts, and not sent on requests
  // from other sites.
  for (const char* attribute : {"; Path=/console", "; HttpOnly", "; SameSite=Strict"}) {
    EXPECT_NE(set_cookie.find(attribute), std::string::npos) << set_cookie;
  }
  EXPECT_EQ(get("/console/functions")->status, 200);
  // A signed-in visitor is sent away from the sign-in page.
  EXPECT_EQ(get("/console/login")->status, 303);

  // Signing out takes the form token, and afterwards pages redirect again.
  EXPECT_EQ(post("/console/logout", "csrf=" + csrf_)->status, 303);
  EXPECT_EQ(get("/console/functions")->status, 303);
}

TEST_F(Console, RefusesFormsWithoutTheSessionsToken) {
  sign_in(key);
  ASSERT_FALSE(csrf_.empty());
  for (const char* path : {"/console/logout", "/console/profile/key", "/console/function/x/try"}) {
    // A missing, a short and a same-length wrong token are all refused.
    for (const std::string& body :
         {std::string(""), std::string("csrf=0123"), "csrf=" + std::string(64, 'a')}) {
      auto reply = post(path, body);
      EXPECT_EQ(reply->status, 403) << path << ' ' << body;
      EXPECT_EQ(reply->body.find(key), std::string::npos);
    }
  }
  // A token in the address instead of the body does not count either.
  EXPECT_EQ(
      browser_->Post("/console/profile/key?csrf=" + csrf_, {{"Cookie", cookie()}}, "", "text/plain")->status,
      403);
  // Refused forms do not end the session.
  EXPECT_EQ(get("/console/functions")->status, 200);
}

TEST_F(Console, ShowsTheKeyOnlyOnTheProfileWhenAskedAndNeverInTheLog) {
  sign_in(key);
  for (const char* path : {"/console/functions", "/console/builds", "/console/profile"}) {
    auto reply = get(path);
    EXPECT_EQ(reply->status, 200) << path;
    EXPECT_EQ(reply->body.find(key), std::string::npos) << path;
  }
  // The key appears only in answer to a posted form with the token.
  auto shown = post("/console/profile/key", "csrf=" + csrf_);
  EXPECT_EQ(shown->status, 200);
  EXPECT_NE(shown->body.find(key), std::string::npos);
  EXPECT_EQ(shown->get_header_value("Cache-Control"), "no-store");
  // log_ holds the service's log output, and the key must never reach it.
  EXPECT_EQ(log_.str().find(key), std::string::npos);
}

TEST_F(Console, EscapesWhatFunctionsBuildsAndUsersSupplied) {
  auto& store = service_->store();
  // The user's name, the function's name, its build error and its output all carry markup.
  ASSERT_TRUE(
      store.create_user(account_, "<img src=x onerror=alert(1)>", "a@example.test", "2026-01-01T00:00:00Z"));
  auto function = add_function("fn<i>x</i>", "main.py:3: <script>alert('build')</script>");
  service_->activity().function_output(function.function_id, "<script>alert(1)</script>");
  sign_in(key);

  auto page = get("/console/function/" + function.function_id);
  ASSERT_EQ(page->status, 200);
  auto profile = get("/console/profile");
  auto builds = get("/console/builds");
  auto list = get("/console/functions");
  auto logs = get("/console/function/" + function.function_id + "/logs?after=0");
  // No page or log answer may contain any of the raw markup.
  for (const auto* body : {&page->body, &profile->body, &builds->body, &list->body, &logs->body}) {
    EXPECT_EQ(body->find("<script>alert"), std::string::npos) << *body;
    EXPECT_EQ(body->find("<img src=x"), std::string::npos);
    EXPECT_EQ(body->find("<i>x</i>"), std::string::npos);
  }
  EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page->body.find("main.py:3: &lt;script&gt;alert(&#39;build&#39;)&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(builds->body.find("&lt;script&gt;alert(&#39;build&#39;)"), std::string::npos);
  EXPECT_NE(profile->body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  // The link percent-encodes the function name, so markup stays inside one path segment.
  EXPECT_NE(list->body.find("href=\"/console/function/fn%3Ci%3Ex%3C%2Fi%3E\""), std::string::npos);
  EXPECT_NE(logs->body.find(R"(\u003cscript\u003ealert(1))"), std::string::npos);
  EXPECT_EQ(logs->get_header_value("Content-Type"), "application/json");
}

TEST_F(Console, OpensAFunctionByNameOrIdWithItsVersionsBuildsAndEndpoints) {
  auto function = add_function("hello-console", "function.go:9:1: syntax error");
  // A function released under a second account, which this session must not see.
  auto other_account_function = [&] {
    EXPECT_TRUE(service_->store().add_account("someone-else-key", "other"));
    auto other = *service_->store().account_for_key("someone-else-key");
    ReleaseRefusal refusal = ReleaseRefusal::none;
    FunctionRelease release{"not-yours", "", "python312", "main", "", "", {}, false, 10};
    return *service_->store().release(other, release, "2026-01-01T00:00:00Z", refusal);
  }();
  sign_in(key);
  // The page opens by name or by function id.
  for (const auto& address : {function.name, function.function_id}) {
    auto page = get("/console/function/" + address);
    ASSERT_EQ(page->status, 200) << address;
    // The endpoint shown is the base URL, the first size's id, then the function id.
    EXPECT_NE(page->body.find(service_->base_url() + "/" + function.sizes.at(0).function_id + "/" +
                              function.function_id),
              std::string::npos);
    EXPECT_NE(page->body.find("function.go:9:1: syntax error"), std::string::npos);
    EXPECT_NE(page->body.find("<td>current</td>"), std::string::npos);
    EXPECT_NE(page->body.find("state-failed"), std::string::npos);
    EXPECT_NE(page->body.find("<svg"), std::string::npos);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  }
  EXPECT_EQ(get("/console/function/no-such-function")->status, 404);
  EXPECT_EQ(get("/console/function/not-yours")->status, 404);
  // Another account's function answers 404 by name or by id, the same as a missing one.
  EXPECT_EQ(get("/console/function/" + other_account_function.function_id)->status, 404);
  auto list = get("/console/functions");
  EXPECT_NE(list->body.find("hello-console"), std::string::npos);
  EXPECT_EQ(list->body.find("not-yours"), std::string::npos);
}

TEST_F(Console, TriesACallThroughTheGatewayAndShowsTheAnswerEscaped) {
  auto function = add_function("try-me", "broken");
  sign_in(key);
  // No instance can start for this version: the gateway's own answer shows.
  auto reply =
      post("/console/function/try-me/try",
           "csrf=" + csrf_ + "&size=small&method=GET&path=%2Fa%3Cb%3E&query=x%3D1&headers=X-A%3A+1&body=");
  ASSERT_EQ(reply->status, 200);
  EXPECT_NE(reply->body.find("id=\"try-status\">"), std::string::npos) << reply->body;
  // The posted path is echoed back escaped inside the form field's value.
  EXPECT_NE(reply->body.find("value=\"/a&lt;b&gt;\""), std::string::npos);
  auto bad_header =
      post("/console/function/try-me/try", "csrf=" + csrf_ + "&size=small&method=GET&headers=no+colon+here");
  EXPECT_NE(bad_header->body.find("Each header line reads Name: value"), std::string::npos);
  auto bad_method = post("/console/function/try-me/try", "csrf=" + csrf_ + "&size=small&method=TRACE");
  EXPECT_NE(bad_method->body.find("Choose one of the methods"), std::string::npos);
  auto bad_size = post("/console/function/try-me/try", "csrf=" + csrf_ + "&size=huge&method=GET");
  // A bad header line, an unsupported method and an unknown size each come back as a message on
  // the page.
  EXPECT_NE(bad_size->body.find("no size called huge"), std::string::npos);
}

}  // namespace
}  // namespace rirederud::devservice
