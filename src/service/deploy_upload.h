#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::service {

// The name the web console shows a deployed function under: the file's base
// name without its extension ("build/myfn.zip" gives "myfn").
std::string console_name_of(const std::string& zip_file);

// The last element of a slash-separated path, trailing slashes ignored; "."
// for an empty path.
std::string base_name_of(const std::string& path);

// The line the HTTP layer logs when a file to upload cannot be opened:
// "<local date> <local time with microseconds> ERROR [http] <message>".
std::string upload_log_line(const Context& context, const std::string& message);

// Uploads the zip archive and reports what the service answered; with `wait`,
// then follows the deployment until it is ready.
ExitStatus upload_and_report(Context& context, const std::string& api_key, const std::string& zip_file,
                             bool wait);

}  // namespace rirederud::service
