/*
 * Declares every command the program accepts as one tree and hands it out. build_table fills a
 * root node with groups made by command_group, option commands made by the Command builder, and
 * option-less ones made by simple_command. command_table builds it once and returns the same tree
 * afterwards. Each entry's needs name the capabilities made available before its handler runs, and
 * its options appear in help in the order declared here.
 */
#include "cli/commands.h"

#include "cli/command_builder.h"
#include "commands/base64.h"
#include "commands/builds.h"
#include "commands/create.h"
#include "commands/deploy.h"
#include "commands/exists.h"
#include "commands/library.h"
#include "commands/secret.h"
#include "commands/spec.h"
#include "commands/token.h"
#include "commands/users.h"
#include "commands/zip.h"

namespace rirederud::cli {
namespace {

using commands::Base64Options;
using commands::CleanBadBuildsOptions;
using commands::CreateOptions;
using commands::CreateUserOptions;
using commands::DeleteUserOptions;
using commands::DeployOptions;
using commands::ExistsOptions;
using commands::LibraryOptions;
using commands::SpecOptions;
using commands::ZipOptions;
// Short names that keep each table entry compact. They add no new meaning.
constexpr auto required = Presence::required;
constexpr auto http = capability::Capability::http;
constexpr auto git = capability::Capability::git;

// "publish" is accepted with its options but has no action.
struct PublishOptions {
  // These fields exist only for the builder's pointers to members. runs_nothing installs no
  // handler, so nothing reads them after parsing.
  std::string id;
  bool state = false;
};

// The root is default-constructed, with an empty word, no options and an empty handler. It
// therefore only groups the top-level commands, and running it alone does nothing.
CommandSpec build_table() {
  CommandSpec root;
  // In zip, needs_when_given(http) follows the deploy flag, so it records that flag's index: 2,
  // after source at 0 and overwrite at 1. HTTP is then made available only when -d is given, and
  // moving it below -w would tie it to -w instead. defaults_to likewise applies to the option just
  // before it, giving source "." when -s is absent.
  root.subcommands = {
      command_group("user", "User related commands",
                    {Command<CreateUserOptions>("create", "Create a new user")
                         .value('e', "email", "Email of the user", &CreateUserOptions::email, required)
                         .value('n', "name", "Name of the user", &CreateUserOptions::name, required)
                         .needs(http)
                         .runs(commands::create_user),
                     Command<DeleteUserOptions>("delete", "Delete a user")
                         .value('e', "email", "Email of the user", &DeleteUserOptions::email, required)
                         .runs(commands::delete_user),
                     simple_command("list", "List users", commands::list_users, {http})}),
      simple_command("secret", "secret command", commands::get_api_key),
      Command<LibraryOptions>("library", "List library")
          .value('d', "details", "Details of the library", &LibraryOptions::details)
          .flag('r', "readme", "View the Readme of the library", &LibraryOptions::readme)
          .needs(http)
          .runs(commands::get_library),
      Command<DeployOptions>("deploy", "Deploy related commands")
          .flag('w', "", "Wait for a function to be ready", &DeployOptions::wait)
          .value('z', "", "Zip file to upload", &DeployOptions::zip_file, required)
          .needs(http)
          .runs(commands::deploy_function),
      Command<PublishOptions>("publish", "Publish related commands")
          .value('i', "", "ID of the library item", &PublishOptions::id, required)
          .flag('s', "", "State of the library item", &PublishOptions::state, required)
          .runs_nothing(),
      simple_command("token", "Setup a token in the .rirederud file", commands::get_token, {http}),
      Command<SpecOptions>("spec", "Spec related commands")
          .value('j', "json", "JSON string to convert", &SpecOptions::json, required)
          .flag('r', "raw", "Raw output, allowing you to pipe or pbcopy for example.", &SpecOptions::raw)
          .flag('f', "flat", "Flat output, allowing you to pipe or pbcopy for example.", &SpecOptions::flat)
          .runs(commands::generate_spec),
      command_group("builds", "Bad builds related commands",
                    {simple_command("list", "List bad builds", commands::get_bad_builds, {http}),
                     Command<CleanBadBuildsOptions>("clean", "Clean bad builds")
                         .value('b', "buildId", "Build ID", &CleanBadBuildsOptions::build_id, required)
                         .needs(http)
                         .runs(commands::clean_bad_builds)}),
      Command<CreateOptions>("create", "Create a new function")
          .value('n', "name", "Name of the function", &CreateOptions::name, required)
          .value('l', "language", "Language of the function", &CreateOptions::language, required)
          .value('d', "destination", "Destination of the function", &CreateOptions::destination, required)
          .flag('a', "always", "Always create function, even if directory exists", &CreateOptions::always)
          .needs(git)
          .runs(commands::create_project),
      Command<ZipOptions>("zip", "Zip a function")
          .value('s', "source", "Source of the function", &ZipOptions::source)
          .defaults_to(".")
          .flag('o', "overwrite", "Overwrite the zip file", &ZipOptions::overwrite)
          .flag('d', "deploy", "Deploy the function", &ZipOptions::deploy)
          .needs_when_given(http)
          .flag('w', "", "Wait for a function to be ready", &ZipOptions::wait)
          .runs(commands::zip_project_and_deploy),
      Command<ExistsOptions>("exists", "Check if a function exists")
          .value('n', "name", "Name of the function", &ExistsOptions::name, required)
          .needs(http)
          .runs(commands::check_if_function_exists),
      Command<Base64Options>("base64", "Base64 encode/decode a string")
          .value('e', "encode", "Encode a string", &Base64Options::encode)
          .value('d', "decode", "Decode a string", &Base64Options::decode)
          .runs(commands::base64_encode_decode),
  };
  // The finished tree leaves by value into command_table's static.
  return root;
}

}  // namespace

const CommandSpec& command_table() {
  // A function-local static is built only on the first call, and the language guarantees one
  // initialization even if threads race. Every later call returns a reference to the same tree for
  // the rest of the process.
  static const CommandSpec table = build_table();
  return table;
}

}  // namespace rirederud::cli
