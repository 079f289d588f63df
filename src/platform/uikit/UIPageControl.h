#pragma once

#include <memory>

#include "platform/uikit/UIControl.h"

namespace uikit {

// The row of dots under paged content. The current page always lies inside the page count.
class UIPageControl : public UIControl {
  public:
    explicit UIPageControl(CGRect frame = {}) : UIControl(frame) {}
    static std::shared_ptr<UIPageControl> make(CGRect frame = {}) {
        return std::make_shared<UIPageControl>(frame);
    }

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides);
    // The dots only show where the paged content stands; the content beside them takes the keys.
    bool canBecomeFocused() const override { return false; }

  private:
    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
};

}  // namespace uikit
