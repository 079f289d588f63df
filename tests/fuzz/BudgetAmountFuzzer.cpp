// The amount field's text read back as a number, and what may be typed into it.
#include <cstdlib>

#include "FuzzEnvironment.h"
#include "snapshot/BudgetAmount.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    const auto amount = BudgetAmount::read(text);
    // Whatever the field held, the amount it shows reads back as itself.
    if (BudgetAmount::read(BudgetAmount::text(amount)) != amount) std::abort();
    if (BudgetAmount::isTypeable(text) && BudgetAmount::digitCount(text) == 0 && !text.empty()) std::abort();
    return 0;
}
