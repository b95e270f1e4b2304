#pragma once

namespace httplib {
class Server;
}

namespace rirederud::devservice {

struct ConsoleContext;

// Installs the console's pages under /console: sign-in, the signed-in pages
// (a GET without a session goes to the sign-in page, anything else is
// refused) and the assets.
void install_console_routes(httplib::Server& server, const ConsoleContext& console);

}  // namespace rirederud::devservice
