/*
 * Options and entry points for the user commands: creating takes an email and a name, and deleting
 * takes only an email.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

struct CreateUserOptions {
  std::string email;
  std::string name;
};

struct DeleteUserOptions {
  std::string email;
};

ExitStatus create_user(Context& context, const CreateUserOptions& options);
ExitStatus list_users(Context& context);
ExitStatus delete_user(Context& context, const DeleteUserOptions& options);

}  // namespace rirederud::commands
