/*
 * Holds a Node script as text and writes it where the user-pool emulator's process can load it
 * ahead of its main module. Once loaded, the script replaces methods on the prototypes of classes
 * the emulator uses (file engine, user-pool service, console sender), so the emulator's objects
 * pick up the new behaviour without a change to its files. It also adds one operation to the
 * emulator's table if the table has none of that name. When the emulator's library is not found
 * beside the started script, it says so on standard error and replaces nothing. The C++ side
 * starts no process: the caller has to pass the returned option on.
 */
#include "PoolExtensions.h"

#include <stdexcept>

#include "StackState.h"

namespace devstack {

namespace {

// Runs before the emulator's main module: it finds the emulator's library beside the script Node
// was asked to run and adds the missing targets to the emulator's table of operations, which the
// router reads on every request. An operation a later emulator serves itself is left to it.
constexpr const char* kScript = R"js('use strict';
const fs = require('fs');
const path = require('path');

function emulatorLibrary() {
  if (!process.argv[1]) return null;
  const main = fs.realpathSync(process.argv[1]);            // <package>/lib/bin/start.js
  const lib = path.dirname(path.dirname(main));
  return fs.existsSync(path.join(lib, 'targets', 'targets.js')) ? lib : null;
}

// The pool's files are the only record of who signed up. The emulator's store writes each one in
// place and asynchronously, so a stop in the middle of a write leaves it cut short. Every write goes
// to a temporary file beside it, is flushed and renamed over the old one, and the folder is flushed:
// a kill at any moment leaves the old or the new file. The write is synchronous, so the operation
// is answered only once its change is on disk, and a stop signal, which Node handles between
// callbacks, never lands in the middle of one.
function writeDurably(file, text) {
  const temporary = file + '.tmp';
  const bytes = Buffer.from(text, 'utf8');
  const fd = fs.openSync(temporary, 'w', 0o600);
  try {
    for (let done = 0; done < bytes.length;) done += fs.writeSync(fd, bytes, done, bytes.length - done);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(temporary, file);
  const folder = fs.openSync(path.dirname(file), 'r');
  try {
    fs.fsyncSync(folder);
  } finally {
    fs.closeSync(folder);
  }
}

// Ends the emulator at the next turn of its event loop: no write is then under way (they are
// synchronous), and an operation whose write has not begun was never answered.
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, () => process.exit(0));

// Each sign-in adds a refresh token to the person's record and the emulator never drops one: the
// pool file would grow with every sign-in, and every write with it. The newest few are kept; an
// older one is refused as an unknown token, and its holder signs in again.
const kRefreshTokensKept = 5;

const lib = emulatorLibrary();
if (!lib) {
  process.stderr.write('pool extensions: ' + process.argv[1] + ' is not the user-pool emulator; nothing added\n');
} else {
  const LocalEngine = require(require.resolve('stormdb', { paths: [lib] })).localFileEngine;
  LocalEngine.prototype.init = function () {
    if (fs.existsSync(this.path)) return this.read();
    writeDurably(this.path, this.serialize({}));
    return {};
  };
  LocalEngine.prototype.write = function (data) {
    try {
      writeDurably(this.path, this.serialize(data));
    } catch (error) {
      if (this.async) return Promise.reject(error);
      throw error;
    }
    return this.async ? Promise.resolve() : null;
  };

  const { UserPoolServiceImpl } = require(path.join(lib, 'services', 'userPoolService.js'));
  UserPoolServiceImpl.prototype.storeRefreshToken = async function (ctx, refreshToken, user) {
    const earlier = Array.isArray(user.RefreshTokens) ? user.RefreshTokens.slice(-(kRefreshTokensKept - 1)) : [];
    await this.saveUser(ctx, { ...user, RefreshTokens: [...earlier, refreshToken] });
  };

  // The emulator prints each code it "sends" in its log, whose writer can hold a record back until
  // the next one is written: a code would reach the console only with the next request. The codes
  // are written at once instead, in the same fields.
  const { ConsoleMessageSender } =
    require(path.join(lib, 'services', 'messageDelivery', 'consoleMessageSender.js'));
  ConsoleMessageSender.prototype.sendToConsole = function (ctx, user, destination, message) {
    process.stdout.write('Confirmation Code Delivery\n  Username:    ' + user.Username + '\n  Destination: ' +
                         destination + '\n  Code:        ' + message.__code + '\n');
    return Promise.resolve();
  };

  const { Targets } = require(path.join(lib, 'targets', 'targets.js'));
  const errors = require(path.join(lib, 'errors.js'));
  const { selectAppropriateDeliveryMethod } =
    require(path.join(lib, 'services', 'messageDelivery', 'deliveryMethod.js'));

  if (!Targets.ResendConfirmationCode) {
    Targets.ResendConfirmationCode = ({ cognito, clock, messages, otp }) => async (ctx, req) => {
      const userPool = await cognito.getUserPoolForClientId(ctx, req.ClientId);
      const user = await userPool.getUserByUsername(ctx, req.Username);
      if (!user) throw new errors.UserNotFoundError('Username/client id combination not found.');
      if (user.UserStatus === 'CONFIRMED') throw new errors.InvalidParameterError('User is already confirmed.');
      const deliveryDetails = selectAppropriateDeliveryMethod(userPool.options.AutoVerifiedAttributes ?? [], user);
      const code = otp();
      if (deliveryDetails) {
        await messages.deliver(ctx, 'ResendCode', req.ClientId, userPool.options.Id, user, code,
                               req.ClientMetadata, deliveryDetails);
      }
      // The new code replaces the one sent before: only the newest confirms.
      await userPool.saveUser(ctx, { ...user, ConfirmationCode: code, UserLastModifiedDate: clock.get() });
      return deliveryDetails ? { CodeDeliveryDetails: deliveryDetails } : {};
    };
  }
}
)js";

}  // namespace

// The path is checked before anything is written, so a refused folder gets no script. The answer
// is an option, not a whole environment entry: for the folder `/data/my stack` it is `--require
// "/data/my stack/pool-extensions.js"`, which the caller sets as the value of NODE_OPTIONS for the
// emulator. The script has to stay in place until the emulator has started, because Node opens it
// by this path during its start.
std::string PoolExtensions::install(const std::filesystem::path& folder) {
    // Node resolves a relative --require against its own working directory, which need not be this
    // process's, and takes a path without a leading "./" or "/" for a package name first. An
    // absolute path avoids both. absolute() works on the path alone, so the script need not exist
    // yet.
    const auto script = std::filesystem::absolute(folder / "pool-extensions.js").string();
    // NODE_OPTIONS splits at spaces unless a value is quoted; a quote or backslash in the path
    // would need escapes that Node's versions read differently.
    if (script.find_first_of("\"\\") != std::string::npos)
        throw std::runtime_error("the user pool cannot start from a folder whose path holds a quote or backslash: " +
                                 script);
    // Written anew on each call, so the script on disk is the one built into this program, even
    // where an earlier build left its own. A failure to write that throws leaves the caller
    // without an option, so the emulator is not pointed at a script that was not written.
    writeFileAtomically(script, kScript);
    // The quotes keep a path with spaces in one piece. They are enough by themselves because the
    // check above has ruled out the two characters that would need an escape inside them.
    return "--require \"" + script + "\"";
}

}  // namespace devstack
