/*
 * Runs a cognito-local process for a test and speaks its JSON protocol. The constructor writes the
 * configuration into a temporary folder, has start() spawn the program there and wait for its
 * port, then creates a pool and a client whose ids are kept for later calls. Requests go through
 * call(), and require() turns any status but 200 into an exception that carries the process's log.
 * That log lies inside the folder, so it has to be read before removeFolder().
 */
#include "support/CognitoLocal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "PoolExtensions.h"
#include "support/LoopbackPort.h"
#include "ProcessGroup.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/URLSession.h"

extern char** environ;

namespace testsupport {

namespace {

using namespace std::chrono_literals;

constexpr const char* kEnvironmentVariable = "QUILLMORET_COGNITO_LOCAL";
constexpr auto kStartTimeout = 90s;

// The tree's npm peer, as the build names it: the compiler may be handed this file by a relative
// path (a compiler cache does that), which would not lead to the tree.
std::filesystem::path defaultExecutable() {
    return QUILLMORET_COGNITO_LOCAL_DEFAULT;
}

// A path from the environment variable wins even when nothing exists there. There is no fallback
// to the default, so notInstalledReason() names the path that was tried. An empty variable counts
// as unset.
std::filesystem::path configuredExecutable() {
    if (const char* path = std::getenv(kEnvironmentVariable); path && *path) return path;
    return defaultExecutable();
}

// Succeeds for any listener on the port, not just the spawned child, so start() checks afterwards
// whose it is.
bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::optional<std::filesystem::path> CognitoLocal::executable() {
    auto path = configuredExecutable();
    if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
    return path;
}

std::string CognitoLocal::notInstalledReason() {
    return "cognito-local is not installed: no executable at " + configuredExecutable().string() +
           " (run `npm install` in tools/, or set " + kEnvironmentVariable + ")";
}

CognitoLocal::CognitoLocal(Options options) {
    auto program = executable();
    if (!program) throw std::runtime_error(notInstalledReason());

    std::string tmpl = (std::filesystem::temp_directory_path() / "quillmoret-cognito-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable string, and tmpl holds the real
    // name only after it succeeds.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
    std::filesystem::create_directories(folder_ / ".cognito");
    // User names that are not e-mail addresses need an empty UsernameAttributes default.
    nlohmann::json config = {{"UserPoolDefaults", {{"UsernameAttributes", nlohmann::json::array()}}}};
    if (options.lambdaEndpoint) config["LambdaClient"] = {{"endpoint", *options.lambdaEndpoint}};
    if (!options.triggerFunctions.empty()) config["TriggerFunctions"] = options.triggerFunctions;
    // The child runs with folder_ as its working folder, so this file must be complete before
    // start(). The temporary stream closes, and so flushes, at the end of the statement.
    std::ofstream(folder_ / ".cognito" / "config.json") << config.dump(2);

    // The port may be taken between choosing and listening: try a few.
    bool started = false;
    // Each attempt takes a new port and may wait the full 90 seconds, so a program that hangs can
    // cost 3 x 90 = 270 seconds. The log is opened for appending and keeps the output of every
    // attempt.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) started = start(*program);
    if (!started) {
        auto log = output();
        stop();
        removeFolder();
        throw std::runtime_error("cognito-local did not start:\n" + log);
    }

    try {
        nlohmann::json schema = nlohmann::json::array();
        schema.push_back({{"Name", "email"}, {"AttributeDataType", "String"}, {"Mutable", true}});
        // Custom attributes are declared without their "custom:" prefix.
        for (const char* name : {"ssn", "referringGuid", "device_push_id", "guid", "company", "fetchState"}) {
            schema.push_back({{"Name", name}, {"AttributeDataType", "String"}, {"Mutable", true}});
        }
        // Sign-up codes go to the phone number, as in the service's pools.
        nlohmann::json pool = {{"PoolName", "quillmoret-test"},
                               {"Schema", schema},
                               {"AutoVerifiedAttributes", {"phone_number"}}};
        if (options.passwordPolicy) pool["Policies"] = {{"PasswordPolicy", *options.passwordPolicy}};
        // The pool comes first because the client request below refers to its id. A missing field
        // makes at() throw, which ends in the same cleanup as a failed request.
        userPoolId_ = require("CreateUserPool", pool).body.at("UserPool").at("Id").get<std::string>();
        clientId_ =
            require("CreateUserPoolClient", {{"UserPoolId", userPoolId_}, {"ClientName", "quillmoret-test"}})
                .body.at("UserPoolClient")
                .at("ClientId")
                .get<std::string>();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the process and
        // the folder are cleaned up here before the error goes on.
        stop();
        removeFolder();
        throw;
    }
}

CognitoLocal::~CognitoLocal() {
    stop();
    removeFolder();
}

void CognitoLocal::removeFolder() {
    // With an error code remove_all reports a failure instead of throwing, which matters because
    // the destructor calls this.
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

// Spawns the program on a new port and polls every 50 ms until something accepts there. False
// means this attempt failed: the spawn was refused, the child exited early, another process holds
// the port, or the deadline passed.
bool CognitoLocal::start(const std::filesystem::path& program) {
    port_ = unusedLoopbackPort();
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        // Inherited values are dropped so that the ones added below are the sole entries of their
        // names. The "=" is part of the match: "PORT=80" goes, "PORTAL=x" stays.
        if (text.rfind("HOST=", 0) == 0 || text.rfind("PORT=", 0) == 0 || text.rfind("CODE=", 0) == 0 ||
            text.rfind("NODE_OPTIONS=", 0) == 0)
            continue;
        environment.push_back(std::move(text));
    }
    environment.push_back("HOST=127.0.0.1");
    environment.push_back("PORT=" + std::to_string(port_));
    environment.push_back(std::string("CODE=") + kCode);
    // The stack's own additions, so the app's every operation is served here as on the stack.
    environment.push_back("NODE_OPTIONS=" + devstack::PoolExtensions::install(folder_));
    // These pointers lead into the strings of `environment`, which must not change from here until
    // the spawn. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string programText = program.string();
    std::vector<char*> argv{programText.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    const auto logPath = (folder_ / "output.log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in the order they were added, so standard output already leads to the log
    // when standard error is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so stopping it also stops anything it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    int rc = posix_spawn(&pid_, programText.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        // After a failed spawn the value of pid_ is unspecified, so it is reset to the "no
        // process" value.
        pid_ = -1;
        return false;
    }

    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The child has exited and waitpid has reaped it. Its number may now be reused, so pid_ is
        // cleared lest a later stop() act on a stranger.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (accepts(port_)) {
            // Another test's server may have taken the port since it was chosen: then this one
            // cannot listen there, and the caller tries another port.
            const auto ours = listenedByGroup(port_, pid_);
            // An empty result, where the owner could not be told, is accepted as success. Only a
            // definite "not ours" gives the port up.
            if (!ours || *ours) return true;
            stop();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    stop();
    return false;
}

void CognitoLocal::stop() {
    devstack::stopProcessGroup(pid_);
}

std::string CognitoLocal::endpoint() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string CognitoLocal::output() const {
    std::ifstream in(folder_ / "output.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Blocks the calling thread until the answer is there. An HTTP error status is not an exception
// here: it is returned in the Answer for the caller to judge.
CognitoLocal::Answer CognitoLocal::call(const std::string& operation, const nlohmann::json& body) const {
    auto url = foundation::URL::parse(endpoint());
    if (!url) throw std::runtime_error("bad endpoint");
    foundation::URLRequest request(*url);
    request.httpMethod = "POST";
    request.timeoutInterval = 20;
    request.setValue("application/x-amz-json-1.1", "Content-Type");
    request.setValue("AWSCognitoIdentityProviderService." + operation, "X-Amz-Target");
    request.httpBody = foundation::dataFromString(body.dump());

    // Shared with the handler, so that a completion arriving after the wait below has given up
    // still finds a live promise.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto session = foundation::URLSession::ephemeral(std::make_shared<dispatch::WorkerQueue>());
    session
        ->dataTask(std::move(request),
                   [answer](std::optional<foundation::Data> data,
                            std::optional<foundation::HTTPURLResponse> response,
                            std::optional<foundation::Error> error) {
                       if (error || !response) {
                           answer->set_exception(std::make_exception_ptr(std::runtime_error(
                               "no answer from cognito-local: " +
                               (error ? error->localizedDescription() : std::string("no response")))));
                           return;
                       }
                       auto text = data ? foundation::stringFromData(*data) : std::string();
                       // Parsing without exceptions turns a body that is not JSON, or is empty,
                       // into a discarded value, so the status still reaches the caller.
                       answer->set_value({response->statusCode, nlohmann::json::parse(text, nullptr, false)});
                   })
        ->resume();
    auto future = answer->get_future();
    // Longer than the request's own 20 seconds, so a slow server normally shows up as the
    // request's error, which get() rethrows.
    if (future.wait_for(30s) != std::future_status::ready) {
        throw std::runtime_error("cognito-local did not answer " + operation);
    }
    return future.get();
}

CognitoLocal::Answer CognitoLocal::require(const std::string& operation, const nlohmann::json& body) const {
    auto answer = call(operation, body);
    if (answer.status != 200) {
        throw std::runtime_error(operation + " failed with HTTP " + std::to_string(answer.status) + ": " +
                                 answer.body.dump() + "\n" + output());
    }
    return answer;
}

void CognitoLocal::adminUpdateUserAttributes(
    const std::string& username, const std::vector<std::pair<std::string, std::string>>& attributes) const {
    nlohmann::json list = nlohmann::json::array();
    // Two pairs that each begin with a string become a JSON object: ("custom:guid", "g1") gives
    // {"Name": "custom:guid", "Value": "g1"}.
    for (const auto& [name, value] : attributes) list.push_back({{"Name", name}, {"Value", value}});
    require("AdminUpdateUserAttributes",
            {{"UserPoolId", userPoolId_}, {"Username", username}, {"UserAttributes", list}});
}

}  // namespace testsupport
