/*
 * Builds the caption, field and error line of a form row and switches the field's border colour.
 * The add functions create a view from the given frame, attach it to the parent and return it, so
 * a caller may keep just a weak pointer. A field gets its border width at creation and its colour
 * from prepareField; after that the editing callbacks swap the colour.
 */
#include "signin/FormLayout.h"

#include <utility>

#include "signin/FieldError.h"

std::shared_ptr<uikit::UILabel> FormLayout::addCaption(uikit::UIView& parent, uikit::CGRect frame,
                                                       std::string text) {
    auto label = uikit::UILabel::make(frame);
    label->setText(std::move(text));
    label->setTextColor(FieldError::kNormalCaptionColor);
    parent.addSubview(label);
    return label;
}

std::shared_ptr<uikit::UILabel> FormLayout::addErrorLabel(uikit::UIView& parent, uikit::CGRect frame,
                                                          Lines lines) {
    auto label = uikit::UILabel::make(frame);
    label->setTextColor(FieldError::kErrorMessageColor);
    // Zero lifts UILabel's default limit of one line, so a long message can wrap within the frame.
    if (lines == Lines::wrapping) label->setNumberOfLines(0);
    // FieldError::show reveals the label when it sets a message.
    label->setHidden(true);
    parent.addSubview(label);
    return label;
}

std::shared_ptr<uikit::UITextField> FormLayout::addField(
    uikit::UIView& parent, uikit::CGRect frame, const std::shared_ptr<uikit::UITextFieldDelegate>& delegate,
    std::string caption) {
    auto field = uikit::UITextField::make(frame);
    field->setAccessibilityLabel(std::move(caption));
    field->layer()->setBorderWidth(1);
    field->setDelegate(delegate);
    parent.addSubview(field);
    return field;
}

void FormLayout::prepareField(uikit::UITextField& field) {
    field.setAutocorrectionType(uikit::UITextAutocorrectionType::no);
    field.layer()->setBorderColor(kIdleBorderColor);
}

void FormLayout::showEditing(uikit::UITextField& field) {
    field.layer()->setBorderColor(kEditingBorderColor);
}

void FormLayout::showIdle(uikit::UITextField& field) {
    field.layer()->setBorderColor(kIdleBorderColor);
}
