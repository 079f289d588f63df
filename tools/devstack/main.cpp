// The local development stack: the user pool, the backend and the mobile web application that the
// dev build of the application talks to, on loopback, with a few commands for a developer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Backend.h"
#include "RequestSignature.h"
#include "ChatService.h"
#include "StackServer.h"
#include "JsonText.h"
#include "StackState.h"
#include "TokenVerifier.h"
#include "UserPoolEmulator.h"
#include "core/Config.h"
#include "platform/foundation/ConsoleText.h"

// Runs either the long-lived stack (`serve`) or a short command that talks to it. `serve` locks
// the data directory, leaves a fresh key in it, listens with the backend and chat routes, then
// starts the user pool and publishes a token verifier, which marks the stack as ready. After that
// the main thread waits for a stop signal while server threads answer through callbacks that
// borrow `serve`'s locals. The commands for check-ins, chats and a reset under a running stack
// read the key from the same directory and post JSON with it, so they need the same data directory
// and backend port. `push` bypasses the stack and runs the application itself.
extern char** environ;

namespace {

using namespace devstack;
// What the people and the app sent (names, chat texts, sign-up fields) is shown with control
// characters escaped: a message cannot drive the terminal that reads it.
using foundation::consoleText;

// Printed to stderr with exit status 2 when a command is unknown or has the wrong number of words;
// failures at run time exit with 1 instead.
constexpr const char* kUsage = R"(usage: devstack <command> [options]

commands:
  serve   [--data-dir DIR] [--code CODE]   start the user pool, backend and web app; Ctrl-C stops
  push    CODE [--app PROGRAM]             send a push with this code to the running application
                                           (refresh-cards, show-referral-screen, show-survey-checkin)
  checkin PHONE [--data-dir DIR]           put the person (ten-digit user name) on the monthly check-in
  reset   [--data-dir DIR]                 forget every person who signed up and every answer
                                           (also with no stack running, e.g. a damaged state file)
  chat list                                the conversations with their last message, newest first
  chat show USER                           a person's conversation (USER: the ten-digit user name)
  chat reply USER TEXT                     answer the person as their Financial Assistant

options:
  --data-dir DIR   the stack's state (default: $XDG_DATA_HOME/quillmoret-devstack)
  --code CODE      every code the pool texts is CODE (default: a random six-digit code, printed)
  --app PROGRAM    the application (default: the build's quillmoret, or $QUILLMORET_APP)
  --backend-port N, --pool-port N
                   other loopback ports than the dev settings' (for tests of the stack alone;
                   the application only talks to the settings' ports)
)";

struct Endpoint {
    std::string host;
    int port = 0;
};

// "http://127.0.0.1:8480/v1/" -> 127.0.0.1, 8480
Endpoint endpointOf(const std::string& url) {
    auto start = url.find("://");
    auto hostStart = start == std::string::npos ? 0 : start + 3;
    auto slash = url.find('/', hostStart);
    auto authority = url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    auto colon = authority.rfind(':');
    if (colon == std::string::npos) return {authority, 80};
    return {authority.substr(0, colon), std::atoi(authority.c_str() + colon + 1)};
}

std::filesystem::path defaultDataDir() {
    // An empty XDG_DATA_HOME counts as unset. Without HOME as well, the path becomes relative to
    // the current directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "quillmoret-devstack";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".local" / "share" / "quillmoret-devstack";
}

// Gives 40 hexadecimal digits of 4 bits each, 160 bits in all. `serve` draws two independent ones:
// the commands' key and the secret for the pool's trigger calls.
std::string randomKey() {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string key;
    for (int i = 0; i < 40; ++i) key.push_back("0123456789abcdef"[digit(device)]);
    return key;
}

// The meeting point of `serve`, which writes and removes this file, and `ask`, which reads it.
std::filesystem::path keyFile(const std::filesystem::path& dataDir) {
    return dataDir / "command-key";
}

// Held by the stack that serves a data directory, for as long as it runs: the kernel lets go
// however the stack ends. The descriptor, or -1 when another stack holds it.
int lockDataDir(const std::filesystem::path& dataDir) {
    const auto path = dataDir / "serving.lock";
    // A symbolic link under this name makes the open fail. Close-on-exec matters for the lock:
    // flock belongs to the open file, so a program started by the stack that inherited the
    // descriptor could keep the directory locked after the stack is gone.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    // LOCK_NB makes a held lock fail at once instead of waiting, which lets `serve` refuse and
    // `reset` turn to the running stack.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Arguments {
    // The command's own name comes first here, because `main` parses from argv[1]; `push CODE`
    // therefore has two entries.
    std::vector<std::string> positional;
    std::filesystem::path dataDir = defaultDataDir();
    std::optional<std::string> code;
    std::optional<std::string> app;
    std::optional<int> backendPort;  // instead of the dev settings' ports (the stack's own tests)
    std::optional<int> poolPort;
};

// Options and positional words may be mixed in any order after the command. A repeated option
// keeps its last value, and a bad one throws for `main` to report.
Arguments parse(int argc, char** argv, int from) {
    Arguments args;
    for (int i = from; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves `i` past the value it returns, so the loop does not read that value as a word of
        // its own. Whatever follows is taken, even when it begins with two dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--data-dir") args.dataDir = value();
        else if (arg == "--code") args.code = value();
        else if (arg == "--app") args.app = value();
        else if (arg == "--backend-port") args.backendPort = std::stoi(value());
        else if (arg == "--pool-port") args.poolPort = std::stoi(value());
        else if (arg.rfind("--", 0) == 0) throw std::runtime_error("unknown option " + arg);
        else args.positional.push_back(arg);
    }
    return args;
}

// Used by the server and by the commands' client alike: a stack started with --backend-port is
// found by a command only when the command is given the same port.
Endpoint backendEndpoint(const Arguments& args) {
    auto endpoint = endpointOf(Config::AWSAPIURL());
    if (args.backendPort) endpoint.port = *args.backendPort;
    return endpoint;
}

int serve(const Arguments& args) {
    const auto backend = backendEndpoint(args);
    auto pool = endpointOf(QUILLMORET_COGNITO_ENDPOINT);
    if (args.poolPort) pool.port = *args.poolPort;
    // The stack answers for anyone who can reach it: it must never listen beyond this machine.
    for (const auto& endpoint : {backend, pool}) {
        if (endpoint.host.rfind("127.", 0) != 0) {
            std::cerr << "devstack: the dev settings point at " << endpoint.host << ", not at loopback\n";
            return 1;
        }
    }
    // Asked before anything is written, so a busy port leaves the data directory untouched. The
    // bind further down still has its own check, since the port can be taken in the meantime.
    if (auto problem = portProblem(backend.port)) {
        std::cerr << "devstack: the backend cannot start: " << *problem << "\n";
        return 1;
    }
    // The chmod also narrows a directory that existed before, which create_directories leaves as
    // it was. Both must come before the lock, whose file lives inside.
    std::filesystem::create_directories(args.dataDir);
    ::chmod(args.dataDir.c_str(), 0700);
    // Kept open on purpose and released by the end of the process. A second stack returns here,
    // before it could overwrite or remove the first one's command key.
    const int lock = lockDataDir(args.dataDir);
    if (lock < 0) {
        std::cerr << "devstack: another stack serves " << args.dataDir.string() << "\n";
        return 1;
    }
    // A client that hangs up early must not end the stack.
    ::signal(SIGPIPE, SIG_IGN);

    // Signals are taken by sigwait below; every thread started from here on has them blocked.
    sigset_t stopSignals;
    // Threads inherit the mask of the thread that creates them, so the blocking has to precede the
    // first one; otherwise a signal could be delivered to a thread that does not block it and end
    // the process without the orderly stop. A Ctrl-C during start-up stays pending until sigwait
    // takes it.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<std::string> questionIds = {Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(),
                                            Config::SURVEY_Q4(), Config::SURVEY_Q5(), Config::SURVEY_Q6()};
    StackState state(args.dataDir / "state.json", {questionIds, {Config::SURVEY_Q6()}});
    const auto commandKey = randomKey();

