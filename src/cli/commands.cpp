#include "cli/commands.h"

#include "cli/command_builder.h"
#include "credentials/secret_command.h"
#include "functionspec/base64_command.h"
#include "functionspec/spec_command.h"
#include "project/create_command.h"
#include "project/zip_command.h"
#include "service/build_commands.h"
#include "service/deploy_command.h"
#include "service/exists_command.h"
#include "service/library_command.h"
#include "service/token_command.h"
#include "service/user_commands.h"

namespace rirederud::cli {
namespace {

using functionspec::Base64Options;
using functionspec::SpecOptions;
using project::CreateOptions;
using project::ZipOptions;
using service::CleanBadBuildsOptions;
using service::CreateUserOptions;
using service::DeleteUserOptions;
using service::DeployOptions;
using service::ExistsOptions;
using service::LibraryOptions;
constexpr auto required = Presence::required;

// "publish" is accepted with its options but has no action.
struct PublishOptions {
  std::string id;
  bool state = false;
};

CommandSpec build_table() {
  CommandSpec root;
  root.subcommands = {
      command_group("user", "User related commands",
                    {Command<CreateUserOptions>("create", "Create a new user")
                         .value('e', "email", "Email of the user", &CreateUserOptions::email, required)
                         .value('n', "name", "Name of the user", &CreateUserOptions::name, required)
                         .runs(service::create_user),
                     Command<DeleteUserOptions>("delete", "Delete a user")
                         .value('e', "email", "Email of the user", &DeleteUserOptions::email, required)
                         .runs(service::delete_user),
                     simple_command("list", "List users", service::list_users)}),
      simple_command("secret", "secret command", credentials::get_api_key),
      Command<LibraryOptions>("library", "List library")
          .value('d', "details", "Details of the library", &LibraryOptions::details)
          .flag('r', "readme", "View the Readme of the library", &LibraryOptions::readme)
          .runs(service::get_library),
      Command<DeployOptions>("deploy", "Deploy related commands")
          .flag('w', "", "Wait for a function to be ready", &DeployOptions::wait)
          .value('z', "", "Zip file to upload", &DeployOptions::zip_file, required)
          .runs(service::deploy_function),
      Command<PublishOptions>("publish", "Publish related commands")
          .value('i', "", "ID of the library item", &PublishOptions::id, required)
          .flag('s', "", "State of the library item", &PublishOptions::state, required)
          .runs_nothing(),
      simple_command("token", "Setup a token in the .rirederud file", service::get_token),
      Command<SpecOptions>("spec", "Spec related commands")
          .value('j', "json", "JSON string to convert", &SpecOptions::json, required)
          .flag('r', "raw", "Raw output, allowing you to pipe or pbcopy for example.", &SpecOptions::raw)
          .flag('f', "flat", "Flat output, allowing you to pipe or pbcopy for example.", &SpecOptions::flat)
          .runs(functionspec::generate_spec),
      command_group("builds", "Bad builds related commands",
                    {simple_command("list", "List bad builds", service::get_bad_builds),
                     Command<CleanBadBuildsOptions>("clean", "Clean bad builds")
                         .value('b', "buildId", "Build ID", &CleanBadBuildsOptions::build_id, required)
                         .runs(service::clean_bad_builds)}),
      Command<CreateOptions>("create", "Create a new function")
          .value('n', "name", "Name of the function", &CreateOptions::name, required)
          .value('l', "language", "Language of the function", &CreateOptions::language, required)
          .value('d', "destination", "Destination of the function", &CreateOptions::destination, required)
          .flag('a', "always", "Always create function, even if directory exists", &CreateOptions::always)
          .runs(project::create_project),
      Command<ZipOptions>("zip", "Zip a function")
          .value('s', "source", "Source of the function", &ZipOptions::source)
          .defaults_to(".")
          .flag('o', "overwrite", "Overwrite the zip file", &ZipOptions::overwrite)
          .flag('d', "deploy", "Deploy the function", &ZipOptions::deploy)
          .flag('w', "", "Wait for a function to be ready", &ZipOptions::wait)
          .runs(project::zip_project_and_deploy),
      Command<ExistsOptions>("exists", "Check if a function exists")
          .value('n', "name", "Name of the function", &ExistsOptions::name, required)
          .runs(service::check_if_function_exists),
      Command<Base64Options>("base64", "Base64 encode/decode a string")
          .value('e', "encode", "Encode a string", &Base64Options::encode)
          .value('d', "decode", "Decode a string", &Base64Options::decode)
          .runs(functionspec::base64_encode_decode),
  };
  return root;
}

}  // namespace

const CommandSpec& command_table() {
  static const CommandSpec table = build_table();
  return table;
}

}  // namespace rirederud::cli
