#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextFieldDelegate.h"
#include "platform/uikit/UIView.h"

// The six one-character boxes in which the user types an SMS code, shared by the two code screens.
//
// Layout: the boxes sit side by side in one container and carry consecutive tags; each has a focus
// marker (an underline) elsewhere in the screen, tagged with the box's tag plus kMarkerTagOffset.
// Focus moves by tag lookups in the boxes' container, so the box after the last and the one before
// the first are simply "not found".
//
// Entry: a box never applies an edit itself. A character typed (or text pasted) into a box takes
// the place of whatever the box held and moves the focus on; filling the last box means the code
// is complete. Deleting a box's single character empties it and moves the focus back. Everything
// else changes nothing. Characters are not filtered: the pool judges the code.
class CodeBoxes {
  public:
    static constexpr std::size_t kCount = 6;
    static constexpr int kMarkerTagOffset = 10;
    static constexpr uikit::UIColor kRestMarkerColor{0.867, 0.867, 0.867, 1.0};

    // What an edit offered to a box came to.
    enum class Entry {
        unchanged,  // deleting in an empty box, or in one holding a paste
        filled,     // the box took the text (in place of what it held) and the focus moved on
        completed,  // the last box took the text: the code is ready to send
        cleared,    // the box was emptied (and the focus moved back when there is a box before)
    };

    explicit CodeBoxes(uikit::UIColor focusMarkerColor) : focusMarkerColor_(focusMarkerColor) {}

    // Builds the row: a container at `frame` inside `parent`, the six boxes tagged firstTag ...
    // firstTag + 5 in it, and their markers in `parent` under each box. `firstTag` must be at least
    // 1 so that the tag before the first box finds at most the (untagged) container.
    void build(const std::shared_ptr<uikit::UIView>& parent, uikit::CGRect frame, int firstTag,
               const std::shared_ptr<uikit::UITextFieldDelegate>& delegate);

    // Box `index` (0 to 5); null when it is gone or was never built. Held weakly: the view tree owns it.
    std::shared_ptr<uikit::UITextField> box(std::size_t index) const;
    void setBox(std::size_t index, const std::shared_ptr<uikit::UITextField>& field);
    bool contains(const uikit::UITextField& field) const;

    // The boxes' texts joined in order; empty boxes add nothing.
    std::string code() const;
    void turnOffAutocorrection() const;

    // The change rule for an edit of `field` replacing some text by `replacement`.
    Entry change(uikit::UITextField& field, const std::string& replacement) const;

    // Colour the marker of `field`, looked up under the screen's root view `root`.
    void showFocus(uikit::UIView& root, const uikit::UITextField& field) const;
    void showRest(uikit::UIView& root, const uikit::UITextField& field) const;

    uikit::UIColor focusMarkerColor() const { return focusMarkerColor_; }

  private:
    uikit::UIColor focusMarkerColor_;
    std::array<std::weak_ptr<uikit::UITextField>, kCount> boxes_;
};
