// The backend's terms text, handed to the screen that shows it.
#include "BackendAnswer.h"
#include "FuzzEnvironment.h"
#include "identity/TermsDelegate.h"
#include "identity/TermsServiceImpl.h"

namespace {
class Receiver : public TermsDelegate {
  public:
    // Adds up over all inputs, since the one receiver is static; the sum is unsigned, so an
    // overflow would wrap rather than be undefined.
    void handleTermsResponse(const std::string& text) override { length += text.size(); }
    std::size_t length = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzEnvironment::shared();
    static auto receiver = std::make_shared<Receiver>();
    auto service = TermsServiceImpl::sharedInstance();
    // Comes before handleAnswer(), so that a text taken from the answer finds its receiver.
    service->registerDelegate(receiver);
    auto answer = fuzz::backendAnswer(data, size);
    service->handleAnswer(answer.body, answer.response);
    return 0;
}
