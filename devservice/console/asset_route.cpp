/*
 * Serves a built-in console asset named by the route's first capture; an unknown name gets a 404
 * page.
 */
#include "devservice/console/assets.h"
#include "devservice/console/layout.h"
#include "devservice/console/pages.h"

namespace rirederud::devservice {

void send_asset(const ConsoleContext&, const Request& request, Response& response) {
  auto name = request.matches[1];
  for (const auto& asset : console_assets()) {
    if (asset.name == name) {
      response.set_content(std::string(asset.content), std::string(asset.content_type));
      return;
    }
  }
  send_page(response, 404, page_html("Not found", nullptr, "<p>No such file.</p>"));
}

}  // namespace rirederud::devservice
