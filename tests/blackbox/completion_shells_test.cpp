/*
 * Runs the program's bash, zsh and fish completion scripts in each installed shell and compares
 * the offered candidates with the expected words. A harness per shell drives the completion
 * function the way the shell would for a typed line. The fixture writes the harness scripts and
 * some files and folders to complete into work_, where the harness scripts are then run by
 * relative name. normalized turns each shell's output into a sorted list without duplicates.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>

#include "support/files.h"
#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;

// Completion scripts are read from the build tree.
const fs::path completions_dir = fs::path(RIREDERUD_BINARY_DIR) / "completions";

// Calls the completion function the way bash does after splitting the line
// into words ("=" being a word of its own), then prints the candidates.
constexpr const char* bash_harness = R"(source "$1"
line=${2//=/ = }
read -r -a COMP_WORDS <<< "$line"
[[ $2 == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$2
COMP_POINT=${#2}
_rirederud
printf '%s\n' "${COMPREPLY[@]}"
)";

// Completion in zsh needs its line editor, so an interactive zsh runs on a
// pseudo-terminal of zpty; compadd is wrapped to print what it is given.
constexpr const char* zsh_harness = R"(zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z 'PROMPT=""; setopt nobeep'
zpty -w z 'autoload -U compinit; compinit -u -D'
zpty -w z "fpath=(${(q)1} \$fpath); autoload -U _rirederud; compdef _rirederud rirederud"
zpty -w z 'zstyle ":completion:*" list-grouped false; zstyle ":completion:*" insert-tab false'
zpty -w z 'compadd() { local -a hits; builtin compadd -A hits "$@"; local h; for h in $hits; do print -r -- "<<$h>>"; done; builtin compadd "$@" }'
zpty -w z 'print -r -- "<<READY>>"'
zpty -r z line '*<<READY>>*<<READY>>*'
zpty -n -w z "$2"$'\t'
zpty -w z $'\C-u'
zpty -w z 'print -r -- "<<DONE>>"'
out=''
while zpty -r z line; do
  out+=$line
  [[ $out == *'<<DONE>>'*'<<DONE>>'* ]] && break
done
zpty -d z
print -r -- $out | grep -o '<<[^<>]*>>' | sed 's/^<<//; s/>>$//' | grep -v -e '^READY$' -e '^DONE$'
exit 0
)";

// Searches PATH in order and returns the first executable file with that name. Empty PATH entries
// are skipped rather than taken as the current directory.
std::optional<fs::path> shell_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    auto candidate = fs::path(directory) / name;
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Candidates in order, without the slash a shell may add to a directory or
// the option a shell may keep in front of a value ("--source=dir/").
std::vector<std::string> normalized(const std::string& output) {
  std::set<std::string> candidates;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('\t'));  // fish appends the description
    // Example: "--source=proj/" becomes "proj"; the loop below keeps a lone "/".
    if (line.starts_with("--") && line.find('=') != std::string::npos) line = line.substr(line.find('=') + 1);
    while (line.size() > 1 && line.back() == '/') line.pop_back();
    if (!line.empty()) candidates.insert(line);
  }
  // The set sorts and removes duplicates, so shells that offer a word twice or in another order
  // still match.
  return {candidates.begin(), candidates.end()};
}

class Completion : public ::testing::TestWithParam<std::string>, protected ProgramSandbox {
 protected:
  Completion() {
    // Two folders, one zip and one other file let the cases tell folder-only completion from zip
    // completion.
    fs::create_directory(work_.path() / "proj");
    fs::create_directory(work_.path() / "sub");
    write_file(work_.path() / "a.zip", "zip");
    write_file(work_.path() / "b.txt", "text");
    write_file(work_.path() / "harness.bash", bash_harness);
    write_file(work_.path() / "harness.zsh", zsh_harness);
  }

  std::vector<std::string> complete(const fs::path& shell, const std::string& line) {
    RunOptions options;
    // The timeout keeps a shell that never finishes, such as a zsh waiting on its pseudo-terminal,
    // from hanging the test.
    options.timeout = std::chrono::seconds(20);
    const auto& name = GetParam();
    std::vector<std::string> arguments;
    if (name == "bash") {
      arguments = {"--noprofile", "--norc", "harness.bash", (completions_dir / "rirederud.bash").string(),
                   line};
    } else if (name == "zsh") {
      arguments = {"-f", "harness.zsh", completions_dir.string(), line};
    } else {
      // fish prints the candidates for a command line through complete -C.
      arguments = {"--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                   (completions_dir / "rirederud.fish").string(), line};
    }
    auto result = run_program_in_sandbox(shell, arguments, options);
    EXPECT_EQ(result.exit_code, 0) << name << " " << line << ": " << result.err;
    EXPECT_FALSE(result.timed_out) << line;
    return normalized(result.out);
  }
};

TEST_P(Completion, OffersTheWordsTheCommandLineCanTakeNext) {
  auto shell = shell_on_path(GetParam());
  // A shell that is not installed skips its instance rather than failing it.
  if (!shell) GTEST_SKIP() << GetParam() << " is not installed";
  using Words = std::vector<std::string>;
  // After "-s", "--source=" and "-d" only folders are offered; after "-z" zip files join them, and
  // b.txt is never offered. A value option like "-j", an unknown subcommand and anything after
  // "--" offer nothing.
  const std::pair<std::string, Words> cases[] = {
      {"rirederud ",
       {"base64", "builds", "create", "deploy", "exists", "library", "publish", "secret", "spec", "token",
        "user", "zip"}},
      {"rirederud us", {"user"}},
      {"rirederud user ", {"create", "delete", "list"}},
      {"rirederud user create -", {"--email", "--help", "--name", "-e", "-h", "-n"}},
      {"rirederud builds clean --", {"--buildId", "--help"}},
      {"rirederud zip -s ", {"proj", "sub"}},
      {"rirederud zip --source=", {"proj", "sub"}},
      {"rirederud create -n x -d ", {"proj", "sub"}},
      {"rirederud deploy -w -z ", {"a.zip", "proj", "sub"}},
      {"rirederud spec -j ", {}},
      {"rirederud user bogus ", {}},
      {"rirederud -- ", {}},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(complete(*shell, line), expected) << GetParam() << ": " << line;
}

// Each instance is named after its shell.
INSTANTIATE_TEST_SUITE_P(Shells, Completion, ::testing::Values("bash", "zsh", "fish"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace rirederud::testing
