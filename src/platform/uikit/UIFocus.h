#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/CGGeometry.h"

namespace uikit {

class UIView;

// The keyboard's focus on the key window: which controls of the front screen it can rest on, in
// what order, where it rests, and what the keys do there. Everything a key does goes through the
// input interface (UserInput), as the same touch would, so a screen never knows which it was.
//
// While screens change (isScreenTransitionRunning) the keys do nothing, as the
// input interface takes no input then. The focus moves through the front screen only: while a screen is presented over the window (an
// alert, the share sheet, a presented page) its controls are the only stops, and once it has gone
// the focus is back where it was before. An alert or the share sheet has the focus from the moment
// it comes up, on its default action (else its first) or the sheet's Copy. A text field that takes the focus becomes the first
// responder as a tap makes it; when a screen moves the first responder on (code boxes, Return),
// the focus follows it.
class UIFocus {
  public:
    // One place the focus can rest: a view, or one part of a view that draws controls of its own
    // (the index of a tab bar's item, of an alert's action, of a date picker's wheel (see
    // UserInput::Wheel), of the share sheet's buttons (kShareCopy, kShareCancel), or 0 for a
    // navigation bar's back button).
    struct Item {
        std::shared_ptr<UIView> view;
        int part = -1;
        bool operator==(const Item& other) const { return view == other.view && part == other.part; }
    };
    static constexpr int kShareCopy = 0;
    static constexpr int kShareCancel = 1;
    // The keys that move a value: the four arrows, and Home and End (to a slider's ends).
    enum class Arrow { left, right, up, down, home, end };

    // The stops of the front screen in reading order: top to bottom, then left to right, by their
    // frames in the window. Hidden, transparent, disabled and untouchable views are passed over
    // with their subviews, and so is what lies wholly off the screen or where a view in front of it
    // would take a touch meant for it (a touch in the middle of its shown part). A control is one stop (a web
    // page too: the engine moves the focus inside it); a page view controller's content is one
    // stop; an edited date field's wheels are stops where they show, at the bottom of the window.
    static std::vector<Item> order();
    // Where the focus rests, if anywhere: the last place it was put that the front screen still
    // shows, else the first responder.
    static std::optional<Item> focused();
    // Puts the focus on one of the stops; a text field becomes the first responder.
    static bool focus(const Item& item);
    // Tab and Shift+Tab: the next or previous stop, round from the last to the first. With no
    // focus yet, from the first responder, else the first (or last) stop. The field the focus
    // leaves is edited no more, unless the focus stays between a date field and its wheels.
    static bool moveNext();
    static bool movePrevious();
    // The pointer was used: no stop keeps the keyboard's focus (the first responder stays).
    static void clear();
    // A screen showed new content in place of the old (a form's next page): the focus goes to
    // `view`, where the new content is to be taken up, if it was put anywhere since the pointer
    // was last used (also on a control the new content replaced) and `view` is a stop. A text
    // field becomes the first responder, as focus() makes it.
    static bool layoutChanged(const std::shared_ptr<UIView>& view);

    // A screen (or an alert or the share sheet) came up, or is back on top once what covered it
    // went: unless the focus already rests on one of the front screen's stops (where it was before
    // the screen was covered, the field being edited, an alert's default action), it goes to the
    // first stop, as a phone's screen reader moves to a new screen's first element (past paged
    // content, which stops turning under the focus). False when the front screen has no stop.
    static bool screenArrived();

    // Space or Enter: a button, check box, tab, back button or alert button is pressed as a tap
    // presses it; an unfocused text field is focused. False when the stop takes no press (a
    // slider, a wheel, paged content, a web page, the share sheet's buttons, which the presenter
    // handles because the copy goes to its clipboard).
    static bool activate();
    // The arrow keys (`page`: Page Up for up and Page Down for down): a slider moves by one step of
    // a hundredth of its range (ten with `page`), right and up raising it; a wheel turns by a row
    // (down: later), left and right going to the next wheel; paged content turns a page (right:
    // forward). Home and End move a slider to its minimum and maximum. False when the focused stop
    // takes no such key.
    static bool arrow(Arrow arrow, bool page = false);
    // Escape: an alert with a cancel action is cancelled, the share sheet closed; otherwise the
    // screens from the focus outwards (from a date field's wheel, its field's) are asked to escape
    // (a presented page closes itself), and a navigation stack showing its back button goes back.
    static bool escape();

    // A view's frame in the key window's points (scrolled content where it is scrolled to).
    static CGRect windowFrame(const UIView& view);
};

}  // namespace uikit
