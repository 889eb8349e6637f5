#pragma once
// The account as the platform returns it.

#include <optional>
#include <string>
#include <tuple>

#include "json/record.hpp"

namespace skorra::commands {

struct User {
  std::string id;
  std::string email;
  std::string name;
  bool isAdmin = false;
  // When the address was confirmed; empty while it is unconfirmed.
  std::optional<std::string> emailVerifiedAt;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &User::id), json::field("email", &User::email),
                           json::field("name", &User::name),
                           json::field("is_admin", &User::isAdmin),
                           json::field("email_verified_at", &User::emailVerifiedAt));
  }
};

}  // namespace skorra::commands
