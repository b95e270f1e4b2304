#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace rirederud::testing {

// Makes a bare git repository at `bare_repository` (replacing whatever is
// there) with the `git` program, holding language templates:
//   README.md                  at the top level, never copied
//   go-template/               quelmspec.json, main.go, run.sh (executable),
//                              main-link -> main.go, sub/deep/notes.txt
//   node-template/             quelmspec.json, index.js
//   php-template/              index.php and no quelmspec.json
//   java-template/             a quelmspec.json whose name is a number
// and a second branch and a tag, so a full clone has more than one ref.
void make_template_repository(const std::filesystem::path& bare_repository);

// Makes the repository once per content version; safe when several test
// processes ask at the same time.
void ensure_template_repository(const std::filesystem::path& bare_repository);

// Makes a bare repository at `bare_repository` whose go-template holds
// main.go, config/spec.json and a quelmspec.json that is a symbolic link to
// `link_target`.
void make_repository_with_linked_spec(const std::filesystem::path& bare_repository,
                                      const std::string& link_target);

// Makes a bare repository at `bare_repository` whose one commit holds
// `file_count` files of `file_size` bytes of incompressible data, so that a
// clone of it takes a while. Built in one pass of `git fast-import`.
void make_large_repository(const std::filesystem::path& bare_repository, int file_count,
                           std::size_t file_size);

}  // namespace rirederud::testing
