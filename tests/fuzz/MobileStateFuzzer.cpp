// The backend's mobile state: decoded, cached as a keyed archive, read back for the next question.
#include "BackendAnswer.h"
#include "FuzzEnvironment.h"
#include "shell/MobileStateServiceImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzEnvironment::shared();
    auto answer = fuzz::backendAnswer(data, size);
    auto service = MobileStateServiceImpl::sharedInstance();
    service->handleAnswer(answer.body, answer.response, std::nullopt);
    service->getNavigationController();
    service->getNextQuestion(0);
    return 0;
}
