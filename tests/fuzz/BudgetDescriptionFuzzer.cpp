// A question's description from the budget answer, imported as formatted text: the screen's own
// document around the backend's fragment, and the fragment as a whole document.
#include "FuzzEnvironment.h"
#include "platform/uikit/HTMLTextImport.h"
#include "snapshot/BudgetCheckupViewController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fragment(fuzz::text(data, size));
    BudgetCheckupViewController::htmlAttributed(fragment, 12);
    try {
        uikit::HTMLTextImport::attributedString(fragment);
    } catch (const uikit::HTMLTextImport::Error&) {
    }
    return 0;
}
