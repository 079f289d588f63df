#include "UserPoolEmulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>
#include <random>
#include <regex>
#include <stdexcept>

#include "Backend.h"
#include "JsonText.h"
#include "PoolExtensions.h"
#include "ProcessGroup.h"
#include "RequestSignature.h"
#include "StackState.h"

extern char** environ;

namespace devstack {

namespace {

using namespace std::chrono_literals;

std::filesystem::path poolFolder(const std::filesystem::path& dataDir) {
    return dataDir / "pool";
}

std::filesystem::path logFile(const std::filesystem::path& dataDir) {
    return dataDir / "user-pool.log";
}

std::string stripAnsi(const std::string& line) {
    static const std::regex escape("\x1b\\[[0-9;]*m");
    return std::regex_replace(line, escape, "");
}

std::string randomPassword() {
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string password;
    for (int i = 0; i < 16; ++i) password.push_back(alphabet[pick(device)]);
    return password + "a1";  // one lower-case letter and one digit whatever was drawn
}

// Closes every descriptor from `first` on; async-signal-safe (a forked child of the threaded stack).
void closeFrom(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    for (int fd = first; fd < 65536; ++fd) ::close(fd);
}

}  // namespace

int bindLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // As servers bind: a port whose last connection is in TIME_WAIT is free to them.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::optional<std::string> portProblem(int port) {
    const int fd = bindLoopback(port);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    if (errno == EADDRINUSE)
        return "port " + std::to_string(port) + " on 127.0.0.1 is already in use (see `ss -ltnp 'sport = :" +
               std::to_string(port) + "'`: another stack, a test's emulator, or a Node debugger)";
    return "port " + std::to_string(port) + ": " + std::strerror(errno);
}

UserPoolEmulator::UserPoolEmulator(Options options) : options_(std::move(options)) {}

UserPoolEmulator::~UserPoolEmulator() {
    stop();
}

std::string UserPoolEmulator::issuer() const {
    return "http://127.0.0.1:" + std::to_string(options_.port) + "/" + options_.poolId;
}

namespace {

bool holdsText(const nlohmann::json& object, const char* key) {
    return object.contains(key) && object[key].is_string();
}

// The emulator reads every member named "…Date" as a date and fails at start on anything else.
std::string datesProblem(const nlohmann::json& value) {
    if (value.is_array()) {
        for (const auto& item : value)
            if (auto found = datesProblem(item); !found.empty()) return found;
    }
    if (!value.is_object()) return {};
    for (const auto& [key, item] : value.items()) {
        const bool date = key.size() >= 4 && key.compare(key.size() - 4, 4, "Date") == 0;
        if (date && !item.is_string() && !item.is_number()) return "\"" + key + "\" is not a date";
        if (auto found = datesProblem(item); !found.empty()) return found;
    }
    return {};
}

// A pool file as the emulator writes it, for the pool `poolId`: a file it would read but serve no
// one from is refused as plainly as one it cannot read.
std::string poolProblem(const nlohmann::json& pool, const std::string& poolId) {
    if (!pool.is_object()) return "it is not a JSON object";
    if (!pool.contains("Options") || !pool["Options"].is_object() || pool["Options"].value("Id", nlohmann::json()) != poolId)
        return "its \"Options\" are not those of the pool " + poolId;
    if (!pool.contains("Users") || !pool["Users"].is_object()) return "it has no \"Users\" object";
    for (const auto& [name, user] : pool["Users"].items()) {
        if (!user.is_object() || !holdsText(user, "Username") || !holdsText(user, "UserStatus"))
            return "the user " + name + " needs \"Username\" and \"UserStatus\" texts";
        if (!user.contains("Attributes") || !user["Attributes"].is_array())
            return "the user " + name + " has no \"Attributes\" array";
        for (const auto& attribute : user["Attributes"]) {
            if (!attribute.is_object() || !holdsText(attribute, "Name") || !holdsText(attribute, "Value"))
                return "an attribute of the user " + name + " is not a \"Name\" and \"Value\" text";
        }
        for (const char* key : {"Password", "ConfirmationCode"}) {
            if (user.contains(key) && !user[key].is_string())
                return "the user " + name + "'s \"" + key + "\" is not a text";
        }
        if (user.contains("RefreshTokens")) {
            if (!user["RefreshTokens"].is_array()) return "the user " + name + "'s \"RefreshTokens\" is not an array";
            for (const auto& token : user["RefreshTokens"])
                if (!token.is_string()) return "the user " + name + " has a refresh token that is not a text";
        }
        if (user.contains("Enabled") && !user["Enabled"].is_boolean())
            return "the user " + name + "'s \"Enabled\" is not true or false";
    }
    return datesProblem(pool);
}

std::string clientsProblem(const nlohmann::json& clients) {
    if (!clients.is_object() || !clients.contains("Clients") || !clients["Clients"].is_object())
        return "it has no \"Clients\" object";
    for (const auto& [id, client] : clients["Clients"].items()) {
        if (!client.is_object() || !holdsText(client, "ClientId") || !holdsText(client, "UserPoolId"))
            return "the app client " + id + " needs \"ClientId\" and \"UserPoolId\" texts";
    }
    return datesProblem(clients);
}

}  // namespace

