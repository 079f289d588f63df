#pragma once

#include <gdkmm/frameclock.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gtk/Announcer.h"
#include "gtk/FocusRing.h"
#include "gtk/Images.h"
#include "gtk/ViewPainter.h"
#include "gtk/WebViews.h"
#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {
class UIActivityViewController;
class UISlider;
class UITextField;
class UIView;
class UIWindow;
}  // namespace uikit

namespace gtkpresenter {

class MessengerPanel;
class ViewWidget;
class WebViews;

// Shows the interface model in a GTK window and hands a person's input to it.
//
// It mirrors the key window's view tree, one widget per view, kept current by the model's change
// announcements (it never polls), and turns clicks, drags, key presses and input-method text into
// calls of the model's input interface, which decides what happens. Animated changes the model
// announces (pushes, pops, presentations, cross-dissolves) are played at their durations.
class Presenter {
  public:
    static constexpr int kWidth = 375;
    static constexpr int kHeight = 667;
    static constexpr const char* kTitle = "Quillmoret";

    // Sets up `window` (title, size) and starts mirroring. `webData` is where web pages keep their
    // data (cookies, storage, caches).
    Presenter(Gtk::Window& window, const std::filesystem::path& webData);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

  private:
    struct Animation;

    void onChange(const uikit::ModelObject& object, std::string_view property);
    void showWindow(const std::shared_ptr<uikit::UIWindow>& window);
    ViewWidget* mirrorOf(const uikit::ModelObject& object) const;
    ViewWidget* buildMirror(const std::shared_ptr<uikit::UIView>& view);
    void reconcile(ViewWidget& widget);
    void dropMirror(ViewWidget* widget);
    // A mirror whose view left its holder but lives stays in the window, hidden (see
    // ViewWidget::setStowed), until its view comes back or is gone.
    void stowMirror(ViewWidget& widget);
    // Drops the stowed mirrors whose views are gone.
    void purgeStowed();
    // Takes the window's focus off `widget` and what it holds (to nowhere), where it is there.
    void releaseFocus(Gtk::Widget& widget);
    void redrawLayer(const uikit::ModelObject& layer);
    void redrawAll();
    // Names the window after the screen on top (see Presenter.cpp), and notes that screen and the
    // alert or share sheet over it (frontScreen_, frontBox_).
    void syncTitle();
    // While an alert or the share sheet shows, it is a modal dialog, and what lies under it is
    // left out of the accessibility tree (a screen reader finds only the dialog).
    void syncModal();
    void animate(const uikit::UIViewController::Transition& transition, const uikit::UIViewController& by);
    void showInputView();
    // The frame clock ticks only while something moves: a transition plays, or a spinner that
    // shows is turning. Nothing moving, nothing is drawn and the loop sleeps.
    bool moving() const;
    // Screens are changing (a push, pop, presentation, dismissal or fade): the window passes no
    // input on (to a page, the input method or the model) until the model's change has ended.
    bool screensMoving() const;
    // Keys wait: screens move, or a change of screens waits on an answer (see ScreenTransition.h).
    bool keysWait() const;
    // The window still plays a change of screens (a carousel's turn is none): the ring and a
    // screen's arrival wait for its end.
    bool screensSliding() const;
    // Neither the model's change of screens nor the window's slide is running.
    bool screensAtRest() const { return !screensMoving() && !screensSliding(); }
    void tickWhileMoving();
    bool tick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    // Work that can wait for the window's first frame (the spare web view) starts after it.
    void afterFirstFrame();

    // Input.
    void onDragEnd(double dx, double dy);
    // The pointer pressed at (x, y): the keyboard's focus goes to the button or web page there,
    // else stays only with an edited field. False when nothing under the point takes it.
    bool focusPressed(double x, double y);
    bool onKey(guint keyval, guint keycode, Gdk::ModifierType state);
    void onCommit(const char* text);
    bool clickPresentedButtons(uikit::CGPoint point);
    // One of the share sheet's buttons: Copy puts the shared text on the clipboard.
    void pressShareButton(const std::shared_ptr<uikit::UIActivityViewController>& sheet, bool copy);

