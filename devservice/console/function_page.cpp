/*
 * Renders a signed-in account's function page in the console, plus the fragments that the page
 * refreshes. find_function resolves the function named by the route for the session's account and
 * sends a 500 or 404 problem itself on failure; show_function, send_function_metering and
 * send_function_logs each begin with it. send_function_page reads the library item and the builds,
 * then joins the endpoints, try-it, metering, logs, versions, builds and requirements sections
 * into one page. The metering section is also served on its own, and the logs handler returns the
 * lines after a given sequence number as JSON, which pairs with the data-after value the logs
 * section writes.
 */
#include <array>
#include <cmath>
#include <cstdio>

#include "devservice/console/charts.h"
#include "devservice/console/function_view.h"
#include "devservice/console/html.h"
#include "devservice/console/layout.h"
#include "devservice/console/pages.h"
#include "json/writer.h"

namespace rirederud::devservice {

namespace {

// The metering window is in minutes, and at most this many log lines are shown or returned at
// once.
constexpr std::int64_t charted_minutes = 60;
constexpr std::size_t shown_log_lines = 200;

// minute counts minutes since the epoch and is formatted as UTC HH:MM, e.g. minute 90 gives
// "01:30".
std::string minute_label(std::int64_t minute) {
  std::time_t seconds = static_cast<std::time_t>(minute * 60);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &parts);
  return text;
}

// Takes the time of day from display_time's "YYYY-MM-DD HH:MM:SS UTC" text (offset 11, length 8).
// The shorter "never" passes through unchanged.
std::string log_time(std::chrono::system_clock::time_point at) {
  auto text = display_time(at);
  return text.size() > 11 ? text.substr(11, 8) : text;
}

// The endpoint is the service address, then the size's function id, then the function's own id.
std::string endpoint_of(const ConsoleContext& console, const FunctionSummary& function, const SizeRow& size) {
  return console.service_url() + "/" + size.function_id + "/" + function.function_id;
}

// The button starts hidden; data-copy names the id of the element whose text it copies.
std::string copy_button(const std::string& target) {
  return "<button type=\"button\" class=\"copy\" data-copy=\"" + escape_html(target) +
         "\" hidden>Copy</button>";
}

std::string endpoints_section(const ConsoleContext& console, const FunctionSummary& function) {
  std::string html =
      "<section id=\"endpoints\"><h2>Endpoints</h2><table class=\"list\"><thead><tr><th>Size</th>"
      "<th>API endpoint</th><th>Instances</th></tr></thead><tbody>";
  // Instances are fetched once and counted per size by comparing size strings.
  auto instances = console.gateway.instances_of(function.function_id);
  for (const auto& size : function.sizes) {
    std::size_t running = 0;
    for (const auto& instance : instances) running += instance.size == size.size ? 1 : 0;
    // The element id is built from the percent-encoded size, so any size string gives a usable id
    // for the copy button to name.
    std::string id = "endpoint-" + encode_path_segment(size.size);
    html += "<tr><td>" + escape_html(size.size) + "</td><td><code id=\"" + escape_html(id) + "\">" +
            escape_html(endpoint_of(console, function, size)) + "</code> " + copy_button(id) + "</td><td>" +
            std::to_string(running) + " running</td></tr>";
  }
  html += "</tbody></table>";
  html += "<h3>Instances</h3>";
  if (instances.empty()) {
    html += "<p>None running: the next call starts one.</p>";
  } else {
    html +=
        "<table class=\"list\"><thead><tr><th>Size</th><th>Version</th><th>Process</th><th>Started</th>"
        "<th>State</th></tr></thead><tbody>";
    for (const auto& instance : instances) {
      html += "<tr><td>" + escape_html(instance.size) + "</td><td>" + std::to_string(instance.version) +
              "</td><td>" + std::to_string(instance.pid) + "</td><td>" + display_time(instance.started) +
              "</td><td>" + (instance.busy ? "running a call" : "idle") + "</td></tr>";
    }
    html += "</tbody></table>";
  }
  return html + "</section>";
}

std::string versions_section(const std::vector<VersionRow>& versions, const std::vector<BuildRow>& builds,
                             const FunctionSummary& function) {
  std::string html =
      "<section id=\"versions\"><h2>Versions</h2><table class=\"list\"><thead><tr><th>Version</th>"
      "<th>Released</th><th>Runtime</th><th>Build</th><th></th></tr></thead><tbody>";
  // Versions are walked in reverse of their stored order. "previous" marks only the first version
  // met below the serving version whose build state is ready.
  bool previous_shown = false;
  for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
    std::string state = "ready";
    // The last build listed for a version sets its state, and a version with no build counts as
    // ready.
    for (const auto& build : builds) {
      if (build.version == version->version) state = build.state;
    }
    std::string role;
    if (version->version == function.serving_version) {
      role = "current";
    } else if (version->version < function.serving_version && state == "ready" && !previous_shown) {
      role = "previous";
      previous_shown = true;
    }
    html += "<tr><td>" + std::to_string(version->version) + "</td><td>" + escape_html(version->release_date) +
            "</td><td>" + escape_html(version->runtime) + "</td><td>" + state_badge(state) + "</td><td>" +
            role + "</td></tr>";
  }
  return html + "</tbody></table></section>";
}