    // Guards `verifier`, which doubles as the ready flag. `emulator` is assigned before `verifier`
    // is published under this mutex, so whoever sees a verifier under the lock also sees a started
    // emulator.
    std::mutex verifierMutex;
    std::shared_ptr<TokenVerifier> verifier;
    std::unique_ptr<UserPoolEmulator> emulator;

    Backend::Options options;
    options.verifyToken = [&](const std::string& token) -> TokenVerifier::Result {
        std::shared_ptr<TokenVerifier> current;
        {
            // Only the pointer is copied under the lock. The token is checked outside it, so
            // requests do not queue behind one another, and the copy keeps the verifier alive
            // meanwhile.
            std::lock_guard lock(verifierMutex);
            current = verifier;
        }
        if (!current) return {std::nullopt, "the user pool is not ready"};
        return current->verify(token);
    };
    // The pool once it answers (its keys are then set): the backend listens before the pool starts,
    // and a migration or reset in between must not reach a half-made emulator.
    auto readyPool = [&]() -> const UserPoolEmulator& {
        // The reference outlives the lock, which holds because `emulator` is not replaced once the
        // verifier is set and is destroyed after the server thread has been joined.
        std::lock_guard lock(verifierMutex);
        if (!verifier) throw std::runtime_error("the user pool is not ready");
        return *emulator;
    };
    options.migrateAccount = [&](const nlohmann::json& account) {
        // The pool goes first: when it already has the user, or throws, the state is not changed.
        // The caller gets the new password, or nothing.
        auto password = readyPool().migrate(account);
        if (password) state.adoptLegacyAccount(account);
        return password;
    };
    options.commandKey = commandKey;
    // Shares the token check and the command key with the backend. It is built before `clearPool`
    // is set because that callback resets it.
    ChatService chat(args.dataDir / "chat.json", {options.verifyToken, Config::IntercomAPPID(), commandKey});
    // The commands' key exists exactly while this stack serves: however serve() ends, it goes.
    writeFileAtomically(keyFile(args.dataDir), commandKey);
    struct KeyRemoval {
        std::filesystem::path file;
        // Runs on each return and on an exception that unwinds `serve`, including a failed bind or
        // pool start. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        ~KeyRemoval() {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    } keyRemoval{keyFile(args.dataDir)};
    // The reset forgets the people, and their conversations with them.
    options.clearPool = [&] {
        // If the pool is not ready this throws, and the conversations stay as they were.
        readyPool().deleteAllUsers();
        chat.reset();
    };
    // The user pool's trigger calls are signed with a secret made for this run.
    const RequestSignature triggerSignature{"devstack", randomKey()};
    options.triggerCaller = [&triggerSignature](const httplib::Request& req) {
        return triggerSignature.verify(req, std::chrono::system_clock::now());
    };
    // The pool stopped on its own: /health says so until the stack, told at once, stops.
    std::atomic<bool> poolLost{false};
    options.unavailable = [&]() -> std::optional<std::string> {
        // Tested before the verifier, which stays set after the pool is lost and would otherwise
        // report the stack as available.
        if (poolLost) return "the user pool stopped";
        std::lock_guard lock(verifierMutex);
        if (!verifier) return "the user pool is starting";
        return std::nullopt;
    };
    Backend routes(state, options);

