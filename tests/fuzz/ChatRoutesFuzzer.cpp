// The local stack's chat routes as a client reaches them: raw request bytes through the library's
// reading into the chat service, the messenger's routes and the developer's chat commands alike.
// In the input, "Authorization: good:<user>" is a token accepted for <user> (the token check has
// targets of its own), and "X-Devstack-Key: command-key" opens the commands. Held polls answer at
// once, so that an input never waits.
#include <memory>
#include <string>

#include "ChatService.h"
#include "FuzzEnvironment.h"
#include "FuzzServer.h"

namespace {

struct Stack {
    std::unique_ptr<devstack::ChatService> chat;
    fuzz::FuzzServer server;

    Stack() {
        devstack::ChatService::Options options;
        options.verifyToken = [](const std::string& token) -> devstack::TokenVerifier::Result {
            if (token.rfind("good:", 0) != 0) return {std::nullopt, "not a token"};
            return {nlohmann::json{{"cognito:username", token.substr(5)}}, {}};
        };
        options.appId = "app-1";
        options.commandKey = "command-key";
        chat = std::make_unique<devstack::ChatService>(fuzz::FuzzEnvironment::shared().folder() / "chat.json",
                                                       options);
        chat->stop();
        chat->install(server);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Stack* stack = new Stack();
    // Each input starts from the same conversations: what one kept does not slow the next.
    stack->chat->reset();
    devstack::MemoryStream stream{std::string(fuzz::text(data, size))};
    stack->server.serve(stream);
    return 0;
}
