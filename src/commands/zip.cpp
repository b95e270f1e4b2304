/*
 * Packages a project directory into a zip archive in the working directory and, on request,
 * deploys it. The key file must load first. The source must then hold the spec file, whose short
 * name is read and checked to be a bare name before it names both the archive and its top folder.
 * Paths are validated, the archive is written under an interrupt watch, and green status lines
 * follow. Any failure prints a line, red when colour is allowed, and returns failed.
 */
#include "commands/zip.h"

#include <sys/stat.h>

#include "commands/deploy.h"
#include "commands/key_access.h"
#include "core/interrupt_watch.h"
#include "core/path_text.h"
#include "functionspec/spec_file.h"
#include "project/bare_name.h"
#include "project/packaging.h"
#include "term/color.h"
#include "term/escaped_text.h"

namespace rirederud::commands {

namespace packaging = project::packaging;

namespace {

// Colour codes wrap the text only when colour is allowed, and the default foreground is restored
// before the newline.
void print_line(Context& context, std::string_view color, std::string_view text) {
  if (context.color_allowed) {
    context.out << color << text << term::kDefaultForeground << '\n';
  } else {
    context.out << text << '\n';
  }
}

ExitStatus fail(Context& context, std::string_view text) {
  print_line(context, term::kRedForeground, text);
  return ExitStatus::failed;
}

// An interrupt stops packing and removes the temporary file; the signal is
// raised again as soon as packing has ended, before anything is printed.
Status write_archive_unless_interrupted(packaging::ArchiveRequest request) {
  const InterruptWatch interrupts;
  // The callback borrows the watch by reference, which holds because write_archive returns before
  // the watch is destroyed.
  request.stop_requested = [&interrupts] { return interrupts.requested(); };
  return packaging::write_archive(request);
}

std::filesystem::path resolve(const Context& context, const std::string& path_text) {
  // An empty source means the working directory itself.
  if (path_text.empty()) return context.working_directory;
  return resolve_against(context.working_directory, path_text);
}

}  // namespace

ExitStatus zip_project_and_deploy(Context& context, const ZipOptions& options) {
  if (!load_key_file(context)) return ExitStatus::failed;

  const std::string source_text = packaging::clean_source_text(options.source);
  const std::filesystem::path source = resolve(context, source_text);
  struct stat info {};
  // Only the existence of the spec file is checked here; its short name is read next.
  if (::stat((source / functionspec::spec_file_name).c_str(), &info) != 0) {
    return fail(context,
                "Error: quelmspec.json not found in the directory (did you supply the right folder name?)");
  }
  auto short_name = packaging::read_short_name(source);
  if (!short_name) return fail(context, "Error reading the quelmspec.json: " + short_name.error().message);
  // The short name names the archive in the working directory and the one
  // top folder of its entries; it may not lead anywhere else.
  if (Status bare = project::check_bare_name(*short_name, "short name"); !bare) {
    return fail(context, "Error reading the quelmspec.json: " + term::escape_controls(bare.error().message));
  }

  const std::string zip_name = packaging::zip_file_name(*short_name);
  // The archive always goes in the working directory, not in the source directory.
  const std::filesystem::path target = context.working_directory / zip_name;
  if (Status valid = packaging::validate_paths(source, source_text, target, zip_name, options.overwrite);
      !valid) {
    return fail(context, "Validation error: " + valid.error().message);
  }
  packaging::ArchiveRequest request;
  request.source = source;
  request.source_text = source_text;
  request.target = target;
  request.top_folder = *short_name;
  request.overwrite = options.overwrite;
  // The request is copied into the helper, so the stop callback set there never reaches this local
  // request.
  if (Status written = write_archive_unless_interrupted(request); !written) {
    return fail(context, "Error zipping directory: " + written.error().message);
  }
  print_line(context, term::kGreenForeground, "Directory zipped successfully!");
  print_line(context, term::kGreenForeground, "Zip file: " + zip_name);
  print_line(context, term::kGreenForeground, "Ready for deploy");

  ExitStatus status = ExitStatus::ok;
  // Deploy runs only after a successful zip, and its status becomes the result; "Done..." is
  // printed either way.
  if (options.deploy) status = deploy_function(context, {zip_name, options.wait});
  print_line(context, term::kGreenForeground, "Done...\n");
  return status;
}

}  // namespace rirederud::commands
