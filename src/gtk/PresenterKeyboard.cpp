// The presenter's keyboard: keys as they arrive (before and after any widget, and those held while
// screens move), the input method's text, the keyboard focus and the toolkit's focus that follows
// it, and the focus ring and caret that show it.
#include "gtk/Presenter.h"

#include <gdkmm/clipboard.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "gtk/MessengerPanel.h"
#include "gtk/NodeWidgets.h"
#include "gtk/ViewWidget.h"
#include "gtk/WebViews.h"
#include "platform/chat/Messenger.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UserInput.h"

namespace gtkpresenter {

using namespace uikit;

namespace {
// Tab, Shift+Tab (which arrives as ISO_Left_Tab) and the keypad's Tab.
bool isTab(guint keyval) {
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}
}  // namespace

void Presenter::onCommit(const char* text) {
    if (auto field = typingField(); field && text) UserInput::type(field, text);
}

void Presenter::holdKey(guint keyval, Gdk::ModifierType state) {
    // Held keys are few: a person types on while a screen slides in, or for the moment an answer
    // takes, and a key held down repeats no further than this. (A phone number and its Tab fit.)
    constexpr std::size_t kHeldKeys = 32;
    if (heldKeys_.empty() || screenChangeRefusals() != refusalsSeen_) {
        heldKeys_.clear();
        refusalsSeen_ = screenChangeRefusals();
    }
    if (heldKeys_.size() < kHeldKeys) heldKeys_.push_back({keyval, state});
    if (!heldKeysWait_.connected())
        heldKeysWait_ = Glib::signal_timeout().connect([this] { return deliverHeldKeys(); }, kHeldKeysPollMs);
}

bool Presenter::deliverHeldKeys() {
    // A held key may itself start a change of screens (Return on a button): the keys after it wait
    // for that one's end in turn.
    while (!heldKeys_.empty()) {
        // The answer they waited for refused (or never came): the screen they were typed for is
        // not coming, and what the screen says instead is what the person gets.
        if (screenChangeRefusals() != refusalsSeen_) {
            heldKeys_.clear();
            return false;
        }
        if (keysWait()) return true;
        const auto key = heldKeys_.front();
        heldKeys_.pop_front();
        deliveringHeld_ = true;
        deliverKey(key.keyval, key.state);
        deliveringHeld_ = false;
    }
    return false;
}

void Presenter::deliverKey(guint keyval, Gdk::ModifierType state) {
    // The same road as a key pressed now: the window's controllers first, then what the input
    // method would have made of it (a character of text).
    if (onKeyFirst(keyval, state) || onKey(keyval, 0, state)) return;
    const auto kCommands = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK;
    if ((state & kCommands) != Gdk::ModifierType{}) return;
    const gunichar character = gdk_keyval_to_unicode(keyval);
    if (character == 0 || g_unichar_iscntrl(character)) return;
    char text[8] = {};
    g_unichar_to_utf8(character, text);
    onCommit(text);
}

bool Presenter::onKeyFirst(guint keyval, Gdk::ModifierType state) {
    // The window's own keys (Ctrl+Q and Ctrl+W close it) are the application's, whatever moves.
    if ((state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK &&
        (keyval == GDK_KEY_q || keyval == GDK_KEY_Q || keyval == GDK_KEY_w || keyval == GDK_KEY_W))
        return false;
    const bool tab = isTab(keyval);
    const bool backward = keyval == GDK_KEY_ISO_Left_Tab ||
                          (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    if (messenger_->get_visible()) {
        if (keyval == GDK_KEY_Escape) {
            chat::Messenger::shared()->hideMessenger();
            return true;
        }
        if (!tab) return false;  // the panel's own widgets take the other keys
        // Round the panel's controls: past its last, Tab comes back to its first, never to what
        // lies under the panel.
        const auto direction = backward ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD;
        if (!messenger_->child_focus(direction)) {
            gtk_window_set_focus(window_.gobj(), nullptr);
            messenger_->child_focus(direction);
        }
        return true;
    }
    // Keys pressed while screens move, or while a change of screens waits on an answer (a key
    // pressed Sign In, the launch screen waits for the first screen), reach neither screen (nor a
    // page on one, nor the input method) yet: they are held, and go to the screen that has arrived
    // once the change has ended, in the order they were pressed. (A click is dropped while screens
    // move, as on the phone.)
    if (!deliveringHeld_ && (keysWait() || !heldKeys_.empty())) {
        holdKey(keyval, state);
        return true;
    }
    // A key acts on the screen that came up, after its arrival has put the focus on its first
    // control: a busy or slowed-down window may still be playing the slide the model has ended,
    // and the idle that would settle the arrival has not run yet.
    syncTitle();
    arrive(true);
    // Space presses the focused control as Enter does. The input method would take it first (as
    // the text of a space, which only a field has use for), so it is handled before it, unless a
    // field takes the typing or a page has the keys.
    if ((keyval == GDK_KEY_space || keyval == GDK_KEY_KP_Space) && !webViews_->pageHasFocus() && !typingField())
        return onKey(keyval, 0, state);
    // The engine may hand a key it took back to the window once the page has seen it, by when the
    // focus may have left the page: only a Tab pressed in a page says which page it was.
    if (auto page = tab ? webViews_->focusedPage() : nullptr) {
        tabForward_ = !backward;
        tabFromPage_ = page;
        pageTabTime_ = keysFirst_->get_current_event_time();
        if (backward && pageClicked_) webViews_->backFromFocusedControl();
        pageClicked_ = false;
    }
    return false;
}

void Presenter::onFocusWidget() {
    // A Tab pressed in a page took the window's focus out of it (and not into the messenger
    // panel): the page let it go at its first or last control.
    auto* focus = gtk_window_get_focus(window_.gobj());
    if (focus) {
        noteFocus(focus);
        focusInDialog_ = false;
        for (auto* w = focus; w && !focusInDialog_; w = gtk_widget_get_parent(w)) {
            const auto role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(w));
            focusInDialog_ = role == GTK_ACCESSIBLE_ROLE_ALERT_DIALOG || role == GTK_ACCESSIBLE_ROLE_DIALOG;
        }
        // Out of the dialog, the window takes the name that waited (after the focus came: see
        // syncTitle).
        if (!focusInDialog_ && titleWaiting_) setTitle(*std::exchange(titleWaiting_, std::nullopt));
    }
    // The focus went elsewhere than to a mirror by giveFocus (into a page, the messenger panel, the
    // place a page hands it to): no mirror stays focusable, or the toolkit's own next move (a page
    // letting the focus go at its end) could land on the one that had it last.
    if (!grabbing_ && (!focus || !isMirror(focus))) makeFocusable(nullptr);
    // A page's engine may take the focus by itself (a page that has loaded): the focus goes back
    // to the model's, unless that is on the page (syncFocus decides). A text waiting to be said
    // is said where the focus has come.
    if ((!grabbing_ && focus && !isMirror(focus)) || announcer_.waiting()) queueRing();
    if (!focus || grabbing_ || isMirror(focus) || tabFromPage_.expired() || webViews_->focusedPage()) return;
    if (gtk_widget_is_ancestor(focus, GTK_WIDGET(messenger_->gobj()))) return;
    if (!pageExitIdle_.connected()) pageExitIdle_ = Glib::signal_idle().connect([this] {
        leavePage();
        return false;
    });
}

void Presenter::leavePage() {
    auto page = tabFromPage_.lock();
    tabFromPage_.reset();
    gtk_window_set_focus(window_.gobj(), nullptr);
    const UIFocus::Item item{page, -1};
    const auto order = UIFocus::order();
    if (page && std::find(order.begin(), order.end(), item) != order.end()) {
        // The pointer may have put the engine's focus there, with the model's elsewhere.
        if (UIFocus::focused() != item) UIFocus::focus(item);
        if (tabForward_) UIFocus::moveNext();
        else UIFocus::movePrevious();
        followFocus(tabForward_ ? WebViews::Entry::first : WebViews::Entry::last);
        focusVisible_ = true;
    }
    queueRing();
}

bool Presenter::onKey(guint keyval, guint, Gdk::ModifierType state) {
    if (messenger_->get_visible()) return false;  // the panel's own widgets take the keys
    // A Tab pressed in a page that the engine hands back to the window after the page let the
    // focus go at its end: the focus has moved on from the page for it already (leavePage), and
    // moving it again would skip a stop.
    if (isTab(keyval) && pageTabTime_ != 0 && keys_->get_current_event_time() == pageTabTime_ &&
        !webViews_->pageHasFocus())
        return true;
    const bool typing = typingField() != nullptr;
    const bool handled = onFocusKey(keyval, state);
    // As GTK shows focus: the ring comes when the keyboard moves or uses the focus, not when a
    // clicked field is typed into.
    const bool tab = isTab(keyval);
    if (handled && (!typing || tab || keyval == GDK_KEY_Escape)) focusVisible_ = true;
    queueRing();
    return handled;
}

bool Presenter::onFocusKey(guint keyval, Gdk::ModifierType state) {
    const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    if (isTab(keyval)) {
        const bool backward = shift || keyval == GDK_KEY_ISO_Left_Tab;
        if (backward) UIFocus::movePrevious();
        else UIFocus::moveNext();
        followFocus(backward ? WebViews::Entry::last : WebViews::Entry::first);
        return true;
    }
    // A page with the focus takes the other keys itself; what reaches the window is what it did
    // not want, and Escape still closes the screen the page is on.
    if (webViews_->pageHasFocus() && keyval != GDK_KEY_Escape) return false;
    if (keyval == GDK_KEY_Escape) {
        UIFocus::escape();
        return true;
    }
    auto field = typingField();
    if (!field) {
        switch (keyval) {
            case GDK_KEY_space:
            case GDK_KEY_KP_Space:
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter: {
                const auto item = UIFocus::focused();
                auto sheet = item ? std::dynamic_pointer_cast<UIActivityViewController>(item->view->viewController()) : nullptr;
                if (sheet) pressShareButton(sheet, item->part == UIFocus::kShareCopy);
                else UIFocus::activate();
                followFocus();
                return true;
            }
            case GDK_KEY_Left: case GDK_KEY_KP_Left: return UIFocus::arrow(UIFocus::Arrow::left);
            case GDK_KEY_Right: case GDK_KEY_KP_Right: return UIFocus::arrow(UIFocus::Arrow::right);
            case GDK_KEY_Up: case GDK_KEY_KP_Up: return UIFocus::arrow(UIFocus::Arrow::up);
            case GDK_KEY_Down: case GDK_KEY_KP_Down: return UIFocus::arrow(UIFocus::Arrow::down);
            case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return UIFocus::arrow(UIFocus::Arrow::up, true);
            case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return UIFocus::arrow(UIFocus::Arrow::down, true);
            case GDK_KEY_Home: case GDK_KEY_KP_Home: return UIFocus::arrow(UIFocus::Arrow::home);
            case GDK_KEY_End: case GDK_KEY_KP_End: return UIFocus::arrow(UIFocus::Arrow::end);
            default: return false;
        }
    }
    const bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    if (!field->isFirstResponder()) {
        // The ring is on a field that is not being edited (its screen ended the editing, as Return
        // does): Return takes it up again, and so does a key that edits, which then acts.
        const bool edits = keyval == GDK_KEY_BackSpace || (control && (keyval == GDK_KEY_v || keyval == GDK_KEY_V));
        if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && !edits) return false;
        UIFocus::activate();
        followFocus();
        if (!edits || !field->isFirstResponder()) return true;
    }
    const auto caret = field->selectedRange();
    switch (keyval) {
        case GDK_KEY_BackSpace:
            UserInput::backspace(field);
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            UserInput::pressReturn(field);
            return true;
        case GDK_KEY_Left:
            if (caret.length > 0) UserInput::select(field, {caret.location, 0});
            else if (caret.location > 0) {
                // Step over a whole character (a surrogate pair or a combined sequence).
                const auto before = field->text().substr(0, TextUnits::byteOffset(field->text(), caret.location));
                const auto chars = TextUnits::characters(before);
                UserInput::select(field, {caret.location - TextUnits::utf16Length(chars.back()), 0});
            }
            return true;
        case GDK_KEY_Right: {
            const auto end = caret.location + caret.length;
            const auto after = field->text().substr(TextUnits::byteOffset(field->text(), end));
            const auto chars = TextUnits::characters(after);
            if (caret.length > 0 || chars.empty()) UserInput::select(field, {end, 0});
            else UserInput::select(field, {end + TextUnits::utf16Length(chars.front()), 0});
            return true;
        }
        case GDK_KEY_Home:
            UserInput::select(field, {0, 0});
            return true;
        case GDK_KEY_End:
            UserInput::select(field, {field->attributedText().length(), 0});
            return true;
        default:
            break;
    }
    if (control && (keyval == GDK_KEY_v || keyval == GDK_KEY_V)) {
        std::weak_ptr<UITextField> weak = field;
        window_.get_clipboard()->read_text_async([this, weak](const Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                const auto text = window_.get_clipboard()->read_text_finish(result);
                if (auto f = weak.lock(); f && !text.empty()) UserInput::paste(f, text.raw());
            } catch (const Glib::Error&) {
            }
        });
        return true;
    }
    if (control && (keyval == GDK_KEY_a || keyval == GDK_KEY_A)) {
        UserInput::select(field, {0, field->attributedText().length()});
        return true;
    }
    return false;  // printable keys reach the input method, which commits their text
}