void UserPoolEmulator::seed(const Options& options) {
    const auto folder = poolFolder(options.dataDir) / ".cognito";
    // The pool's files stay in the data folder: no folder on the way to them may lead elsewhere.
    for (const auto& step : {poolFolder(options.dataDir), folder, folder / "db"}) {
        if (std::filesystem::is_symlink(step))
            throw unusableStateFile(step, "it is a symbolic link, and the stack keeps its state in its data folder only");
    }
    std::filesystem::create_directories(folder / "db");
    // Every file is checked before any is written: a refused start changes nothing.
    const auto poolFile = folder / "db" / (options.poolId + ".json");
    const auto clientsFile = folder / "db" / "clients.json";
    const auto pool = readStateFile(poolFile, [&](const nlohmann::json& found) { return poolProblem(found, options.poolId); });
    auto clients = readStateFile(clientsFile, clientsProblem).value_or(nlohmann::json{{"Clients", nlohmann::json::object()}});
    nlohmann::json config = {
        {"UserPoolDefaults", {{"UsernameAttributes", nlohmann::json::array()}}},
        // The SDK signs every trigger call with these: the stack answers only calls signed so.
        {"LambdaClient",
         {{"endpoint", options.lambdaEndpoint},
          {"region", RequestSignature::kRegion},
          {"credentials",
           {{"accessKeyId", options.lambdaCredentials.keyId},
            {"secretAccessKey", options.lambdaCredentials.secret}}}}},
        {"TriggerFunctions",
         {{"PreSignUp", Backend::kPreSignUp},
          {"PostConfirmation", Backend::kPostConfirmation},
          {"PreTokenGeneration", Backend::kPreTokenGeneration}}},
        {"TokenConfig", {{"IssuerDomain", "http://127.0.0.1:" + std::to_string(options.port)}}}};
    writeFileAtomically(folder / "config.json", config.dump(2));

    if (!pool) {
        nlohmann::json schema = nlohmann::json::array();
        for (const char* name : {"given_name", "family_name", "birthdate", "email", "phone_number"})
            schema.push_back({{"Name", name}, {"AttributeDataType", "String"}, {"Mutable", true}, {"Required", false}});
        for (const char* name : {"ssn", "referringGuid", "device_push_id", "guid", "company", "fetchState"})
            schema.push_back({{"Name", std::string("custom:") + name}, {"AttributeDataType", "String"}, {"Mutable", true},
                              {"Required", false}, {"DeveloperOnlyAttribute", false}});
        // The application generates ten letters and digits as the pool password.
        nlohmann::json pool = {
            {"Users", nlohmann::json::object()},
            {"Options",
             {{"Id", options.poolId},
              {"Name", "quillmoret-dev"},
              {"Arn", "arn:aws:cognito-idp:local:local:userpool/" + options.poolId},
              {"UsernameAttributes", nlohmann::json::array()},
              {"AutoVerifiedAttributes", {"phone_number"}},
              {"Policies",
               {{"PasswordPolicy",
                 {{"MinimumLength", 8},
                  {"RequireUppercase", false},
                  {"RequireLowercase", false},
                  {"RequireNumbers", false},
                  {"RequireSymbols", false},
                  {"TemporaryPasswordValidityDays", 7}}}}},
              {"LambdaConfig", nlohmann::json::object()},
              {"SchemaAttributes", schema}}}};
        writeFileAtomically(poolFile, pool.dump(2));
    }

    if (!clients["Clients"].contains(options.clientId)) {
        clients["Clients"][options.clientId] = {
            {"ClientId", options.clientId},
            {"ClientName", "quillmoret-dev"},
            {"UserPoolId", options.poolId},
            {"ExplicitAuthFlows", {"ALLOW_CUSTOM_AUTH", "ALLOW_USER_PASSWORD_AUTH", "ALLOW_USER_SRP_AUTH",
                                   "ALLOW_REFRESH_TOKEN_AUTH"}},
            {"TokenValidityUnits", {{"AccessToken", "hours"}, {"IdToken", "hours"}, {"RefreshToken", "days"}}},
            {"CreationDate", "2026-01-01T00:00:00.000Z"},
            {"LastModifiedDate", "2026-01-01T00:00:00.000Z"}};
        writeFileAtomically(clientsFile, clients.dump(2));
    }
}

