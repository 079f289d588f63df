#pragma once

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextFieldDelegate.h"
#include "platform/uikit/UIView.h"

// The parts of a form row the sign-in and registration screens build in code: the caption above a
// field, the field with its border, and the error line below it (shown through FieldError). The
// field's border is grey at rest and blue while it is edited.
class FormLayout {
  public:
    static constexpr uikit::UIColor kIdleBorderColor{0.867, 0.867, 0.867, 1.0};
    static constexpr uikit::UIColor kEditingBorderColor{0.2, 0.604, 0.839, 1.0};

    // How many lines an error line may take: one, or as many as its message needs.
    enum class Lines { one, wrapping };

    // A caption in the normal caption colour, added to `parent`.
    static std::shared_ptr<uikit::UILabel> addCaption(uikit::UIView& parent, uikit::CGRect frame,
                                                      std::string text);

    // An empty, hidden error line in the error colour, added to `parent`.
    static std::shared_ptr<uikit::UILabel> addErrorLabel(uikit::UIView& parent, uikit::CGRect frame,
                                                         Lines lines = Lines::one);

    // A text field with a one-point border reporting to `delegate`, added to `parent`, named for a
    // screen reader by the caption above it. The border takes its colour once the view has loaded
    // (prepareField).
    static std::shared_ptr<uikit::UITextField> addField(
        uikit::UIView& parent, uikit::CGRect frame,
        const std::shared_ptr<uikit::UITextFieldDelegate>& delegate, std::string caption);

    // For viewDidLoad: no autocorrection on the field, and the border at rest.
    static void prepareField(uikit::UITextField& field);

    // For the delegate's editing callbacks: the border shows whether the field is being edited.
    static void showEditing(uikit::UITextField& field);
    static void showIdle(uikit::UITextField& field);
};
