#include "commands/create.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "commands/key_access.h"
#include "commands/report.h"
#include "core/directories.h"
#include "core/interrupt_watch.h"
#include "core/path_text.h"
#include "core/system_error.h"
#include "core/trusted_certificates.h"
#include "project/bare_name.h"
#include "project/templates/git_clone.h"
#include "project/templates/language_table.h"
#include "project/templates/spec_rewrite.h"
#include "project/templates/tree_copy.h"
#include "term/color.h"
#include "term/escaped_text.h"

namespace rirederud::commands {

namespace {

namespace fs = std::filesystem;
namespace templates = project::templates;

// The clone directory, removed with everything in it when this goes away, on
// every path after a successful clone.
class ClonedTemplates {
 public:
  explicit ClonedTemplates(fs::path directory) : directory_(std::move(directory)) {}
  ~ClonedTemplates() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  ClonedTemplates(const ClonedTemplates&) = delete;
  ClonedTemplates& operator=(const ClonedTemplates&) = delete;

 private:
  fs::path directory_;
};

// The directories a run made for the project, taken back when the run fails
// so that running the same command again is not refused because the folder
// exists.
class MadeFolders {
 public:
  // Notes the outermost of `directory` and its parents that does not exist yet.
  void note_missing(const fs::path& directory) {
    std::error_code ignored;
    for (fs::path at = directory; !at.empty() && !fs::exists(fs::symlink_status(at, ignored));
         at = at.parent_path()) {
      outermost_ = at;
      if (at == at.parent_path()) break;
    }
    project_ = directory;
  }
  // Removes the project folder with what it holds, then every parent the run
  // made that is now empty.
  void take_back() const {
    if (project_.empty()) return;
    std::error_code ignored;
    fs::remove_all(project_, ignored);
    for (fs::path at = project_.parent_path(); at != outermost_.parent_path() && fs::remove(at, ignored);
         at = at.parent_path()) {
    }
  }

 private:
  fs::path project_;
  fs::path outermost_;
};

// Repeated separators are folded because libgit2 cannot make a directory
// whose path holds them; ".." is left for the file system to resolve.
fs::path on_disk(const Context& context, const std::string& path) {
  std::string folded;
  for (char c : path) {
    if (c != '/' || folded.empty() || folded.back() != '/') folded += c;
  }
  return resolve_against(context.working_directory, folded);
}

}  // namespace

ExitStatus create_project(Context& context, const CreateOptions& options) {
  if (!load_key_file(context)) return ExitStatus::failed;
  auto trusted = trusted_certificates_from(context.env);
  if (!trusted) {
    report_error(context, trusted.error().message);
    return ExitStatus::failed;
  }

  auto green_bold = [&](std::string_view text) { return term::color_text(context, {32, 1}, text); };
  auto red_bold = [&](std::string_view text) { return term::color_text(context, {31, 1}, text); };

  for (Status bare : {project::check_bare_name(options.name, "project name"),
                      project::check_bare_name(templates::short_name_of(options.name), "short name")}) {
    if (!bare) {
      context.out << "  " << red_bold("Error, invalid name:") << ' '
                  << term::escape_controls(bare.error().message) << '\n';
      return ExitStatus::failed;
    }
  }

  // An empty destination would put the clone at the root of the file system.
  const std::string destination = options.destination.empty() ? "." : options.destination;
  const std::string project_directory = join_paths(destination, options.name);
  const fs::path project_on_disk = on_disk(context, project_directory);
  const std::string clone_directory = destination + "/.temp-repo";
  const fs::path clone_on_disk = on_disk(context, clone_directory);

  MadeFolders made;
  if (!options.always) {
    struct stat facts {};
    if (::lstat(project_on_disk.c_str(), &facts) == 0) {
      context.out << "  " << red_bold("Error, folder already exists:") << ' ' << project_directory << '\n';
      return ExitStatus::failed;
    }
    if (errno != ENOENT) {
      context.out << "  " << red_bold("Error, cannot examine the folder:") << ' ' << project_directory << ": "
                  << system_error_text(errno) << '\n';
      return ExitStatus::failed;
    }
    made.note_missing(project_on_disk);
    if (!make_directories(project_on_disk, 0755)) {
      context.out << "  " << red_bold("Error, failed to create directory:") << ' ' << project_directory
                  << '\n';
      return ExitStatus::failed;
    }
  }

  // Further signals wait for the clean-up: stopping it half-way would leave
  // the clone and the folder behind, and the next run would be refused.
  InterruptWatch interrupt(RepeatedSignal::waits);
  auto stop_requested = [&] { return interrupt.requested(); };
  // A run that fails or is interrupted takes back the folders it made.
  auto abandon = [&] {
    made.take_back();
    return ExitStatus::failed;
  };
  // The git server's progress text redraws its line with carriage returns.
  auto show_progress = [&](std::string_view text) {
    context.out << term::escape_controls(text, "\r\n");
    context.out.flush();
  };
  Status cloned = templates::clone_repository(context.build.templates_repo_url, clone_on_disk, show_progress,
                                              stop_requested, context.env);
  if (!cloned) {
    if (interrupt.requested()) return abandon();
    context.out << "  " << red_bold("Error, failed to clone repository") << " \n";
    report_error(context, term::escape_controls(cloned.error().message));
    return abandon();
  }
  ClonedTemplates clone(clone_on_disk);
  if (interrupt.requested()) return abandon();

  std::optional<std::string> folder = templates::template_folder_for(options.language);
  if (!folder) {
    context.out << "  " << red_bold("Error, Language is not supported:") << ' ' << options.language << '\n';
    return abandon();
  }

  Status copied = templates::copy_tree(clone_on_disk / *folder, project_on_disk, stop_requested);
  if (interrupt.requested()) return abandon();
  if (!copied) {
    context.out << "  " << red_bold("Error, Failed to copy folder:") << ' ' << copied.error().message << '\n';
    return abandon();
  }

  Status rewritten = templates::rewrite_short_name(project_on_disk, options.name);
  if (!rewritten) {
    context.out << "  " << red_bold("Error, Failed to update spec file:") << ' ' << rewritten.error().message
                << '\n';
    return abandon();
  }

  context.out << green_bold("\nProject created successfully!\nPlease read the README.md for getting started.")
              << '\n';
  return ExitStatus::ok;
}

}  // namespace rirederud::commands