void UserPoolEmulator::start() {
    if (::access(options_.executable.c_str(), X_OK) != 0)
        throw std::runtime_error("the user-pool emulator is not installed (no " + options_.executable.string() +
                                 "): run `npm ci --prefix tools`");
    if (auto problem = portProblem(options_.port)) throw std::runtime_error("the user pool cannot start: " + *problem);
    seed(options_);

    // A clean environment for Node: an inherited NODE_OPTIONS (e.g. --inspect, whose default port is
    // 9229 too) or HOST/PORT/CODE of another tool would change where and how the emulator runs.
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        if (text.rfind("HOST=", 0) == 0 || text.rfind("PORT=", 0) == 0 || text.rfind("CODE=", 0) == 0 ||
            text.rfind("NODE_OPTIONS=", 0) == 0 || text.rfind("COGNITO_LOCAL_", 0) == 0)
            continue;
        environment.push_back(std::move(text));
    }
    environment.push_back("HOST=127.0.0.1");
    environment.push_back("PORT=" + std::to_string(options_.port));
    environment.push_back("NODE_OPTIONS=" + PoolExtensions::install(poolFolder(options_.dataDir)));
    if (options_.fixedCode) environment.push_back("CODE=" + *options_.fixedCode);
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = options_.executable.string();
    std::vector<char*> argv{program.data(), nullptr};
    const auto folder = poolFolder(options_.dataDir).string();

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t stack = ::getpid();
    // fork rather than posix_spawn: the child must ask for a signal at its parent's death before
    // it runs the emulator. Between fork and exec only async-signal-safe calls (the stack has threads).
    pid_ = ::fork();
    if (pid_ == 0) {
        // However the stack ends (a crash, kill -9), the emulator ends with it and frees its port.
        // The signal comes when the forking thread ends: start() runs on the stack's main thread.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != stack) ::_exit(127);
        ::setpgid(0, 0);  // its own group: stopping it stops what it started
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        // Nothing else of the stack's stays open in the emulator: its listening socket above all.
        closeFrom(3);
        // The stack blocks its stop signals and ignores SIGPIPE; the emulator gets the usual ones.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(folder.c_str()) == 0) ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(pipeFds[1]);
    if (pid_ < 0) {
        ::close(pipeFds[0]);
        ::close(devNull);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(forkError));
    }
    ::setpgid(pid_, pid_);  // also here: the group must exist before anyone signals it
    watchOver(pid_, devNull);
    ::close(devNull);
    // A fresh log: whatever was at its name (a link too) is removed, never written through.
    std::error_code ignored;
    std::filesystem::remove(logFile(options_.dataDir), ignored);
    std::ofstream(logFile(options_.dataDir), std::ios::trunc);
    relay_ = std::thread([this, fd = pipeFds[0]] { relay(fd); });

    httplib::Client client("127.0.0.1", options_.port);
    client.set_connection_timeout(1);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (relay_.joinable()) relay_.join();
            throw std::runtime_error("the user-pool emulator stopped at start:\n" + recentOutput());
        }
        if (auto res = client.Get("/" + options_.poolId + "/.well-known/jwks.json"); res && res->status == 200) {
            jwks_ = nlohmann::json::parse(res->body, nullptr, false);
            if (jwks_.is_object()) {
                started_ = true;
                return;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    stop();
    throw std::runtime_error("the user-pool emulator did not answer within 30 s:\n" + recentOutput());
}

// The death signal reaches the emulator's own process only. When the emulator is a wrapper that
// runs Node as a child of its own, Node would outlive the stack: a guardian process, outside the
// stack's process group, waits for the end of the stack (its pipe closes, however the stack ends)
// and then stops the emulator's whole group. It holds nothing else of the stack's.
void UserPoolEmulator::watchOver(pid_t emulator, int devNull) {
    int watch[2];
    if (::pipe2(watch, O_CLOEXEC) != 0) return;
    guardian_ = ::fork();
    if (guardian_ == 0) {
        ::setpgid(0, 0);
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::dup2(watch[0], STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        closeFrom(3);
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
        }
        ::kill(-emulator, SIGTERM);
        const timespec pause{0, 20'000'000};
        for (int i = 0; i < 250 && ::kill(-emulator, 0) == 0; ++i) ::nanosleep(&pause, nullptr);
        ::kill(-emulator, SIGKILL);
        ::_exit(0);
    }
    ::close(watch[0]);
    if (guardian_ < 0) {
        guardian_ = -1;
        ::close(watch[1]);
        return;
    }
    guardianPipe_ = watch[1];
}

void UserPoolEmulator::stop() {
    stopping_ = true;
    if (guardian_ > 0) {
        ::kill(guardian_, SIGKILL);
        ::waitpid(guardian_, nullptr, 0);
        guardian_ = -1;
    }
    if (guardianPipe_ >= 0) {
        ::close(guardianPipe_);
        guardianPipe_ = -1;
    }
    stopProcessGroup(pid_);
    if (relay_.joinable()) relay_.join();
}

void UserPoolEmulator::relay(int fd) {
    std::ofstream log(logFile(options_.dataDir), std::ios::app);
    std::string pending;
    std::string username;
    std::string destination;
    char buffer[4096];
    static const std::regex field(R"(^[\s│|]*(Username|Destination|Code):\s*(\S+))");
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            auto line = stripAnsi(pending.substr(0, end));
            pending.erase(0, end + 1);
            log << line << '\n';
            log.flush();
            std::smatch match;
            if (!std::regex_search(line, match, field)) continue;
            if (match[1] == "Username") {
                username = match[2];
            } else if (match[1] == "Destination") {
                destination = match[2];
            } else {
                if (options_.onCode) options_.onCode(username, destination, match[2]);
                username.clear();
                destination.clear();
            }
        }
    }
    ::close(fd);
    // Its output ends when it exits: say so at once rather than let sign-ins fail without a word.
    if (!stopping_ && started_) {
        std::cerr << "devstack: the user pool stopped unexpectedly; its output is in "
                  << logFile(options_.dataDir).string() << ". The stack stops: start it again." << std::endl;
        if (options_.onStopped) options_.onStopped();
    }
}

