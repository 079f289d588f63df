/*
 * Lays out a row of code boxes with their markers and applies edits to them. An edit reaches
 * change(), which writes the box's text itself, moves the focus to the neighbour found by tag, and
 * reports what happened so that the caller can react. Tags carry all the links, from box to box
 * and from box to marker, so they must stay consecutive and unique within the screen.
 */
#include "signin/CodeBoxes.h"

#include <string>

#include "platform/uikit/TextUnits.h"

namespace {

constexpr double kBoxWidth = 40;
constexpr double kBoxGap = 12;
constexpr double kMarkerHeight = 2;

// The marker is found by arithmetic on the tag: box 3 has marker 3 + 10 = 13. If no view has that
// tag, nothing happens.
void colourMarker(uikit::UIView& root, const uikit::UITextField& field, uikit::UIColor colour) {
    if (auto marker = root.viewWithTag(field.tag() + CodeBoxes::kMarkerTagOffset)) {
        marker->setBackgroundColor(colour);
    }
}

}  // namespace

void CodeBoxes::build(const std::shared_ptr<uikit::UIView>& parent, uikit::CGRect frame, int firstTag,
                      const std::shared_ptr<uikit::UITextFieldDelegate>& delegate) {
    auto container = uikit::UIView::make(frame);
    parent->addSubview(container);
    // Six boxes and five gaps take 6 * 40 + 5 * 12 = 300 points. In a frame 327 wide the row is
    // centred with (327 - 300) / 2 = 13.5 points on the left.
    const double rowWidth = kCount * kBoxWidth + (kCount - 1) * kBoxGap;
    const double left = (frame.width() - rowWidth) / 2;
    for (std::size_t i = 0; i < kCount; ++i) {
        const double x = left + i * (kBoxWidth + kBoxGap);
        auto field = uikit::UITextField::make({x, 0, kBoxWidth, frame.height() - kMarkerHeight});
        field->setTag(firstTag + static_cast<int>(i));
        field->setKeyboardType(uikit::UIKeyboardType::numberPad);
        field->setTextAlignment(uikit::NSTextAlignment::center);
        field->setDelegate(delegate);
        // Each box shows one digit and no caption: a screen reader names it by its place.
        field->setAccessibilityLabel("Digit " + std::to_string(i + 1) + " of " + std::to_string(kCount));
        container->addSubview(field);
        boxes_[i] = field;

        // Markers live in the parent, not the container, so the frame's origin is added. For a
        // frame at (24, 124) and 50 high, the first marker is at x = 24 + 13.5 = 37.5 and y = 174
        // - 2 = 172, just under its 48-point box.
        auto marker =
            uikit::UIView::make({frame.minX() + x, frame.maxY() - kMarkerHeight, kBoxWidth, kMarkerHeight});
        marker->setTag(field->tag() + kMarkerTagOffset);
        marker->setBackgroundColor(kRestMarkerColor);
        parent->addSubview(marker);
    }
}

std::shared_ptr<uikit::UITextField> CodeBoxes::box(std::size_t index) const {
    return index < kCount ? boxes_[index].lock() : nullptr;
}

void CodeBoxes::setBox(std::size_t index, const std::shared_ptr<uikit::UITextField>& field) {
    if (index < kCount) boxes_[index] = field;
}

// Compares addresses, not tags or texts. A box that is gone locks to null, which never equals the
// address of a live field.
bool CodeBoxes::contains(const uikit::UITextField& field) const {
    for (const auto& weak : boxes_) {
        if (weak.lock().get() == &field) return true;
    }
    return false;
}

std::string CodeBoxes::code() const {
    std::string joined;
    for (const auto& weak : boxes_) {
        if (auto field = weak.lock()) joined += field->text();
    }
    return joined;
}

void CodeBoxes::turnOffAutocorrection() const {
    for (const auto& weak : boxes_) {
        if (auto field = weak.lock()) field->setAutocorrectionType(uikit::UITextAutocorrectionType::no);
    }
}

CodeBoxes::Entry CodeBoxes::change(uikit::UITextField& field, const std::string& replacement) const {
    // Keeps the box alive while focus changes run the delegate's callbacks.
    auto keep = field.sharedAs<uikit::UITextField>();
    const std::string current = field.text();
    auto superview = field.superview();

    if (!replacement.empty()) {
        // A filled box is typed over as an empty one is filled, so that a code can be typed again
        // over a refused one without emptying the boxes first. Looked up before the text changes,
        // as the tags alone decide where the focus goes.
        auto next = superview ? superview->viewWithTag(field.tag() + 1) : nullptr;
        // With tags from 1 to 6, text in box 3 moves the focus to box 4. Box 6 looks for tag 7,
        // finds none in the container and reports the code as completed, keeping the focus where
        // it is.
        field.setText(replacement);
        if (!next) return Entry::completed;
        next->becomeFirstResponder();
        return Entry::filled;
    }
    // The count is of characters, not bytes. An empty box counts 0 and a pasted "12" counts 2, so
    // deleting in either falls through to unchanged.
    if (replacement.empty() && uikit::TextUnits::characterCount(current) == 1) {
        auto previous = superview ? superview->viewWithTag(field.tag() - 1) : nullptr;
        field.setText(std::string());
        if (previous) previous->becomeFirstResponder();
        return Entry::cleared;
    }
    return Entry::unchanged;
}

void CodeBoxes::showFocus(uikit::UIView& root, const uikit::UITextField& field) const {
    colourMarker(root, field, focusMarkerColor_);
}

void CodeBoxes::showRest(uikit::UIView& root, const uikit::UITextField& field) const {
    colourMarker(root, field, kRestMarkerColor);
}
