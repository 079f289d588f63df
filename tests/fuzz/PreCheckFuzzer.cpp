// The backend's answer to the registration pre-check.
#include "BackendAnswer.h"
#include "FuzzEnvironment.h"
#include "identity/RegisterPreCheckDelegate.h"
#include "identity/RegisterServiceImpl.h"

namespace {
class Receiver : public RegisterPreCheckDelegate {
  public:
    void handleRegistrationPreCheck() override {}
    void handleRegistrationPreCheckError() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzEnvironment::shared();
    // Static, so one receiver outlives every input and stays valid however the service holds it;
    // registering it again each time passes the same object. It is registered before the answer is
    // handled, so the outcome has somewhere to go.
    static auto receiver = std::make_shared<Receiver>();
    auto service = RegisterServiceImpl::sharedInstance();
    service->registerPreCheckDelegate(receiver);
    auto answer = fuzz::backendAnswer(data, size);
    service->handlePreCheckAnswer(answer.body, answer.response);
    return 0;
}