std::string builds_section(const std::vector<BuildRow>& builds) {
  std::string html = "<section id=\"builds\"><h2>Builds</h2>";
  for (const auto& build : builds) {
    html += "<article class=\"build\"><h3>Version " + std::to_string(build.version) + " " +
            state_badge(build.state) + "</h3><p>" + escape_html(build.release_date) +
            (build.bad_build_id.empty() ? "" : " · bad build " + escape_html(build.bad_build_id)) + "</p>";
    if (build.state == "failed") {
      html += "<pre class=\"output\">" + escape_html(build.error_output) + "</pre>";
    }
    html += "</article>";
  }
  return html + "</section>";
}

std::string requirements_section(const std::vector<VersionRow>& versions, const FunctionSummary& function) {
  std::string html = "<section id=\"requirements\"><h2>Requirements</h2>";
  for (const auto& version : versions) {
    // Only the latest version's requirements are shown. Empty stored text means no requirements.
    if (version.version != function.latest_version) continue;
    html += version.requirements_json.empty()
                ? "<p>None: every method, query and body reaches the function.</p>"
                : "<pre class=\"output\">" + escape_html(version.requirements_json) + "</pre>";
  }
  return html + "</section>";
}

std::string logs_section(const ConsoleContext& console, const FunctionSummary& function) {
  // The first line is the newest, so data-after holds the highest sequence number, or 0 when there
  // are no lines, and later fetches can ask only for newer lines.
  auto lines = console.activity.logs().newest(function.function_id, 0, shown_log_lines);
  std::string html =
      "<section id=\"logs\"><h2>Logs</h2><p class=\"hint\">The function's own output and one line "
      "per call, newest first.</p><ol class=\"logs\" id=\"log-lines\" data-follow=\"" +
      escape_html(function_link(function.function_id) + "/logs") + "\" data-after=\"" +
      std::to_string(lines.empty() ? 0 : lines.front().sequence) + "\">";
  for (const auto& line : lines) {
    bool call = line.kind == FunctionLogLine::Kind::call;
    html += std::string("<li class=\"") + (call ? "call" : "output") + "\"><time>" + log_time(line.at) +
            "</time> <span class=\"kind\">" + (call ? "call" : "log") + "</span> <span class=\"text\">" +
            escape_html(line.text) + "</span></li>";
  }
  html += "</ol>";
  if (lines.empty()) html += "<p class=\"hint\" id=\"no-log-lines\">No lines yet.</p>";
  return html + "</section>";
}

