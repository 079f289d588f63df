#pragma once

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

// The parts the survey scenes are built from in code: the question text at the top, option buttons
// in a column below it, and the button that confirms the answer at the bottom.
class QuestionLayout {
  public:
    static constexpr double kMargin = 24;
    static constexpr double kWidth = 327;
    static constexpr double kOptionTop = 200;
    static constexpr double kOptionHeight = 44;
    static constexpr double kOptionGap = 8;
    static constexpr uikit::CGRect kConfirmFrame{24, 580, 327, 48};

    // A wrapping label with `text` under the top bar, added to `parent`.
    static std::shared_ptr<uikit::UILabel> addQuestionLabel(uikit::UIView& parent, std::string text);
    // The frame of option row `index` (0 first) of the column.
    static uikit::CGRect optionFrame(int index);
    // Shows `image` on an option and tells a screen reader whether the option is the chosen one,
    // which only the picture shows.
    static void showOption(uikit::UIButton& option, std::string image, bool chosen);
    // A custom button with `title`, `tag` and `image` for the normal state in option row `index`,
    // one choice of the several the column offers.
    static std::shared_ptr<uikit::UIButton> addOptionButton(uikit::UIView& parent, int index, std::string title,
                                                            int tag, std::string image);
};