std::shared_ptr<UITextField> Presenter::focusedField() {
    return std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
}

std::shared_ptr<UITextField> Presenter::typingField() const {
    // The field the ring is on, edited or not (the first typed character takes it up again), else
    // the one edited when the ring is nowhere.
    const auto item = UIFocus::focused();
    if (item) return item->part < 0 ? std::dynamic_pointer_cast<UITextField>(item->view) : nullptr;
    return focusedField();
}

void Presenter::followFocus(WebViews::Entry entry) {
    purgeStowed();
    // The window is renamed for the screen that came up before the focus moves into it: a screen
    // reader says a new window name only with the focus event that follows it.
    syncTitle();
    const auto item = UIFocus::focused();
    auto* mirror = item ? mirrorOf(*item->view) : nullptr;
    if (mirror && webViews_->focusPage(*mirror, entry)) return;
    Gtk::Widget* widget = mirror;
    if (mirror && item->part >= 0) widget = mirror->part(item->part);
    giveFocus(widget);
}

bool Presenter::isMirror(GtkWidget* widget) {
    auto* object = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget));
    if (dynamic_cast<ViewWidget*>(object) || dynamic_cast<PartWidget*>(object)) return true;
    // The text inside a field's node has the focus for it.
    auto* holder = gtk_widget_get_parent(widget);
    return holder && dynamic_cast<TextPart*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(holder)));
}

