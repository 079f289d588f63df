#pragma once

#include <filesystem>
#include <string>

namespace devstack {

// Pool operations that the app sends and the npm emulator cognito-local does not serve, served
// inside the emulator's own Node process by a small script of ours that it loads before it starts
// (Node's --require). The script adds only what the emulator lacks and answers as the service
// does, using the emulator's own user store and message delivery, so a code it sends is printed
// like every other code.
//
//   ResendConfirmationCode  a new sign-up code for an unconfirmed user, to the phone number (or
//                           e-mail address) the pool verifies; "User is already confirmed." for a
//                           confirmed one, UserNotFoundException for an unknown one.
//
// It also has the emulator print each code it sends at once (its log can hold a record back until
// the next one): the stack and the tests read the codes from its output. And it makes the pool's
// files crash-safe: every write of the emulator's store goes to a temporary file, is flushed and
// renamed over the old one before the operation is answered; a stop signal ends the emulator between
// writes; each person keeps only the newest few refresh tokens, so the file stays small.
class PoolExtensions {
public:
    // Writes the script into `folder` and answers the NODE_OPTIONS value that loads it into the
    // emulator. Throws when the folder's path cannot be handed to Node.
    static std::string install(const std::filesystem::path& folder);
};

}  // namespace devstack
