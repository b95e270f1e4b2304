#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "devservice/state/store.h"

namespace rirederud::devservice {

// The JSON bodies the service sends and reads, made from and into the same
// records the program uses, so that the two cannot drift apart.

struct UserRequestFields {
  std::string type;
  std::string name;
  std::string email;
};

Result<UserRequestFields> decode_user_request(std::string_view body);

std::string token_body(const std::string& token, const std::string& expiry);
std::string user_created_body(const std::string& password);
std::string users_body(const std::vector<UserRow>& users);
std::string library_body(const std::vector<LibraryRow>& items, const std::vector<BadBuildRow>& bad_builds);
std::string library_item_body(const LibraryItemDetails& details);
std::string bad_builds_body(const std::vector<BadBuildRow>& bad_builds);
std::string bad_build_clean_body(const BadBuildRow& removed);
std::string exists_body(const std::string& name, bool exists);
// `endpoint_base` is the address functions are called under (scheme, host and port).
std::string deployed_body(const std::string& name, const Deployment& deployment,
                          const std::string& endpoint_base);
std::string operation_body(const std::string& status);

}  // namespace rirederud::devservice