    // Keyboard focus (PresenterKeyboard.cpp). The field being edited: the first responder, if a field.
    static std::shared_ptr<uikit::UITextField> focusedField();
    // The field that typing goes to: the first responder, unless the keyboard's
    // focus rests on another control.
    std::shared_ptr<uikit::UITextField> typingField() const;
    bool onFocusKey(guint keyval, Gdk::ModifierType state);
    // After the focus moved: a page takes the window's keyboard focus (landing as `entry` says),
    // anything else leaves it to the window.
    void followFocus(WebViews::Entry entry = WebViews::Entry::keep);
    // Moves the toolkit's focus to `widget` (none: the window's).
    void giveFocus(Gtk::Widget* widget);
    // Makes `widget` the one mirror that can take the toolkit's focus (none: no mirror can).
    void makeFocusable(GtkWidget* widget);
    // A view's or a part's mirror (not a page, nor a widget of its engine's).
    static bool isMirror(GtkWidget* widget);
    // Keys seen before any widget: Tab and Escape while the messenger panel shows stay in it (Tab
    // goes round its controls, Escape closes it), and a Tab that a page takes is noted, so that
    // the focus goes on from the page when the page lets it go at its first or last control.
    bool onKeyFirst(guint keyval, Gdk::ModifierType state);
    // Keys pressed while screens move wait for the change's end (holdKey), then each goes on as if
    // pressed at that moment (deliverKey).
    void holdKey(guint keyval, Gdk::ModifierType state);
    bool deliverHeldKeys();
    void deliverKey(guint keyval, Gdk::ModifierType state);
    // The window's focus moved: when a Tab in a page took it out of the page, the page's engine
    // went past its first or last control, and the model's focus goes to the stop after (or
    // before) the page (leavePage).
    void onFocusWidget();
    void leavePage();
    // Redraws the ring once the model's changes of this turn are done, and keeps the toolkit's
    // focus with the model's: a page that the front screen no longer shows (a screen presented
    // over it) loses it, a page the model's focus is back on (the screen over it closed, the
    // messenger panel hidden) takes it again, and otherwise the mirror of the model's focus has it.
    void queueRing();
    void updateRing();
    // A screen (or a dialog) came up and the screens have stopped moving: the keyboard's focus
    // goes to its first control, unless it rests on one of its controls already. `keyed`: a key is
    // about to act, and the window's slide, which may end after the model's, is not waited for.
    void arrive(bool keyed = false);
    // Gives the controls whose new names waited (ViewWidget::holdsName) their names.
    void releaseNames();
    void syncFocus();
    void showCaret();
    std::optional<uikit::CGRect> ringFrame(const uikit::UIFocus::Item& item) const;
    // A tap (rows from where it lands), a drag or a scroll on a field's input view: turns the date
    // wheel under `point` by `rows`, or by the rows a tap asks for when `rows` is empty. False when
    // the point is not on the input view.
    bool turnWheel(uikit::CGPoint point, std::optional<int> rows);
    // Moves the slider a drag started on to the value under `point`.
    void slideTo(uikit::CGPoint point);