std::string try_it_section(const FunctionSummary& function, const ConsoleRequest& call,
                           const TryItExchange& exchange) {
  // The form carries the session's CSRF token, and it refills its fields from the exchange so a
  // sent request shows what was sent.
  std::string html = "<section id=\"try-it\"><h2>Try it</h2><form method=\"post\" action=\"" +
                     escape_html(function_link(function.function_id) + "/try") + "\" class=\"try\">" +
                     csrf_field(call.session.csrf_token) + "<label>Size <select name=\"size\">";
  for (const auto& size : function.sizes) {
    html += "<option" + std::string(size.size == exchange.size ? " selected" : "") + ">" +
            escape_html(size.size) + "</option>";
  }
  html += "</select></label><label>Method <select name=\"method\">";
  for (std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    html +=
        "<option" + std::string(method == exchange.method ? " selected" : "") + ">" + method + "</option>";
  }
  html += "</select></label><label>Path <input name=\"path\" placeholder=\"/\" value=\"" +
          escape_html(exchange.path) +
          "\"></label><label>Query <input name=\"query\" placeholder=\"name=Ada\" value=\"" +
          escape_html(exchange.query) +
          "\"></label><label>Headers, one per line <textarea name=\"headers\" rows=\"3\" "
          "placeholder=\"Content-Type: application/json\">" +
          escape_html(exchange.headers) +
          "</textarea></label><label>Body <textarea name=\"body\" rows=\"5\">" + escape_html(exchange.body) +
          "</textarea></label><button type=\"submit\">Send</button></form>";
  // A problem is shown instead of any answer.
  if (!exchange.problem.empty()) {
    html += "<p class=\"problem\" role=\"alert\">" + escape_html(exchange.problem) + "</p>";
  } else if (exchange.sent) {
    char took[32];
    std::snprintf(took, sizeof took, "%.1f ms", exchange.milliseconds);
    html += "<div class=\"answer\" id=\"try-answer\"><p>Status <strong id=\"try-status\">" +
            std::to_string(exchange.status) + "</strong> in <span id=\"try-time\">" + took +
            "</span></p><h3>Headers</h3><pre class=\"output\" id=\"try-headers\">" +
            escape_html(exchange.response_headers) +
            "</pre><h3>Body</h3><pre class=\"output\" id=\"try-body\">" +
            escape_html(exchange.response_body) + "</pre></div>";
  }
  return html + "</section>";
}

}  // namespace

std::optional<FunctionSummary> find_function(const ConsoleContext& console, const ConsoleRequest& call,
                                             Response& response) {
  // The lookup result can fail (500) or hold no function (404); in both cases the problem page is
  // sent here and nullopt tells the caller to stop.
  auto wanted = call.request.matches[1];
  auto function = console.store.account_function(call.session.account, wanted);
  if (!function) {
    send_problem(response, &call, 500, "cannot read the function: " + function.error().message);
    return std::nullopt;
  }
  if (!*function) {
    send_problem(response, &call, 404, "Your account has no function called " + wanted + ".");
    return std::nullopt;
  }
  return **function;
}

std::string metering_section(const ConsoleContext& console, const FunctionSummary& function) {
  // The series holds one bucket per minute over the last 60 minutes, measured from the clock's
  // current time.
  auto series = console.activity.metering().series(function.function_id, console.clock(), charted_minutes);
  Chart calls{Chart::Kind::bars,
              "Calls per minute, last hour",
              "",
              minute_label(series.first_minute),
              minute_label(series.first_minute + charted_minutes - 1),
              {{"calls", "#4a7bd0", {}}}};
  // The latency chart reuses the call chart's time labels so the two line up.
  Chart latency{
      Chart::Kind::lines, "Latency per minute (ms)", "ms",
      calls.first_label,  calls.last_label,          {{"median", "#2a9d5c", {}}, {"p95", "#d0604a", {}}}};
  for (const auto& minute : series.minutes) {
    calls.series[0].values.push_back(static_cast<double>(minute.calls));
    // A minute whose calls were all refused, or that had no calls, gets NaN, so the latency line
    // breaks there instead of dropping to zero. For example, 3 calls with 3 refused give NaN.
    bool answered = minute.calls > minute.refused;
    latency.series[0].values.push_back(answered ? minute.latency_quantile_ms(0.5) : std::nan(""));
    latency.series[1].values.push_back(answered ? minute.latency_quantile_ms(0.95) : std::nan(""));
  }
  std::vector<std::pair<std::string, double>> classes;
  // Status index 0 is labelled "1xx", index 1 "2xx", and so on.
  for (std::size_t index = 0; index < series.total.statuses.size(); ++index) {
    classes.emplace_back(std::to_string(index + 1) + "xx", series.total.statuses[index]);
  }
  // snprintf cuts the summary off at 199 characters if it runs longer.
  char summary[200];
  std::snprintf(
      summary, sizeof summary,
      "%lld call%s in the last hour (%lld refused before reaching the function); median %.1f ms, p95 "
      "%.1f ms.",
      static_cast<long long>(series.total.calls), series.total.calls == 1 ? "" : "s",
      static_cast<long long>(series.total.refused), series.total.latency_quantile_ms(0.5),
      series.total.latency_quantile_ms(0.95));
  // data-refresh points at the metering path, which send_function_metering answers with this same
  // section.
  return "<section id=\"metering\" data-refresh=\"" +
         escape_html(function_link(function.function_id) + "/metering") +
         "\"><h2>Metering</h2><p id=\"metering-summary\">" + summary +
         " Last call: " + display_time(series.last_call) + ".</p>" + render_chart_svg(calls) +
         render_chart_svg(latency) + render_count_bars_svg("Answers by status class, last hour", classes) +
         "</section>";
}

