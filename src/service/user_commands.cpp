#include "service/user_commands.h"

namespace rirederud::service {

ExitStatus create_user(Context& context, const CreateUserOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

ExitStatus list_users(Context& context) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

ExitStatus delete_user(Context& context, const DeleteUserOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::service
