// The user pool's answers, read by the real client: the first byte picks the operation and the
// status, the rest is the body. A sign-in answer that is taken is stored and read back.
#include <memory>

#include "FuzzEnvironment.h"
#include "platform/userpool/SessionStore.h"
#include "platform/userpool/User.h"
#include "platform/userpool/UserPool.h"

namespace {

// Answers every request at once, on the caller's thread, with the fuzz input.
class InputTransport : public userpool::Transport {
  public:
    void send(Request, Completion completion) override { completion(response, std::nullopt); }
    Response response;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    static auto transport = std::make_shared<InputTransport>();
    static auto pool = [&] {
        userpool::ServiceConfiguration configuration("eu-west-1", userpool::LogLevel::None);
        configuration.setEndpoint("https://pool.example.test/");
        configuration.setTransport(transport);
        auto store = std::make_shared<userpool::SessionStore>(environment.folder() / "sessions.json");
        return std::make_shared<userpool::UserPool>(configuration,
                                                    userpool::PoolConfiguration{"client", "pool"}, store);
    }();
    if (size == 0) return 0;
    transport->response.statusCode = (data[0] & 0x80) ? 400 : 200;
    transport->response.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] & 0x3) {
        case 0:
            pool->signUp("5551230001", "Pw-1", std::nullopt, std::nullopt).waitFor(1.0);
            break;
        case 1:
            pool->getUser("5551230001")->forgotPassword().waitFor(1.0);
            break;
        default: {
            auto session = pool->getUser("5551230001")->getSession("5551230001", "Pw-1", std::nullopt);
            session.waitFor(1.0);
            if (session.result()) pool->getUser("5551230001")->getSession().waitFor(1.0);
            break;
        }
    }
    return 0;
}