void send_function_page(const ConsoleContext& console, const ConsoleRequest& call,
                        const FunctionSummary& function, const TryItExchange& exchange, Response& response) {
  // Both reads must succeed; if either fails, a 500 is sent carrying that read's message.
  auto item = console.store.library_item(call.session.account, function.name);
  auto builds = console.store.builds_of(call.session.account, function.function_id);
  if (!item || !builds) {
    return send_problem(
        response, &call, 500,
        "cannot read the function: " + (!item ? item.error().message : builds.error().message));
  }
  // Versions are used only when the library item found under this name has the same function id;
  // otherwise the version and requirement sections have no rows.
  std::vector<VersionRow> versions = *item && (*item)->item.function_id == function.function_id
                                         ? (*item)->versions
                                         : std::vector<VersionRow>{};
  std::string body =
      "<h1>" + escape_html(function.name) + " " + state_badge(function.state) +
      "</h1><p class=\"subtitle\">Function id <code>" + escape_html(function.function_id) +
      "</code> · current version " +
      (function.serving_version > 0 ? std::to_string(function.serving_version) : "none") +
      (function.description.empty() ? "" : " · " + escape_html(function.description)) +
      "</p><nav class=\"sections\"><a href=\"#endpoints\">Endpoints</a><a href=\"#metering\">"
      "Metering</a><a href=\"#logs\">Logs</a><a href=\"#try-it\">Try it</a><a href=\"#builds\">"
      "Builds</a><a href=\"#requirements\">Requirements</a></nav>";
  body += endpoints_section(console, function);
  body += try_it_section(function, call, exchange);
  body += metering_section(console, function);
  body += logs_section(console, function);
  body += versions_section(versions, *builds, function);
  body += builds_section(*builds);
  body += requirements_section(versions, function);
  // The sections appear in the order the navigation links to their ids.
  send_page(response, 200, page_html(function.name, &call.session, body));
}

void show_function(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  auto function = find_function(console, call, response);
  if (!function) return;
  TryItExchange exchange;
  // The try-it form starts on the first size, with the method defaulting to GET.
  if (!function->sizes.empty()) exchange.size = function->sizes.front().size;
  send_function_page(console, call, *function, exchange, response);
}

void send_function_metering(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  auto function = find_function(console, call, response);
  if (!function) return;
  response.set_content(metering_section(console, *function), "text/html; charset=utf-8");
}

void send_function_logs(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  auto function = find_function(console, call, response);
  if (!function) return;
  // after is read as decimal digits; "12" gives 12. A non-digit, or a value that could overflow,
  // resets it to 0, e.g. "1a" gives 0, which returns the newest lines from the start.
  std::uint64_t after = 0;
  auto after_text = call.request.query("after").value_or("0");
  for (char digit : after_text) {
    if (digit < '0' || digit > '9' || after > (UINT64_MAX - 9) / 10) {
      after = 0;
      break;
    }
    after = after * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  auto lines = console.activity.logs().newest(function->function_id, after, shown_log_lines);
  // The JSON is assembled by hand: each line becomes an object with sequence, time, kind and text,
  // and every string is quoted through append_quoted.
  std::string json = "{\"lines\":[";
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const auto& line = lines[index];
    json += index ? ",{" : "{";
    json += "\"sequence\":" + std::to_string(line.sequence) + ",\"time\":";
    json::append_quoted(json, log_time(line.at));
    json += ",\"kind\":";
    json::append_quoted(json, line.kind == FunctionLogLine::Kind::call ? "call" : "log");
    json += ",\"text\":";
    json::append_quoted(json, line.text);
    json += "}";
  }
  response.set_content(json + "]}", "application/json");
}

}  // namespace rirederud::devservice
