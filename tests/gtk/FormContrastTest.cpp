// The texts a person must read on a form stand out from its white background at 4.5:1, the least
// for small text: the field captions and the error messages under the fields, as every form screen
// lays them out.
#include <gtest/gtest.h>

#include <memory>

#include "gtk/FocusRing.h"
#include "platform/uikit/UIView.h"
#include "signin/FormLayout.h"

namespace {

using gtkpresenter::FocusRing;

TEST(FormContrastTest, CaptionsAndErrorMessagesReadOnTheWhiteForm) {
    auto form = uikit::UIView::make({0, 0, 375, 667});
    struct Text {
        const char* name;
        std::shared_ptr<uikit::UILabel> label;
    };
    const Text texts[] = {
        {"a caption", FormLayout::addCaption(*form, {20, 80, 335, 20}, "Email")},
        {"an error message", FormLayout::addErrorLabel(*form, {20, 150, 335, 42}, FormLayout::Lines::wrapping)},
    };
    const double white[3] = {1, 1, 1};
    for (const auto& t : texts) {
        const auto c = t.label->textColor();
        const double colour[3] = {c.red(), c.green(), c.blue()};
        EXPECT_GE(FocusRing::contrast(colour, white), 4.5) << t.name;
    }
}

}  // namespace
