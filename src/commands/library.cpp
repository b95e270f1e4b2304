/*
 * Runs the library command. With no details name it lists every library item in a table, followed
 * by any bad builds. Otherwise it fetches one item and prints its fields, its versions and the
 * requirements of its latest version. DetailsPrinter records whether any schema failed to decode
 * and keeps the decoded README. show_library_item turns those faults into a failed exit and, when
 * asked, renders the README as terminal markdown.
 */
#include "commands/library.h"

#include "commands/report.h"
#include "commands/service_session.h"
#include "functionspec/base64.h"
#include "term/color.h"
#include "term/dates.h"
#include "term/escaped_text.h"
#include "term/markdown/md_to_ansi.h"
#include "term/table.h"

namespace rirederud::commands {
namespace {

using service::BadBuildsItemResponse;
using service::LibraryItemDetailsResponse;
using service::VersionDetailsResponse;

const char* truth(bool value) { return value ? "true" : "false"; }

// Service text as printed: controls made visible; line breaks and tabs, which
// decoded schemas and examples are laid out with, kept.
std::string shown(std::string_view text) { return term::escape_controls(text, "\t\n"); }
// Table cells keep the tabs and line breaks the table lays out.
std::string cell(std::string_view text) { return term::escape_controls(text, "\t\r\n"); }

// Joins with ", " and puts no separator before the first text; an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

// Same layout as the bad builds command, except the labels are underlined rather than bold and
// there is no blank line between builds.
void print_bad_builds(Context& context, const std::vector<BadBuildsItemResponse>& builds) {
  const term::Colorizer label(context, {term::sgr::green, term::sgr::underline});
  const term::Colorizer message(context, {term::sgr::yellow, term::sgr::bold, term::sgr::black_background});
  context.out << "\n\n"
              << term::color_text(context, {term::sgr::bright_red_background, term::sgr::bold}, "Bad Builds:")
              << "\n";
  for (const auto& build : builds) {
    context.out << "  " << label("Build Id:") << " " << shown(build.build_id) << "\n"
                << "  " << label("Created At:") << " " << shown(term::long_date(build.created_at.text))
                << "\n"
                << "  " << label("Name:") << " " << shown(build.name) << "\n"
                << "  " << label("Function ID:") << " " << shown(build.function_id) << "\n"
                << "  " << label("Error Message:") << " " << message(shown(build.error_message)) << "\n";
  }
}

// Holds the colours and the running LibraryDetailsPrinted result. One instance serves one item,
// since printed_ is never reset.
class DetailsPrinter {
 public:
  explicit DetailsPrinter(Context& context)
      : context_(context),
        label_(context, {term::sgr::green, term::sgr::underline}),
        fault_(context, {term::sgr::red, term::sgr::underline}) {}

  // Returns printed_ by value once the whole item is printed.
  LibraryDetailsPrinted print(const LibraryItemDetailsResponse& item) {
    line(0, "Function Name:", item.name);
    line(0, "Function ID:", item.function_id);
    line(0, "Owner:", item.owner);
    line(0, "Owner Description:", item.owner_description);
    line(0, "Version Count:", std::to_string(item.version_count));
    line(0, "Created At:", term::long_date(item.created_at.text));
    line(0, "Updated At:", term::long_date(item.updated_at.text));
    context_.out << label_("Versions:") << "\n";
    for (const auto& version : item.versions) print_version(item, version);
    return printed_;
  }

 private:
  // indent is a count of spaces. Values go through shown, while labels are printed as given.
  void line(int indent, std::string_view label, std::string_view value) {
    context_.out << std::string(static_cast<std::size_t>(indent), ' ') << label_(label) << " " << shown(value)
                 << "\n";
  }
  // Every fault marks the item as faulty, which later fails the command even though printing
  // carries on. File schema faults are printed in the label colour.
  void fault(std::string_view text, bool in_label_colour = false) {
    context_.out << "    " << (in_label_colour ? label_(text) : fault_(text)) << "\n";
    printed_.had_faults = true;
  }

