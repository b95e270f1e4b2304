/*
 * Builds bare git repositories for tests by running the git program through the shell: a work tree
 * is written with write_file, committed and cloned bare, while the large repository is streamed
 * straight into a bare repository through git fast-import. ensure_template_repository guards the
 * standard repository with a file lock and a version marker so concurrent test processes share one
 * build per content version.
 */
#include "support/template_repository.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"

namespace rirederud::testing {

namespace {

namespace fs = std::filesystem;

// Raise this when the content below changes, so stale repositories are rebuilt.
constexpr const char* content_version = "templates-3";

// Wraps the path in single quotes for the shell, turning each quote inside into '\'' so a'b
// becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
  std::string text = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}

void git(const fs::path& directory, const std::string& arguments) {
  // Identity, default branch and signing are set per command so commits behave alike under any
  // user git configuration; a nonzero status throws.
  std::string command = "git -C " + quoted(directory) +
                        " -c user.name=Tests -c user.email=tests@example.test -c init.defaultBranch=main "
                        "-c commit.gpgsign=false " +
                        arguments + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("git failed: " + command);
}

void fill_work_tree(const fs::path& work) {
  write_file(work / "README.md", "# Templates\n");
  write_file(
      work / "go-template/quelmspec.json",
      "{\n  \"name\": \"Go Template\",\n  \"$quelmspecversion\": \"v1.0.0\",\n  \"shortname\": "
      "\"gotemplate\",\n"
      "  \"runtime\": \"go1.x\",\n  \"entrypoint\": \"main\",\n  \"description\": \"Say <hi> & bye\",\n"
      "  \"unknownKey\": 1\n}\n");
  write_file(work / "go-template/main.go", "package main\n");
  write_file(work / "go-template/run.sh", "#!/bin/sh\necho run\n");
  fs::permissions(work / "go-template/run.sh",
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  fs::create_symlink("main.go", work / "go-template/main-link");
  write_file(work / "go-template/sub/deep/notes.txt", "deep\n");
  write_file(work / "node-template/quelmspec.json",
             "{\"name\":\"Node Template\",\"shortname\":\"nodetemplate\",\"runtime\":\"nodejs18.x\","
             "\"entrypoint\":\"handler\"}");
  write_file(work / "node-template/index.js", "exports.handler = () => {};\n");
  write_file(work / "php-template/index.php", "<?php\n");
  write_file(work / "java-template/quelmspec.json", "{\"name\": 5}");
}

}  // namespace

void make_template_repository(const fs::path& bare_repository) {
  // The work tree sits beside the repository with ".work" appended; both are removed first so
  // leftovers of an earlier run cannot leak in.
  fs::path work = bare_repository.string() + ".work";
  fs::remove_all(work);
  fs::remove_all(bare_repository);
  fs::create_directories(work);
  fill_work_tree(work);
  git(work, "init -q");
  git(work, "add -A");
  git(work, "commit -q -m templates");
  git(work, "tag v1.0.0");
  git(work, "branch next");
  git(work, "clone -q --bare . " + quoted(bare_repository));
  fs::remove_all(work);
}

void make_repository_with_linked_spec(const fs::path& bare_repository, const std::string& link_target) {
  fs::path work = bare_repository.string() + ".work";
  fs::remove_all(work);
  fs::remove_all(bare_repository);
  write_file(work / "go-template/main.go", "package main\n");
  write_file(work / "go-template/config/spec.json",
             "{\n  \"name\": \"Linked\",\n  \"shortname\": \"linked\",\n  \"runtime\": \"go1.x\"\n}\n");
  // git add stores a symbolic link as a link, whatever link_target points to, so the bare
  // repository holds it unresolved.
  fs::create_symlink(link_target, work / "go-template/quelmspec.json");
  git(work, "init -q");
  git(work, "add -A");
  git(work, "commit -q -m templates");
  git(work, "clone -q --bare . " + quoted(bare_repository));
  fs::remove_all(work);
}

void make_large_repository(const fs::path& bare_repository, int file_count, std::size_t file_size) {
  fs::remove_all(bare_repository);
  fs::create_directories(bare_repository);
  git(bare_repository, "init -q --bare");
  // The content cannot be compressed anyway; storing it as it is keeps the
  // build of the fixture quick.
  git(bare_repository, "config core.compression 0");
  std::string command = "git -C " + quoted(bare_repository) + " fast-import --quiet >/dev/null 2>&1";
  std::FILE* import = ::popen(command.c_str(), "w");
  if (import == nullptr) throw std::runtime_error("cannot run " + command);
  // A fixed seed makes the file bytes the same on every build.
  std::mt19937_64 random(20261216);
  // One word more than file_size fills, so file_size bytes can always be written: file_size 20
  // gives 3 words, 24 bytes, of which 20 are written.
  std::vector<std::uint64_t> words(file_size / sizeof(std::uint64_t) + 1);
  for (int file = 1; file <= file_count; ++file) {
    for (auto& word : words) word = random();
    // Each blob gets mark :N so the commit below can name it; "data" announces the exact byte
    // count, and the newline after the data ends the blob.
    std::fprintf(import, "blob\nmark :%d\ndata %zu\n", file, file_size);
    std::fwrite(words.data(), 1, file_size, import);
    std::fputc('\n', import);
  }
  std::fprintf(import,
               "commit refs/heads/main\ncommitter Tests <tests@example.test> 0 +0000\ndata 5\nbulk\n");
  for (int file = 1; file <= file_count; ++file)
    std::fprintf(import, "M 100644 :%d bulk/%d.bin\n", file, file);
  std::fputc('\n', import);
  if (::pclose(import) != 0)
    throw std::runtime_error("git fast-import failed for " + bare_repository.string());
  // HEAD is pointed at main so a clone checks out the imported branch.
  git(bare_repository, "symbolic-ref HEAD refs/heads/main");
}

void ensure_template_repository(const fs::path& bare_repository) {
  fs::create_directories(bare_repository.parent_path());
  fs::path lock_path = bare_repository.string() + ".lock";
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // An exclusive flock serialises builders across processes; a waiting process then finds the
  // marker written by the first and skips the build.
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lock_path.string());
  fs::path marker = bare_repository / "rirederud-test-content";
  std::ifstream in(marker);
  std::string version;
  std::getline(in, version);
  // A missing or older marker triggers a rebuild, and the marker is written only after the build
  // returns, so a marker always follows a complete build.
  if (version != content_version) {
    make_template_repository(bare_repository);
    write_file(marker, content_version);
  }
  ::close(lock);
}

}  // namespace rirederud::testing
