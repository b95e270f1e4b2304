/*
 * Parses the command line into ServiceOptions one argument at a time, and holds the help text that
 * main prints. An option takes its value either inline after "=" or from the next argument, and
 * numbers are range-checked by parse_number. The first unknown or bad option ends parsing with an
 * error that names it. Options left out keep the defaults of ServiceOptions.
 */
#include "devservice/options.h"

#include <charconv>
#include <limits>

namespace rirederud::devservice {

// The defaults and ranges written here must match ServiceOptions and the limits in parse_options,
// since this text reads neither.
const char* const usage_text =
    "Usage: rirederud-devservice [options]\n"
    "\n"
    "A local development service for rirederud, listening on loopback only.\n"
    "\n"
    "Options:\n"
    "  --port N          port to listen on; 0 (the default) picks a free one\n"
    "  --db PATH         SQLite database file holding the state (default: a fresh temporary file)\n"
    "  --state-dir DIR   folder for unpacked functions, builds and caches (default: a fresh temporary one)\n"
    "  --seed-key-file PATH\n"
    "                    create an account for each API key in this file, one per line (may be repeated);\n"
    "                    RIREDERUD_DEVSERVICE_SEED_KEY=KEY in the environment creates one as well\n"
    "  --ready-after N   deployment operations read DEPLOYED from their Nth poll once built (default 1)\n"
    "  --max-upload N    largest accepted request body in bytes (default 33554432)\n"
    "  --idle-timeout S  stop a function's instance after S seconds without calls (default 300; 0 keeps\n"
    "                    them)\n"
    "  --sandbox MODE    run builds and functions in a bubblewrap sandbox: auto (the default: when bwrap\n"
    "                    can run here), on (refuse to start without it) or off\n"
    "  -h, --help        show this help\n"
    "\n"
    "Deployed functions are built on upload and run under the API endpoints that deploy prints.\n"
    "The port in use is printed alone on the first line of standard output; each request, each function\n"
    "call and the functions' own output are logged on standard error.\n";

namespace {

// Accepts only a complete decimal number within [lowest, highest]. from_chars rejects leading
// spaces and "+", and the end check rejects "10x". An overflowing value fails as out of range, so
// "99999999999999999999" for --port is an error rather than a wrapped value.
Result<long long> parse_number(const std::string& option, const std::string& text, long long lowest,
                               long long highest) {
  long long value = 0;
  auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc{} || end != text.data() + text.size() || value < lowest || value > highest) {
    return make_error(option + " needs a whole number from " + std::to_string(lowest) + " to " +
                      std::to_string(highest) + ", got \"" + text + "\"");
  }
  return value;
}

}  // namespace

Result<ServiceOptions> parse_options(const std::vector<std::string>& arguments) {
  ServiceOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    std::string option = arguments[index];
    std::string value;
    bool has_inline_value = false;
    // Only options starting with "--" split at the first "=": "--port=8080" gives "--port" and
    // "8080", while "-h=x" stays one word and is refused as unknown.
    if (auto equals = option.find('='); option.starts_with("--") && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
      has_inline_value = true;
    }
    // Help does not stop parsing, so a later bad option still produces an error instead of help.
    if (option == "-h" || option == "--help") {
      options.show_help = true;
      continue;
    }
    if (option == "--seed-key") {
      return make_error(
          "--seed-key is no longer accepted: a key on the command line can be read by every user of this "
          "machine; put the key in a file only you can read and pass --seed-key-file PATH, or set "
          "RIREDERUD_DEVSERVICE_SEED_KEY");
    }
    // Names are checked before a value is taken, so an unknown option never consumes the next
    // argument.
    if (option != "--port" && option != "--db" && option != "--seed-key-file" && option != "--ready-after" &&
        option != "--max-upload" && option != "--state-dir" && option != "--idle-timeout" &&
        option != "--sandbox") {
      return make_error("unknown option " + option);
    }
    if (!has_inline_value) {
      if (index + 1 >= arguments.size()) return make_error(option + " needs a value");
      // The next argument becomes the value whatever it looks like, so "--db --port" stores
      // "--port" as the path.
      value = arguments[++index];
    }
    if (option == "--port") {
      auto port = parse_number(option, value, 0, 65535);
      if (!port) return port.error();
      options.port = static_cast<int>(*port);
    } else if (option == "--db") {
      if (value.empty()) return make_error("--db needs a file path");
      options.database_path = value;
    } else if (option == "--state-dir") {
      if (value.empty()) return make_error("--state-dir needs a folder path");
      options.state_directory = value;
    } else if (option == "--seed-key-file") {
      if (value.empty()) return make_error("--seed-key-file needs a file path");
      // Repeated --seed-key-file options add up, while every other repeated option keeps its last
      // value.
      options.seed_key_files.push_back(value);
    } else if (option == "--ready-after") {
      auto polls = parse_number(option, value, 1, 1000);
      if (!polls) return polls.error();
      options.ready_after = static_cast<int>(*polls);
    } else if (option == "--sandbox") {
      if (value == "auto") {
        options.sandbox = SandboxMode::automatic;
      } else if (value == "on") {
        options.sandbox = SandboxMode::on;
      } else if (value == "off") {
        options.sandbox = SandboxMode::off;
      } else {
        return make_error("--sandbox needs auto, on or off, got \"" + value + "\"");
      }
    } else if (option == "--idle-timeout") {
      // The upper bound is one week in seconds, 604800.
      auto seconds = parse_number(option, value, 0, 7 * 24 * 3600);
      if (!seconds) return seconds.error();
      options.instances.idle_limit = std::chrono::seconds(*seconds);
    } else {
      // Only --max-upload reaches this branch. Its bound stays within int, so the cast to size_t
      // keeps the value.
      auto bytes = parse_number(option, value, 1024, std::numeric_limits<int>::max());
      if (!bytes) return bytes.error();
      options.max_upload_bytes = static_cast<std::size_t>(*bytes);
    }
  }
  return options;
}

}  // namespace rirederud::devservice
