/*
 * Renders the profile page: the account's name, its API key and its users. The GET page masks the
 * key and offers a form. Only reveal_key, reached by posting that form with the session's token,
 * prints the key. Both entry points share send_profile and differ only in whether the key is
 * shown.
 */
#include "devservice/console/html.h"
#include "devservice/console/layout.h"
#include "devservice/console/pages.h"

namespace rirederud::devservice {

namespace {

// The key is shown only in the answer to the form that asks for it (a POST,
// never cached), so it never sits in an address, the history or a log line.
void send_profile(const ConsoleContext& console, const ConsoleRequest& call, bool with_key,
                  Response& response) {
  // Both reads run before either is checked; when both fail, the account's error is the one
  // reported.
  auto account = console.store.account(call.session.account);
  auto users = console.store.users(call.session.account);
  if (!account || !users) {
    return send_problem(
        response, &call, 500,
        "cannot read the account: " + (!account ? account.error().message : users.error().message));
  }
  std::string body = "<h1>Profile</h1><p>Account: " + escape_html(account->name) + "</p>";
  body += "<section id=\"api-key\"><h2>API key</h2>";
  // True only when called from reveal_key, whose POST route checks the form token first.
  if (with_key) {
    // The key is escaped and given the id that the copy button names; the button starts hidden.
    body +=
        "<p><code id=\"api-key-value\">" + escape_html(account->api_key) +
        "</code> <button type=\"button\" class=\"copy\" data-copy=\"api-key-value\" hidden>Copy</button></p>"
        "<p class=\"hint\">Store it with <code>rirederud secret</code>. Anyone with the key can deploy and "
        "remove your functions.</p><p><a href=\"/console/profile\">Hide the key</a></p>";
  } else {
    // The masked form posts to the reveal route and carries the session's token.
    body +=
        "<p><span class=\"hidden-key\">••••••••••••••••</span></p><form method=\"post\" "
        "action=\"/console/profile/key\">" +
        csrf_field(call.session.csrf_token) + "<button type=\"submit\">Show the API key</button></form>";
  }
  body += "</section><section id=\"users\"><h2>Users</h2>";
  if (users->empty()) {
    body += "<p>No users yet. Add one with <code>rirederud user create -n NAME -e EMAIL</code>.</p>";
  } else {
    body +=
        "<table class=\"list\"><thead><tr><th>Name</th><th>E-mail</th><th>Created</th><th>Updated</th></tr>"
        "</thead><tbody>";
    for (const auto& user : *users) {
      body += "<tr><td>" + escape_html(user.name) + "</td><td>" + escape_html(user.email) + "</td><td>" +
              escape_html(user.created_at) + "</td><td>" + escape_html(user.updated_at) + "</td></tr>";
    }
    body += "</tbody></table>";
  }
  // The users section is closed here, after either branch has written its content.
  send_page(response, 200, page_html("Profile", &call.session, body + "</section>"));
}

}  // namespace

void show_profile(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  send_profile(console, call, false, response);
}

void reveal_key(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  send_profile(console, call, true, response);
}

}  // namespace rirederud::devservice