    Gtk::Window& window_;
    Gtk::Overlay overlay_;
    Images images_;
    ViewPainter painter_;
    std::unique_ptr<WebViews> webViews_;
    std::unique_ptr<MessengerPanel> messenger_;
    FocusRing ring_;
    Announcer announcer_;  // says the texts that appear on the window (see ViewWidget, updateRing)
    std::string title_ = kTitle;  // the window's title, as last set
    // The title the window takes once the focus has come out of a dialog (see syncTitle).
    std::optional<std::string> titleWaiting_;
    bool focusInDialog_ = false;  // the window's focus last came to a control of an alert or sheet
    void setTitle(const std::string& title);
    std::weak_ptr<uikit::UIViewController> frontScreen_, frontBox_;  // as syncTitle last found them
    std::weak_ptr<uikit::UIViewController> arrivedScreen_, arrivedBox_;  // as arrive last saw them
    ViewWidget* modal_ = nullptr;  // the mirror marked as a modal dialog
    bool focusHeld_ = false;  // the model's focus rested on a control when arrive last looked
    bool focusVisible_ = false;  // the keyboard last moved or used the focus, not the pointer
    sigc::connection ringIdle_;
    sigc::connection announceWait_;  // looks again for a settled focus to say a waiting text at
    std::map<std::weak_ptr<const uikit::ModelObject>, std::unique_ptr<ViewWidget>, std::owner_less<>> mirrors_;
    ViewWidget* root_ = nullptr;
    ViewWidget* inputView_ = nullptr;
    ViewWidget* caretShown_ = nullptr;  // the edited field's mirror while it hides its caret
    std::set<ViewWidget*> namesWaiting_;  // mirrors whose new names wait (ViewWidget::holdsName)
    GtkWidget* lastFocus_ = nullptr;  // the last widget the window's focus came to (weak)
    void noteFocus(GtkWidget* focus);
    bool releasingNames_ = false;
    std::vector<std::unique_ptr<Animation>> animations_;
    std::set<ViewWidget*> spinners_;  // mirrors of activity indicators, turning or not
    std::set<ViewWidget*> stowed_;    // see stowMirror
    sigc::connection stowedPurge_;    // looks for the stowed mirrors' views while there are some
    uikit::ModelObject::ObserverToken token_ = 0;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    // Sees a press on its way down, before a web page's engine takes it for its own.
    Glib::RefPtr<Gtk::GestureClick> pagePress_;
    Glib::RefPtr<Gtk::EventControllerKey> keys_;
    Glib::RefPtr<Gtk::EventControllerKey> keysFirst_;
    // Takes the window's focus when a page's engine lets it go (the only focusable widget beside
    // the pages and the messenger panel): it is never focused for longer than that.
    Gtk::Box pageExit_;
    sigc::connection pageExitIdle_;
    std::weak_ptr<uikit::UIView> tabFromPage_;  // the page the last Tab was pressed in
    bool grabbing_ = false;                      // giveFocus is moving the toolkit's focus
    GtkWidget* focusable_ = nullptr;             // the one focusable mirror (a weak pointer)
    bool tabForward_ = true;
    guint32 pageTabTime_ = 0;  // the time of the last Tab pressed in a page
    bool pageClicked_ = false;  // a page was clicked, and no Tab has been pressed in one since
    Glib::RefPtr<Gtk::EventControllerScroll> scroll_;
    Glib::RefPtr<Gtk::EventControllerMotion> pointer_;
    double pointerX_ = 0, pointerY_ = 0;
    GtkIMContext* im_ = nullptr;  // gtkmm 4.8 has no wrapper for input methods
    double dragStartX_ = 0, dragStartY_ = 0;
    bool panelPress_ = false;  // the pointer went down on the messenger panel
    // What had the keys when the messenger panel showed (weak): they go back to it when it closes.
    GtkWidget* focusBeforePanel_ = nullptr;
    void keepFocusBeforePanel(GtkWidget* focus);
    bool pressDropped_ = false;  // the pointer went down while screens moved
    struct HeldKey {
        guint keyval;
        Gdk::ModifierType state;
    };
    std::deque<HeldKey> heldKeys_;  // pressed while keys waited, not yet delivered
    std::uint64_t refusalsSeen_ = 0;  // screenChangeRefusals() when the first of them was held
    sigc::connection heldKeysWait_;
    bool deliveringHeld_ = false;
    // How often held keys look for the change's end (the model's timers end it, not a frame).
    static constexpr unsigned kHeldKeysPollMs = 15;
    std::weak_ptr<uikit::UISlider> sliding_;
    guint tickId_ = 0;
    Glib::RefPtr<Gdk::FrameClock> firstFrameClock_;
    gulong firstFrameHandler_ = 0;
};

}  // namespace gtkpresenter
