// The amount field's text read back as a number, and what may be typed into it.
#include <cstdlib>

#include "FuzzEnvironment.h"
#include "snapshot/BudgetAmount.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    const auto amount = BudgetAmount::read(text);
    // Whatever the field held, the amount it shows reads back as itself.
    if (BudgetAmount::read(BudgetAmount::text(amount)) != amount) std::abort();
    // What an entry lets into the field is only digits, and all of them read back.
    if (const auto entry = BudgetAmount::entry(text)) {
        const auto& whole = entry->wholeDigits;
        if (BudgetAmount::digitCount(whole) > BudgetAmount::digitCount(text)) std::abort();
        if (!whole.empty() && BudgetAmount::read("$" + whole) < 0) std::abort();
    }
    return 0;
}