    // Both sets of routes are installed before the server begins to serve, so an early request
    // does not meet a half-filled table.
    StackServer server;
    routes.install(server);
    chat.install(server);
    // Binding is separate from serving so that a failure is reported here, with errno intact,
    // while there is no server thread to join.
    if (server.bind(backend.host, backend.port) < 0) {
        std::cerr << "devstack: cannot listen on " << backend.host << ":" << backend.port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    // Serves from a thread of its own before the pool starts, because the pool's triggers are
    // pointed at this server. Until the verifier is set, token checks answer that the pool is not
    // ready.
    std::thread serverThread([&] { server.serve(); });

    UserPoolEmulator::Options poolOptions;
    poolOptions.executable = DEVSTACK_COGNITO_LOCAL;
    // A non-empty environment variable replaces the path fixed at build time.
    if (const char* path = std::getenv("QUILLMORET_COGNITO_LOCAL"); path && *path) poolOptions.executable = path;
    poolOptions.dataDir = args.dataDir;
    poolOptions.port = pool.port;
    poolOptions.poolId = Config::CognitoIdentityUserPoolId();
    poolOptions.clientId = Config::CognitoIdentityUserPoolAppClientId();
    poolOptions.lambdaEndpoint = "http://" + backend.host + ":" + std::to_string(backend.port);
    poolOptions.lambdaCredentials = triggerSignature;
    poolOptions.fixedCode = args.code;
    poolOptions.onCode = [](const std::string& username, const std::string& destination, const std::string& code) {
        // A leading plus sign marks a phone number: "+15550100" is reported as texted, an e-mail
        // address takes the other branch and names the user. With no user name there is nobody to
        // name, so the first form is used too. std::endl flushes, so a code shows at once even
        // through a pipe.
        if (destination.rfind('+', 0) == 0 || username.empty()) {
            std::cout << "devstack: code " << consoleText(code) << " texted to "
                      << (destination.empty() ? "?" : consoleText(destination)) << std::endl;
        } else {
            // A sign-in code: the service would text it to the person's phone; the emulator mails it.
            std::cout << "devstack: code " << consoleText(code) << " for " << consoleText(username)
                      << " (the emulator sends it to " << consoleText(destination) << ")" << std::endl;
        }
    };
    poolOptions.onStopped = [&poolLost] {
        // Set before the signal is sent, so that the main thread finds it true when it picks the
        // exit status. The signal is blocked in the stack's threads and waits for sigwait, even if
        // the pool dies before the main thread gets there.
        poolLost = true;
        ::kill(::getpid(), SIGTERM);  // taken by the sigwait below, like a stop from outside
    };
    emulator = std::make_unique<UserPoolEmulator>(poolOptions);
    try {
        // Called on the main thread because the emulator's death signal is tied to the thread that
        // starts it, and this one stays until the stack ends.
        emulator->start();
    } catch (const std::exception& e) {
        std::cerr << "devstack: " << e.what() << "\n";
        // The same order as the normal stop: chat lets go of its held requests, the server ends,
        // then the thread is joined. Returning with the thread still joinable would terminate the
        // process.
        chat.stop();
        server.stop();
        serverThread.join();
        return 1;
    }
    {
        // From here on sign-in tokens are checked and migrations and resets reach the pool. It has
        // to follow a successful start, which is what fills in the keys.
        std::lock_guard lock(verifierMutex);
        verifier = std::make_shared<TokenVerifier>(emulator->keys(), emulator->issuer(),
                                                   Config::CognitoIdentityUserPoolAppClientId());
    }

    // Printed after the verifier is published, with "ready" last and flushed, so a script that
    // waits for that line finds a stack that accepts tokens.
    const auto base = "http://" + backend.host + ":" + std::to_string(backend.port);
    std::cout << "devstack: backend      " << base << "/v1/\n"
              << "devstack: web app      " << base << "/mobile/\n"
              << "devstack: chat         " << base << "/chat/\n"
              << "devstack: user pool    " << emulator->issuer() << "\n"
              << "devstack: data         " << args.dataDir.string() << "\n"
              << "devstack: ready" << std::endl;

    int signal = 0;
    // Holds the main thread until one of the three signals arrives; one already pending returns at
    // once. Which signal it was makes no difference.
    sigwait(&stopSignals, &signal);
    std::cout << "devstack: stopping" << std::endl;
    // The pool stops while the backend still listens, so a trigger call under way can still be
    // answered.
    emulator->stop();
    chat.stop();  // held polls answer, so that the server's workers can end
    server.stop();
    serverThread.join();
    // A lost pool arrives here by the same SIGTERM as an ordinary stop; the flag tells them apart
    // and makes the exit status 1.
    return poolLost ? 1 : 0;
}

// Sends a command to the running stack: its answer, or nothing (the reason already printed).
std::optional<nlohmann::json> ask(const Arguments& args, const std::string& path, const nlohmann::json& body) {
    // A missing file and an empty one both read as an empty key, which is taken to mean that no
    // stack runs.
    std::ifstream in(keyFile(args.dataDir));
    std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (key.empty()) {
        std::cerr << "devstack: no running stack with data in " << args.dataDir << " (start it with `devstack serve`)\n";
        return std::nullopt;
    }
    const auto backend = backendEndpoint(args);
    httplib::Client client(backend.host, backend.port);
    auto res = client.Post(path.c_str(), httplib::Headers{{"X-Devstack-Key", key}}, body.dump(), "application/json");
    // Empty when no HTTP answer came at all; an answer with an error status is handled next, with
    // its body escaped for the terminal.
    if (!res) {
        std::cerr << "devstack: the stack does not answer on " << backend.host << ":" << backend.port << "\n";
        return std::nullopt;
    }
    if (res->status != 200) {
        std::cerr << "devstack: " << res->status << " " << consoleText(res->body) << "\n";
        return std::nullopt;
    }
    // With exceptions off, a malformed body becomes a discarded value instead of throwing here.
    // `command` ignores the body, while the chat commands read fields from it, which throws on
    // anything but an object and ends in `main`'s error line.
    return nlohmann::json::parse(res->body, nullptr, false);
}

// For commands whose answer carries nothing to show: a status of 200 is success.
int command(const Arguments& args, const std::string& path, const nlohmann::json& body) {
    if (!ask(args, path, body)) return 1;
    std::cout << "devstack: done\n";
    return 0;
}

// The running stack forgets everything through its command; with none running, the files are
// reset here: the state starts afresh (the old file set aside) and the pool folder goes, to be made
// anew, empty, at the next start.
int reset(const Arguments& args) {
    // Checked before locking, because the lock file cannot be created in a directory that does not
    // exist.
    if (!std::filesystem::is_directory(args.dataDir)) {
        std::cout << "devstack: nothing to reset in " << args.dataDir.string() << "\n";
        return 0;
    }
    const int lock = lockDataDir(args.dataDir);
    // A held lock means a stack is running with these files in use, so it is asked to forget by
    // itself. When the lock is obtained instead, it is kept until the files are moved, so that no
    // stack starts on a half-reset directory.
    if (lock < 0) return command(args, "/devstack/reset", nlohmann::json::object());
    StackState::startAfresh(args.dataDir / "state.json");
    setAside(args.dataDir / "pool");
    setAside(args.dataDir / "chat.json");
    setAside(args.dataDir / "chat");
    ::close(lock);
    std::cout << "devstack: done (no stack was running; the old files are kept beside the new as "
                 "state.json.before-reset, state.before-reset, chat.before-reset and pool.before-reset)\n";
    return 0;
}

// "2024-05-01 14:05" in local time, from seconds since the epoch.
std::string localTime(const nlohmann::json& seconds) {
    // Fractions of a second are cut off. Anything but a number counts as 0 and shows the epoch,
    // 1970-01-01 00:00 in UTC.
    const auto time = static_cast<std::time_t>(seconds.is_number() ? seconds.get<double>() : 0);
    std::tm parts{};
    localtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

// `person` must already be escaped, as `chatCommand` does; only the text is escaped here. A sender
// other than "assistant" is shown as the person, so a reply reads "[2024-05-01 14:05] Financial
// Assistant: Hello".
std::string lineOf(const nlohmann::json& message, const std::string& person) {
    const bool assistant = textOf(message, "from") == "assistant";
    return "[" + localTime(message.value("time", nlohmann::json())) + "] " +
           (assistant ? std::string("Financial Assistant") : person) + ": " + consoleText(textOf(message, "text"));
}

int chatCommand(const Arguments& args) {
    const auto& words = args.positional;
    const std::string what = words.size() > 1 ? words[1] : "";
    // The counts include "chat" itself: 2 words for list, 3 for show, 4 for reply. A reply has to
    // be quoted as one argument, since "chat reply USER two words" makes 5 and falls through to
    // the usage text.
    if (what == "list" && words.size() == 2) {
        auto answer = ask(args, "/devstack/chat/list", nlohmann::json::object());
        if (!answer) return 1;
        const auto conversations = answer->value("conversations", nlohmann::json::array());
        if (conversations.empty()) std::cout << "devstack: no conversations yet\n";
        for (const auto& entry : conversations) {
            const auto user = consoleText(textOf(entry, "user"));
            const auto name = consoleText(textOf(entry, "name"));
            std::cout << user << (name.empty() ? "" : "  " + name) << "  (" << entry.value("messages", 0)
                      << " messages)";
            // A conversation without a last message ends after its count. People with no recorded
            // name appear under their user name.
            if (entry["last"].is_object()) std::cout << "  " << lineOf(entry["last"], name.empty() ? user : name);
            std::cout << "\n";
        }
        return 0;
    }
    if (what == "show" && words.size() == 3) {
        auto answer = ask(args, "/devstack/chat/show", {{"user", words[2]}});
        if (!answer) return 1;
        // Missing attributes fall back to an empty object and so to an empty name, which leaves
        // the user name as the label.
        const auto name = consoleText(textOf(answer->value("attributes", nlohmann::json::object()), "name"));
        const auto user = consoleText(words[2]);
        std::cout << "Conversation with " << user << (name.empty() ? "" : " (" + name + ")") << "\n";
        for (const auto& message : answer->value("messages", nlohmann::json::array()))
            std::cout << lineOf(message, name.empty() ? user : name) << "\n";
        return 0;
    }
    if (what == "reply" && words.size() == 4) return command(args, "/devstack/chat/reply", {{"user", words[2]}, {"text", words[3]}});
    std::cerr << kUsage;
    return 2;
}

int push(const Arguments& args) {
    if (args.positional.size() != 2) {
        std::cerr << kUsage;
        return 2;
    }
    // Each later source overrides the one before: the build's path, then the environment variable,
    // then --app.
    std::string program = DEVSTACK_APP;
    if (const char* app = std::getenv("QUILLMORET_APP"); app && *app) program = app;
    if (args.app) program = *args.app;
    // The payload is built as JSON and handed over as one argument: no shell sees it.
    const auto payload = nlohmann::json{{"code", args.positional[1]}}.dump();
    // For refresh-cards the payload is {"code":"refresh-cards"}. The pointers refer to `program`
    // and `payload`, which must stay alive and unchanged until the spawn returns; the list ends
    // with a null pointer, as exec requires.
    std::vector<char*> argv{program.data(), const_cast<char*>("--push"), const_cast<char*>(payload.c_str()), nullptr};
    pid_t pid = -1;
    // The spawn returns its error number directly instead of setting errno. A program name without
    // a slash is looked up in PATH.
    if (int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
        std::cerr << "devstack: cannot run " << program << ": " << std::strerror(rc) << "\n";
        return 1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Passes on the application's own exit status; one ended by a signal counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    // The command must be the first argument: an option placed before it would be taken as the
    // command's name.
    const std::string name = argv[1];
    // Covers the parsing as well as the commands, so a bad option, a number that does not parse or
    // a failed start becomes one line on stderr and status 1.
    try {
        auto args = parse(argc, argv, 1);
        if (name == "serve") return serve(args);
        if (name == "push") return push(args);
        if (name == "checkin") {
            if (args.positional.size() != 2) throw std::runtime_error("checkin needs the person's ten-digit user name");
            return command(args, "/devstack/checkin", {{"username", args.positional[1]}});
        }
        if (name == "reset") return reset(args);
        if (name == "chat") return chatCommand(args);
        if (name == "-h" || name == "--help" || name == "help") {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "devstack: " << e.what() << "\n";
        return 1;
    }
}