void Presenter::giveFocus(Gtk::Widget* widget) {
    // Keys go to the window's own controllers, which hand them to the model, wherever the
    // toolkit's focus is; it goes to the mirror of the model's focus so that a screen reader says
    // where that went. Only that mirror takes it: the toolkit's own moves (a page letting the focus
    // go at its ends) never land on the others.
    auto* now = gtk_window_get_focus(window_.gobj());
    if (widget && now == GTK_WIDGET(widget->gobj())) return;
    const bool mapped = widget && widget->get_mapped();
    grabbing_ = true;
    bool taken = false;
    if (mapped) {
        // On the bus before the focus comes: what was set on the node (its description) would
        // otherwise follow the focus as changes, which a screen reader reading late says twice.
        auto* mirror = dynamic_cast<ViewWidget*>(widget);
        registerOnce(GTK_WIDGET((mirror ? mirror->focusTarget() : *widget).gobj()));
        makeFocusable(GTK_WIDGET(widget->gobj()));
        letFocusThrough(GTK_WIDGET(widget->gobj()));
        taken = widget->grab_focus();
    }
    if (!taken) {
        makeFocusable(nullptr);
        gtk_window_set_focus(window_.gobj(), nullptr);
    }
    grabbing_ = false;
}

void Presenter::makeFocusable(GtkWidget* widget) {
    if (focusable_ == widget) return;
    auto** slot = reinterpret_cast<gpointer*>(&focusable_);
    // Every control a person can reach stays focusable (a screen reader lists them by it); only
    // this one lets the toolkit's focus in.
    if (focusable_) {
        gtk_widget_set_can_focus(focusable_, FALSE);
        g_object_remove_weak_pointer(G_OBJECT(focusable_), slot);
    }
    focusable_ = widget;
    if (focusable_) {
        gtk_widget_set_focusable(focusable_, TRUE);
        gtk_widget_set_can_focus(focusable_, TRUE);
        g_object_add_weak_pointer(G_OBJECT(focusable_), slot);
    }
}