  void print_version(const LibraryItemDetailsResponse& item, const VersionDetailsResponse& version) {
    const auto& build = context_.build;
    line(0, "Description:", version.description);
    line(0, "Entry Point:", version.entry_point);
    line(2, "Version:", std::to_string(version.version));
    line(2, "Latest:", truth(version.latest));
    // Each size gets three lines. The Function URL uses the item's function id, and the URL joins
    // the size id and item id under the API base.
    for (const auto& size : version.sizes) {
      line(4, "FunctionId:", size.function_id);
      line(4, "Function URL:", build.console_base_url + "/function/" + item.function_id);
      line(4, "URL:", build.api_base_url + "/" + size.function_id + "/" + item.function_id);
    }
    line(2, "Release Date:", term::long_date(version.release_date.text));
    line(2, "Runtime:", version.runtime);
    // Only a version marked latest shows its README, change log and requirements, so only it can
    // set readme or faults. If several versions are marked latest, the last one's README is kept.
    if (version.latest) print_latest(version);
    context_.out << "\n";
  }

  void print_latest(const VersionDetailsResponse& version) {
    // Unlike a schema, a README that fails to decode is not recorded as a fault.
    if (!version.readme_file_encoded.empty()) {
      line(2, "Readme File:", "Found");
      // A damaged README still shows what decoded before the damage.
      printed_.readme = functionspec::base64_decode_partial(version.readme_file_encoded).bytes;
    } else {
      line(2, "Readme File:", "Not found");
    }
    // The change log is only reported as present or absent; it is never decoded.
    line(2, "ChangeLog File:", version.change_log_file_encoded.empty() ? "Not found" : "found");
    context_.out << "\n  " << label_("Requirements:") << "\n";
    print_requirements(version.requirements);
  }

  void print_requirements(const functionspec::FunctionRequirement& requirements) {
    line(4, "Request Type:", requirements.request_type);
    if (requirements.input_type) line(4, "Input Type:", *requirements.input_type);
    for (const auto& parameter : requirements.query_params) {
      // The service may send null in the list; there is nothing to show for it.
      if (!parameter) continue;
      context_.out << "     " << label_("Query Param:") << " " << shown(parameter->name)
                   << ", Required: " << truth(parameter->required) << "\n";
    }
    if (requirements.input_json_schema_encoded) {
      auto schema = functionspec::base64_decode_partial(*requirements.input_json_schema_encoded);
      // A schema that failed part-way is flagged, but the bytes decoded before the fault are still
      // printed.
      if (schema.fault_offset) fault("Input Schema: Error getting schema, please contact support");
      line(4, "Input Schema:", schema.bytes);
      // The input JSON example is looked at only when an input schema is present.
      if (requirements.input_json_example) {
        auto example = functionspec::base64_decode_partial(*requirements.input_json_example);
        if (example.fault_offset)
          fault("Input JSON Example: Error getting example data, please contact support");
        line(4, "Input JSON Example:", example.bytes);
      }
    }
    if (requirements.input_file_schema) {
      auto schema = file_schema(*requirements.input_file_schema,
                                "Input File Schema: Error getting schema, please contact support");
      line(4, "Input File Description:", schema.description);
      line(4, "Input File Required:", truth(schema.required));
      line(4, "Input File Extensions:", joined(schema.extensions));
    }
    if (requirements.output_json_schema_encoded) {
      auto schema = functionspec::base64_decode_partial(*requirements.output_json_schema_encoded);
      if (schema.fault_offset) fault("Error decoding output JSON schema");
      line(4, "Output Schema:", schema.bytes);
    }
    // The output example is printed as sent, without base64 decoding, and an empty one is skipped.
    if (requirements.output_json_example && !requirements.output_json_example->empty()) {
      line(4, "Output JSON Example:", *requirements.output_json_example);
    }
    if (requirements.output_file_schema) {
      auto schema = file_schema(*requirements.output_file_schema,
                                "Input Output Schema: Error getting schema, please contact support");
      line(4, "Output File Description:", schema.description);
      line(4, "Output File Extensions:", joined(schema.extensions));
    }
  }

