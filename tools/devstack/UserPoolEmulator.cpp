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

nlohmann::json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return nullptr;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nlohmann::json::parse(text, nullptr, false);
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

// The emulator writes its files in place, so a kill in the middle of a write can leave one cut
// short, and the emulator then fails at start. A damaged file is set aside and the last good copy
// (kept at every start, keepGoodCopies) takes its place; without one the file starts afresh.
void UserPoolEmulator::recoverDamagedFiles(const std::filesystem::path& db) {
    const auto good = db.parent_path() / "last-good";
    std::filesystem::create_directories(good);
    for (const auto& entry : std::filesystem::directory_iterator(db)) {
        if (entry.path().extension() != ".json") continue;
        const auto copy = good / entry.path().filename();
        if (!readJson(entry.path()).is_discarded()) continue;
        auto aside = entry.path();
        aside += ".damaged";
        std::filesystem::rename(entry.path(), aside);
        if (std::filesystem::exists(copy)) {
            std::filesystem::copy_file(copy, entry.path(), std::filesystem::copy_options::overwrite_existing);
            std::cerr << "devstack: the user pool's " << entry.path().filename().string()
                      << " was damaged (kept as " << aside.filename().string() << "); restored the last good copy\n";
        } else {
            std::cerr << "devstack: the user pool's " << entry.path().filename().string()
                      << " was damaged (kept as " << aside.filename().string() << "); starting it afresh\n";
        }
    }
}

void UserPoolEmulator::keepGoodCopies(const std::filesystem::path& db) {
    const auto good = db.parent_path() / "last-good";
    for (const auto& entry : std::filesystem::directory_iterator(db)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!nlohmann::json::parse(text, nullptr, false).is_discarded())
            writeFileAtomically(good / entry.path().filename(), text);
    }
}

void UserPoolEmulator::seed(const Options& options) {
    const auto folder = poolFolder(options.dataDir) / ".cognito";
    std::filesystem::create_directories(folder / "db");
    recoverDamagedFiles(folder / "db");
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

    const auto poolFile = folder / "db" / (options.poolId + ".json");
    if (!std::filesystem::exists(poolFile)) {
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

    const auto clientsFile = folder / "db" / "clients.json";
    auto clients = readJson(clientsFile);
    if (!clients.is_object() || !clients.contains("Clients") || !clients["Clients"].is_object())
        clients = {{"Clients", nlohmann::json::object()}};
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
    keepGoodCopies(folder / "db");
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
    if (!stopping_ && started_)
        std::cerr << "devstack: the user pool stopped unexpectedly; its output is in "
                  << logFile(options_.dataDir).string() << ". Stop the stack and start it again." << std::endl;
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

std::string UserPoolEmulator::migrate(const nlohmann::json& account) const {
    const auto username = textOf(account, "newUsername");
    try {
        call("AdminGetUser", {{"UserPoolId", options_.poolId}, {"Username", username}});
    } catch (const std::exception&) {
        nlohmann::json attributes = nlohmann::json::array();
        attributes.push_back({{"Name", "given_name"}, {"Value", textOf(account, "firstName")}});
        attributes.push_back({{"Name", "family_name"}, {"Value", textOf(account, "lastName")}});
        attributes.push_back({{"Name", "email"}, {"Value", textOf(account, "email")}});
        attributes.push_back({{"Name", "phone_number"}, {"Value", "+1" + username}});
        call("AdminCreateUser", {{"UserPoolId", options_.poolId},
                                 {"Username", username},
                                 {"MessageAction", "SUPPRESS"},
                                 {"UserAttributes", attributes}});
    }
    const auto password = randomPassword();
    call("AdminSetUserPassword",
         {{"UserPoolId", options_.poolId}, {"Username", username}, {"Password", password}, {"Permanent", true}});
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