void Presenter::queueRing() {
    if (ringIdle_.connected()) return;
    ringIdle_ = Glib::signal_idle().connect([this] {
        updateRing();
        return false;
    });
}

void Presenter::updateRing() {
    purgeStowed();
    syncTitle();
    syncModal();
    showInputView();
    arrive();
    syncFocus();
    if (screensAtRest()) releaseNames();
    // A text that appeared is said where the focus has settled: while screens move, it waits.
    if (screensAtRest()) announcer_.flush(gtk_window_get_focus(window_.gobj()));
    else if (announcer_.waiting() && !announceWait_.connected())
        announceWait_ = Glib::signal_timeout().connect([this] { queueRing(); return false; }, kHeldKeysPollMs);
    // While screens move the model's frames are not where they show: the ring waits for the end.
    const bool hidden = !focusVisible_ || messenger_->get_visible() || screensSliding();
    const auto item = hidden ? std::nullopt : UIFocus::focused();
    ring_.show(item ? ringFrame(*item) : std::nullopt);
    showCaret();
}

void Presenter::noteFocus(GtkWidget* focus) {
    if (lastFocus_) g_object_remove_weak_pointer(G_OBJECT(lastFocus_), reinterpret_cast<gpointer*>(&lastFocus_));
    lastFocus_ = focus;
    if (lastFocus_) g_object_add_weak_pointer(G_OBJECT(lastFocus_), reinterpret_cast<gpointer*>(&lastFocus_));
}

