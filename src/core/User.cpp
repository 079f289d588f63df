/*
 * Builds a user by moving the four texts into its fields, unchecked.
 */
#include "core/User.h"

#include <utility>

User::User(std::string firstname, std::string lastname, std::string ssn, std::string email)
    : firstname(std::move(firstname)),
      lastname(std::move(lastname)),
      ssn(std::move(ssn)),
      email(std::move(email)) {}
