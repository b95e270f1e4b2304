#pragma once

namespace httplib {
class Server;
}

namespace rirederud::devservice {

struct ApiContext;
struct ConsoleContext;
class Gateway;
class LogSink;

// Installs the API's routes, the deployed functions' routes and the console
// side by side, the JSON error bodies for unmatched or malformed requests and
// the one-line request log written to `log`.
void install_routes(httplib::Server& server, const ApiContext& api, Gateway& gateway,
                    const ConsoleContext& console, LogSink& log);

}  // namespace rirederud::devservice