void Presenter::releaseNames() {
    releasingNames_ = true;
    for (auto* mirror : std::exchange(namesWaiting_, {})) mirror->syncAccessible();
    releasingNames_ = false;
}

void Presenter::arrive(bool keyed) {
    // The messenger panel keeps its own focus; while screens move, the one coming has not come yet.
    // A screen reader hears the arrival once the window's slide has ended too, unless a key acts
    // before that: the model's change has ended, and the key goes where the arrival puts the focus.
    if (messenger_->get_visible() || screensMoving() || (!keyed && screensSliding())) return;
    auto screen = frontScreen_.lock();
    auto box = frontBox_.lock();
    // The control the focus rested on went (a Try again that hid once it had done its work): the
    // screen gives the focus to its first control again.
    const bool lost = focusHeld_ && !UIFocus::focused();
    if (screen != arrivedScreen_.lock() || box != arrivedBox_.lock() || lost) {
        arrivedScreen_ = screen;
        arrivedBox_ = box;
        // A screen reader hears the screen that came up from the control the focus lands on.
        if (screen || box) UIFocus::screenArrived();
    }
    focusHeld_ = UIFocus::focused().has_value();
}

void Presenter::showCaret() {
    // The caret shows only in the field the typed keys go to: a field still edited while the ring
    // rests on another control shows none, as the keys would not reach it.
    auto field = focusedField();
    auto* mirror = field ? mirrorOf(*field) : nullptr;
    if (caretShown_ && caretShown_ != mirror) {
        caretShown_->caret = true;
        caretShown_->queue_draw();
    }
    caretShown_ = nullptr;
    if (!mirror) return;
    const bool caret = typingField() == field;
    if (mirror->caret != caret) {
        mirror->caret = caret;
        mirror->queue_draw();
    }
    if (!caret) caretShown_ = mirror;
}

void Presenter::syncFocus() {
    if (messenger_->get_visible()) return;
    // A page of the front screen keeps the keys it took (also in a widget of its engine's), and
    // the place a page hands the focus to keeps it until the focus goes on from the page. A page
    // the front screen no longer shows (a screen presented over it, or closed with its engine
    // still holding the focus) gives it up to the model's focus, and so does a page that took the
    // keys by itself (a page loading again focuses what it had) while the keyboard's focus rests
    // on another control: the keys go where the ring is.
    if (auto* now = gtk_window_get_focus(window_.gobj()); now && !isMirror(now)) {
        if (now == GTK_WIDGET(pageExit_.gobj()) || gtk_widget_is_ancestor(now, GTK_WIDGET(messenger_->gobj())))
            return;
        const auto order = UIFocus::order();
        // (Not the page as a whole where one of its controls' nodes is to have it.)
        if (auto page = webViews_->wholePageMisfocused(now) ? nullptr : webViews_->pageHolding(now);
            page && std::find(order.begin(), order.end(), UIFocus::Item{page, -1}) != order.end()) {
            const auto focused = UIFocus::focused();
            if (!focused || focused->view == page) return;
        }
    }
    followFocus();
}

std::optional<CGRect> Presenter::ringFrame(const UIFocus::Item& item) const {
    const auto& view = item.view;
    CGRect frame = UIFocus::windowFrame(*view);
    if (std::dynamic_pointer_cast<UIDatePicker>(view)) {
        // The date picker shows where the keyboard would be, as a field's input view.
        if (!inputView_ || inputView_->view() != view) return std::nullopt;
        frame = {0, kHeight - view->frame().height(), view->frame().width(), view->frame().height()};
    }
    if (item.part < 0) return frame;
    const auto parts = ViewPainter::parts(*view);
    if (static_cast<std::size_t>(item.part) >= parts.size()) return std::nullopt;
    const CGRect r = parts[static_cast<std::size_t>(item.part)].frame;
    return CGRect{frame.minX() + r.minX(), frame.minY() + r.minY(), r.width(), r.height()};
}

}  // namespace gtkpresenter
