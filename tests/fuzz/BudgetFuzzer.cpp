// The backend's Financial Snapshot, decoded and encoded again.
#include "FuzzEnvironment.h"
#include "core/Budget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto budget = Budget::decode(fuzz::bytes(data, size), &error);
    if (!budget) return 0;
    budget->encode();
    return 0;
}
