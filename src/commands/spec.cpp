/*
 * Infers a JSON schema from the given JSON text and prints it. With raw it prints the schema
 * alone; otherwise it adds a heading and thirty-dash rules. A generation error prints a message
 * and fails.
 */
#include "commands/spec.h"

#include "functionspec/schema_inference.h"

namespace rirederud::commands {

ExitStatus generate_spec(Context& context, const SpecOptions& options) {
  auto schema = functionspec::generate_json_schema(options.json, options.flat);
  if (!schema) {
    context.out << "Error generating schema " << schema.error().message << "\n";
    return ExitStatus::failed;
  }
  if (options.raw) {
    context.out << *schema << "\n";
    return ExitStatus::ok;
  }
  const std::string rule(30, '-');
  context.out << "Json Schema (basic):\n" << rule << "\n\n" << *schema << "\n\n" << rule << "\n\n";
  return ExitStatus::ok;
}

}  // namespace rirederud::commands
