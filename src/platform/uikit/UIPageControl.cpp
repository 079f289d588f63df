/*
 * Clamps the page count and the current page as they are set and calls didChange only when a
 * stored value differs.
 */
#include "platform/uikit/UIPageControl.h"

#include <algorithm>

namespace uikit {

void UIPageControl::setNumberOfPages(int pages) {
    pages = std::max(0, pages);
    if (pages_ != pages) {
        pages_ = pages;
        didChange("numberOfPages");
    }
    // Clamps again under the new count: page 4 of 5 becomes page 2 when the count drops to 3.
    setCurrentPage(current_);
}

void UIPageControl::setCurrentPage(int page) {
    page = std::clamp(page, 0, std::max(0, pages_ - 1));
    if (current_ == page) return;
    current_ = page;
    didChange("currentPage");
}

void UIPageControl::setHidesForSinglePage(bool hides) {
    if (hidesForSinglePage_ == hides) return;
    hidesForSinglePage_ = hides;
    didChange("hidesForSinglePage");
}

}  // namespace uikit
