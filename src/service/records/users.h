/*
 * Records for creating and listing users, mapped to JSON keys through json_fields. UserRequest is
 * the body sent to create a user, UserResponse holds the password the reply returns, and Entity is
 * the listing whose entities are UserDetails rows.
 */
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace rirederud::service {

// Body of user creation.
struct UserRequest {
  std::string type;
  std::string name;
  std::string email;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("type", &UserRequest::type), field("name", &UserRequest::name),
                      field("email", &UserRequest::email)};
  }
};

// Reply of user creation: the password the service set.
struct UserResponse {
  // The one member read from the creation reply.
  std::string password;

  static constexpr auto json_fields() { return std::tuple{json::field("password", &UserResponse::password)}; }
};

// One user of the listing, with its creation and update times decoded as json::DateTime.
struct UserDetails {
  std::string name;
  std::string email;
  json::DateTime created_at;
  json::DateTime updated_at;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("name", &UserDetails::name), field("email", &UserDetails::email),
                      field("createdAt", &UserDetails::created_at),
                      field("updatedAt", &UserDetails::updated_at)};
  }
};

// Reply of the user listing.
struct Entity {
  std::vector<UserDetails> entities;

  static constexpr auto json_fields() { return std::tuple{json::field("entities", &Entity::entities)}; }
};

}  // namespace rirederud::service