std::string UserPoolEmulator::recentOutput() const {
    std::ifstream in(logFile(options_.dataDir));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 4000) text = "…" + text.substr(text.size() - 4000);
    return text;
}

nlohmann::json UserPoolEmulator::call(const std::string& operation, const nlohmann::json& body) const {
    httplib::Client client("127.0.0.1", options_.port);
    client.set_read_timeout(20);
    httplib::Headers headers{{"X-Amz-Target", "AWSCognitoIdentityProviderService." + operation}};
    auto res = client.Post("/", headers, body.dump(), "application/x-amz-json-1.1");
    if (!res) throw std::runtime_error(operation + ": no answer from the user pool");
    auto answer = nlohmann::json::parse(res->body, nullptr, false);
    if (res->status != 200)
        throw std::runtime_error(operation + ": " + std::to_string(res->status) + " " + res->body);
    return answer.is_discarded() ? nlohmann::json::object() : answer;
}

std::optional<std::string> UserPoolEmulator::migrate(const nlohmann::json& account) const {
    const auto username = textOf(account, "newUsername");
    nlohmann::json attributes = nlohmann::json::array();
    attributes.push_back({{"Name", "given_name"}, {"Value", textOf(account, "firstName")}});
    attributes.push_back({{"Name", "family_name"}, {"Value", textOf(account, "lastName")}});
    attributes.push_back({{"Name", "email"}, {"Value", textOf(account, "email")}});
    attributes.push_back({{"Name", "phone_number"}, {"Value", "+1" + username}});
    try {
        call("AdminCreateUser", {{"UserPoolId", options_.poolId},
                                 {"Username", username},
                                 {"MessageAction", "SUPPRESS"},
                                 {"UserAttributes", attributes}});
    } catch (const std::runtime_error& e) {
        // Moved before (or signed up under the same number): its password is the person's own, and
        // a second migration does not replace it.
        if (std::string_view(e.what()).find("UsernameExistsException") != std::string_view::npos) return std::nullopt;
        throw;
    }
    const auto password = randomPassword();
    try {
        call("AdminSetUserPassword",
             {{"UserPoolId", options_.poolId}, {"Username", username}, {"Password", password}, {"Permanent", true}});
    } catch (...) {
        // A user without the password the answer would have given could never be moved again.
        try {
            call("AdminDeleteUser", {{"UserPoolId", options_.poolId}, {"Username", username}});
        } catch (const std::exception&) {
        }
        throw;
    }
    return password;
}

void UserPoolEmulator::deleteAllUsers() const {
    auto listed = call("ListUsers", {{"UserPoolId", options_.poolId}});
    if (!listed.contains("Users") || !listed["Users"].is_array()) return;
    for (const auto& user : listed["Users"]) {
        call("AdminDeleteUser", {{"UserPoolId", options_.poolId}, {"Username", textOf(user, "Username")}});
    }
}

}  // namespace devstack