  // The file schema arrives as raw JSON and is decoded here. On failure the fault is printed and a
  // default-built schema is returned, so the lines after it print default values.
  functionspec::FileSchema file_schema(const json::RawValue& raw, std::string_view fault_text) {
    auto schema = json::decode<functionspec::FileSchema>(raw.text);
    if (schema) return *schema;
    fault(fault_text, true);
    return {};
  }

  Context& context_;
  term::Colorizer label_;
  term::Colorizer fault_;
  LibraryDetailsPrinted printed_;
};

// Table rows come from the per-item callback set in the LibraryListing constructor.
ExitStatus list_library(Context& context, ServiceSession& session) {
  LibraryListing listing;
  if (!session.fetch({"GET", api::library_path}, 200,
                     "\tAn error happened when attempting to list the library!\n", listing)) {
    return ExitStatus::failed;
  }
  print_library_listing(context, listing);
  return ExitStatus::ok;
}

ExitStatus show_library_item(Context& context, ServiceSession& session, const LibraryOptions& options) {
  service::LibraryItemDetailsResponse item;
  auto path = api::library_item_path(service::encode_path_segment(options.details));
  if (!session.fetch({"GET", path}, 200, "\tCannot find library item requested, is the name correct?\n",
                     item)) {
    return ExitStatus::failed;
  }
  auto printed = print_library_details(context, item);
  // Decode faults make the exit failed, but the README is still shown if it was asked for.
  auto outcome = printed.had_faults ? ExitStatus::failed : ExitStatus::ok;
  // When the README was not asked for or the latest version had none, the outcome of the details
  // stands.
  if (!options.readme || !printed.readme) return outcome;
  auto rendered = term::markdown::md_to_ansi(context, *printed.readme);
  // A render error fails the command even when the details printed cleanly, and nothing of the
  // README is shown.
  if (!rendered) {
    report_error(context, "cannot show the README: " + rendered.error().message);
    return ExitStatus::failed;
  }
  // A refusal is not an error. The README is printed escaped as plain text, with tabs and line
  // breaks kept, and the outcome stays that of the details.
  if (rendered->refusal) {
    report_error(context, "the README is shown as plain text: " + *rendered->refusal);
    context.out << "\n" << term::escape_controls(*printed.readme, "\t\n") << "\n";
    return outcome;
  }
  context.out << "\n" << rendered->text << "\n";
  return outcome;
}

}  // namespace

LibraryListing::LibraryListing()
    : table({"Name", "Id", "Owner", "Versions", "Created At", "Latest Change", "Description"}) {
  // The callback captures this, so a LibraryListing must not be copied or moved while the callback
  // can still be called.
  library_item.each = [this](service::LibraryItemResponse&& item) {
    table.add_row({cell(item.name), cell(item.function_id), cell(item.owner), item.versions,
                   cell(term::short_date(item.created_at.text)),
                   cell(term::short_date(item.last_release.text)), cell(item.description)});
    return Status{};
  };
}

void print_library_listing(Context& context, const LibraryListing& listing) {
  listing.table.print(context.out, context.color_allowed);
  // Bad builds follow the table only when the reply listed some; "Done!" is printed either way.
  if (!listing.bad_builds.empty()) print_bad_builds(context, listing.bad_builds);
  context.out << "Done!\n";
}

LibraryDetailsPrinted print_library_details(Context& context, const LibraryItemDetailsResponse& item) {
  // A fresh printer is made for each call, so one item's fault flag and README never carry over to
  // another.
  return DetailsPrinter(context).print(item);
}

ExitStatus get_library(Context& context, const LibraryOptions& options) {
  ServiceSession session(context);
  if (!session) return ExitStatus::failed;
  // An empty details name selects the listing; any other value is fetched as one item.
  if (options.details.empty()) return list_library(context, session);
  return show_library_item(context, session, options);
}

}  // namespace rirederud::commands
