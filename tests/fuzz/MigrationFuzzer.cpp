// The backend's answer to the migration of an old account: new credentials.
#include "BackendAnswer.h"
#include "FuzzEnvironment.h"
#include "shell/WelcomeServiceImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzEnvironment::shared();
    auto answer = fuzz::backendAnswer(data, size);
    auto service = WelcomeServiceImpl::sharedInstance();
    service->handleMigrationAnswer(answer.body, answer.response, std::nullopt);
    service->getNewUsernameAndPassword();
    return 0;
}
