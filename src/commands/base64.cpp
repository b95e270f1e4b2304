/*
 * Runs the base64 command. It encodes or decodes one string taken from the options and prints
 * either the result or the decoder's error message on standard output.
 */
#include "commands/base64.h"

#include "functionspec/base64.h"

namespace rirederud::commands {

using functionspec::base64_decode;
using functionspec::base64_encode;

ExitStatus base64_encode_decode(Context& context, const Base64Options& options) {
  // Encoding wins when both fields are set, and decode is then not looked at.
  if (!options.encode.empty()) {
    context.out << base64_encode(options.encode) << "\n";
    return ExitStatus::ok;
  }
  // Any error stops the command before decoded bytes are printed.
  if (!options.decode.empty()) {
    auto decoded = base64_decode(options.decode);
    if (!decoded) {
      context.out << "Error decoding string " << decoded.error().message << "\n";
      return ExitStatus::failed;
    }
    context.out << *decoded << "\n";
    return ExitStatus::ok;
  }
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::commands
