// Identity tokens: the claims and the expiry read from them.
#include "FuzzEnvironment.h"
#include "platform/userpool/SessionToken.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto token = fuzz::text(data, size);
    std::string failure;
    userpool::SessionToken::claims(token, &failure);
    userpool::SessionToken::expiration(token);
    return 0;
}
