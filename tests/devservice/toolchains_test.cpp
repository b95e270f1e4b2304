/*
 * Tests the toolchain helpers and the npm error summaries against tables of expected results.
 * is_older_version, runtime_for and installation_folders are run on literal cases and on a
 * temporary home folder, with HOME swapped in only around the calls that read it. npm_verdict and
 * with_npm_verdict are fed captured npm output and compared with the one-line verdict each should
 * give.
 */
#include "devservice/platform/toolchains.h"

#include <gtest/gtest.h>

#include "devservice/platform/runtimes/npm_errors.h"
#include "devservice/platform/runtimes/runtime.h"
#include "support/temp_dir.h"

namespace rirederud::devservice {
namespace {

TEST(Toolchains, OlderVersionsAreToldByTheWantedParts) {
  struct Case {
    const char* local;
    const char* wanted;
    bool older;
  };
  // Only as many parts as the wanted version has are compared, so "3.12.0" against "3.12" and
  // "20.20.2" against "20" are not older, while "18.19.0" against "20" is. An empty string on
  // either side never counts as older.
  const Case cases[] = {{"3.11.7", "3.12", true}, {"3.12.0", "3.12", false}, {"3.13.1", "3.12", false},
                        {"20.20.2", "20", false}, {"18.19.0", "20", true},   {"1.19.8", "1.22", true},
                        {"1.22", "1.22", false},  {"2.0", "1.22", false},    {"", "3.12", false},
                        {"3.11.7", "", false}};
  for (const auto& [local, wanted, older] : cases) {
    EXPECT_EQ(is_older_version(local, wanted), older) << local << " against " << wanted;
  }
}

TEST(Toolchains, RuntimeNamesAskForTheirToolchainVersion) {
  struct Case {
    const char* runtime;
    const char* wanted;
  };
  // The wanted version is read off the runtime name. The digits become "3.12" for python312 and
  // "1.22" for go122, but stay whole as "20" for nodejs20.
  for (const auto& [runtime, wanted] :
       {Case{"python312", "3.12"}, Case{"python39", "3.9"}, Case{"nodejs20", "20"}, Case{"go122", "1.22"}}) {
    const Runtime* found = runtime_for(runtime);
    ASSERT_NE(found, nullptr) << runtime;
    EXPECT_EQ(found->wanted_version(runtime), wanted) << runtime;
  }
}

TEST(Toolchains, OnlyInstallationsOutsideTheSystemAreShownAndNeverTheWholeHomeFolder) {
  // System prefixes and prefixes that do not exist give no folders at all.
  EXPECT_TRUE(installation_folders("/usr").empty());
  EXPECT_TRUE(installation_folders("/usr/lib/go-1.19").empty());
  EXPECT_TRUE(installation_folders("/no/such/prefix").empty());

  rirederud::testing::TempDir home;
  std::filesystem::create_directories(home.path() / ".local" / "bin");
  std::filesystem::create_directories(home.path() / ".local" / "lib");
  std::filesystem::create_directories(home.path() / ".local" / "share" / "keyrings");
  std::filesystem::create_directories(home.path() / ".pyenv" / "versions" / "3.12.1" / "bin");
  std::filesystem::create_directories(home.path() / "bin");
  // HOME points at the temporary folder only for the calls below, and is put back before any
  // comparison is made.
  const char* saved = std::getenv("HOME");
  const std::string saved_home = saved ? saved : "";
  setenv("HOME", home.path().c_str(), 1);
  // Expected paths are built from the canonical home, so a temporary folder reached through a
  // symbolic link still matches what installation_folders returns.
  auto real = std::filesystem::canonical(home.path());
  auto dedicated = installation_folders(home.path() / ".pyenv" / "versions" / "3.12.1");
  auto shared = installation_folders(home.path() / ".local");
  auto whole_home = installation_folders(home.path());
  auto root = installation_folders("/");
  if (saved) setenv("HOME", saved_home.c_str(), 1);

  // A prefix for one version is shown whole. A shared prefix like .local gives only its bin and
  // lib folders, and share is left out. The home folder itself gives only its bin folder.
  EXPECT_EQ(dedicated, (std::vector<std::filesystem::path>{real / ".pyenv" / "versions" / "3.12.1"}));
  EXPECT_EQ(shared, (std::vector<std::filesystem::path>{real / ".local" / "bin", real / ".local" / "lib"}));
  EXPECT_EQ(whole_home, (std::vector<std::filesystem::path>{real / "bin"}));
  // For the root prefix only the absence of "/" itself is checked, since what else it yields
  // depends on the machine.
  EXPECT_TRUE(std::find(root.begin(), root.end(), "/") == root.end());
  // The python3 file itself is never created, yet prefix_of_program still climbs from bin to the
  // version folder in canonical form.
  EXPECT_EQ(prefix_of_program(home.path() / ".pyenv" / "versions" / "3.12.1" / "bin" / "python3"),
            real / ".pyenv" / "versions" / "3.12.1");
}

TEST(NpmErrors, TheVerdictNamesTheCodeAndThePackage) {
  struct Case {
    const char* name;
    const char* output;
    const char* verdict;
  };
  // A verdict is the error code, followed by the package spec when one can be found. The spec
  // comes from the quoted name, the notarget line, or the request address with %2f turned back
  // into a slash. Both the "npm error" and "npm ERR!" prefixes are read. A code with no package
  // gives the code alone, and output with no code gives an empty verdict.
  const Case cases[] = {
      {"missing package, npm 10 and later",
       "npm error code E404\nnpm error 404 Not Found - GET http://127.0.0.1:4873/no-such-pkg - Not found\n"
       "npm error 404\nnpm error 404  The requested resource 'no-such-pkg@^1.0.0' could not be found or you "
       "do "
       "not have permission to access it.\nnpm error A complete log of this run can be found in: x.log\n",
       "npm error E404 for no-such-pkg@^1.0.0"},
      {"missing package, npm 9",
       "npm ERR! code E404\nnpm ERR! 404 Not Found - GET https://registry.npmjs.org/nope-x - Not found\n"
       "npm ERR! 404  'nope-x@*' is not in this registry.\n",
       "npm error E404 for nope-x@*"},
      {"scoped package known only by its address",
       "npm error code E404\nnpm error 404 Not Found - GET https://registry.npmjs.org/@scope%2fthing - Not "
       "found\n",
       "npm error E404 for @scope/thing"},
      {"no such version",
       "npm error code ETARGET\nnpm error notarget No matching version found for left-pad@^99.0.0.\n",
       "npm error ETARGET for left-pad@^99.0.0"},
      {"registry unreachable",
       "npm error code ECONNREFUSED\nnpm error syscall connect\nnpm error errno ECONNREFUSED\n"
       "npm error FetchError: request to http://127.0.0.1:1/left-pad failed, reason: connect ECONNREFUSED\n",
       "npm error ECONNREFUSED for left-pad"},
      {"a code alone", "npm error code EACCES\nnpm error syscall mkdir\n", "npm error EACCES"},
      {"no code", "Killed\n", ""}};
  for (const auto& [name, output, verdict] : cases) EXPECT_EQ(npm_verdict(output), verdict) << name;
}

TEST(NpmErrors, AFailedStepLosesThePointerToNpmsLogAndEndsWithTheVerdict) {
  // The closing pointer to npm's log file is dropped and the verdict line takes its place, while
  // the earlier lines stay as they were.
  auto error = with_npm_verdict(
      make_error("installing failed:\nnpm error code E404\nnpm error 404  'gone@1' is not in this registry.\n"
                 "npm error A complete log of this run can be found in: npm-cache/_logs/x.log"));
  EXPECT_EQ(error.message,
            "installing failed:\nnpm error code E404\nnpm error 404  'gone@1' is not in this registry.\n"
            "npm error E404 for gone@1");
}

}  // namespace
}  // namespace rirederud::devservice
