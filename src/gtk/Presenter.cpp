#include "gtk/Presenter.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <utility>

#include "gtk/MessengerPanel.h"
#include "platform/chat/Messenger.h"
#include "gtk/ViewWidget.h"
#include "gtk/WebViews.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UserInput.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WKWebView.h"

namespace gtkpresenter {

using namespace uikit;

namespace {
// The activity a copy from the share sheet reports, as the phone names it.
constexpr const char* kCopyActivity = "com.apple.UIKit.activity.CopyToPasteboard";
// A drag shorter than this is a tap.
constexpr double kSwipeDistance = 30;

// Whether the view shows a web page (either kind of web view).
bool isPage(const std::shared_ptr<UIView>& view) {
    return std::dynamic_pointer_cast<webkit::WKWebView>(view) || std::dynamic_pointer_cast<webkit::UIWebView>(view);
}

// Transitions play slower by GTK's own slow-motion factor (GTK_SLOWDOWN), as GTK's animations do,
// so a person or a test can look at a transition's frames.
double slowdown() {
    const char* factor = g_getenv("GTK_SLOWDOWN");
    const double value = factor ? g_ascii_strtod(factor, nullptr) : 1.0;
    return value >= 1.0 ? value : 1.0;
}

// `point` of the window in `view`'s own points.
CGPoint localPoint(const std::shared_ptr<UIView>& view, CGPoint point) {
    for (auto v = view; v; v = v->superview()) {
        point.x -= v->frame().minX();
        point.y -= v->frame().minY();
        if (auto holder = v->superview()) {
            point.x += holder->contentOrigin().x;
            point.y += holder->contentOrigin().y;
        }
    }
    return point;
}

// The presented controller over the window that draws its own buttons (an alert, a share sheet).
std::shared_ptr<UIViewController> frontPresented(const UIWindow& window) {
    const auto& views = window.subviews();
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        auto controller = (*it)->viewController();
        if (controller && controller->presentingViewController()) return controller;
    }
    return nullptr;
}

}  // namespace

// A running transition: moves or fades two mirrors from their start to their resting place.
struct Presenter::Animation {
    std::weak_ptr<const ModelObject> from, to;
    UIViewController::Transition::Kind kind;
    double duration;
    bool backdrop = false;  // an alert or sheet: dims rather than fades
    bool paged = false;     // paged content turning (a carousel), no change of screens
    gint64 start = 0;
};

Presenter::Presenter(Gtk::Window& window, const std::filesystem::path& webData)
    : window_(window), images_(Images::defaultFolder()), painter_(images_),
      webViews_(std::make_unique<WebViews>(webData)), messenger_(std::make_unique<MessengerPanel>()) {
    window_.set_title(kTitle);
    // The toolkit names the window by its type, not its title, for a screen reader.
    gtk_accessible_update_property(GTK_ACCESSIBLE(window_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, kTitle, -1);
    // The window's own holders are no nodes a person meets: the overlay is a plain group (the
    // toolkit would name it by its type), and the place a page hands the focus to is left out.
    g_object_set(overlay_.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr);
    g_object_set(pageExit_.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr);
    window_.set_default_size(kWidth, kHeight);
    window_.set_size_request(kWidth, kHeight);
    window_.set_resizable(false);
    overlay_.set_size_request(kWidth, kHeight);
    // A window made larger (maximised, tiled) shows the phone's screen in its middle, still one
    // model point to one pixel; the input controllers sit on the overlay, so points stay the
    // screen's own.
    overlay_.set_halign(Gtk::Align::CENTER);
    overlay_.set_valign(Gtk::Align::CENTER);
    overlay_.add_overlay(*messenger_);
    overlay_.add_overlay(ring_);
    announcer_.serve(window_, [this] { queueRing(); }, [this] { return screensAtRest(); });
    // A page whose controls were awaited takes the focus once they are listed.
    webViews_->onListed([this] { queueRing(); });
    // In the window's lower right corner, after every page in the toolkit's order of focus and the
    // last place it goes round to: somewhere for a page's engine to hand the focus to, whichever
    // way Tab left the page (the engine may also hand it to a widget of its own).
    pageExit_.set_size_request(1, 1);
    pageExit_.set_halign(Gtk::Align::END);
    pageExit_.set_valign(Gtk::Align::END);
    pageExit_.set_can_target(false);
    pageExit_.set_focusable(true);
    overlay_.add_overlay(pageExit_);
    g_signal_connect(window_.gobj(), "notify::focus-widget", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         static_cast<Presenter*>(self)->onFocusWidget();
                     }),
                     this);
    window_.set_child(overlay_);
    // What a screen copies goes on the desktop's clipboard.
    uikit::UIPasteboard::general()->setCopyHandler([this](const std::string& text) { window_.get_clipboard()->set_text(text); });
    // Closing the panel gives the keys back to what had them before it showed.
    messenger_->property_visible().signal_changed().connect([this] {
        const bool shows = messenger_->get_visible();
        if (shows) keepFocusBeforePanel(gtk_window_get_focus(window_.gobj()));
        // While the panel covers the screen, a screen reader finds only the panel.
        if (root_) root_->setCovered(shows);
        // The window is named after what shows before the focus moves into it, so that a screen
        // reader says the new name with the control the focus lands on.
        syncTitle();
        if (!shows) {
            // The control that opened the panel (a page's button among them) has the keys again,
            // not the page as a whole, which a screen reader could only call "Web page".
            // A screen's own control gets it back from the model's focus (followFocus).
            auto* before = focusBeforePanel_;
            keepFocusBeforePanel(nullptr);
            bool back = false;
            if (before && !isMirror(before) && gtk_widget_get_root(before) == GTK_ROOT(window_.gobj()) &&
                gtk_widget_is_visible(before) && gtk_widget_get_focusable(before)) {
                // The way down to it lets the focus through, as it did when it had it.
                letFocusThrough(before);
                back = gtk_widget_grab_focus(before);
            }
            if (!back) gtk_window_set_focus(window_.gobj(), nullptr);
        }
        queueRing();
    });

    token_ = ModelObject::addChangeObserver(
        [this](const ModelObject& object, std::string_view property) { onChange(object, property); });

    drag_ = Gtk::GestureDrag::create();
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double x, double y) {
        // The messenger panel covers the screen: a press while it shows is the panel's alone. Its
        // Close button takes the release, and the gesture's end may come only with a later click
        // (on a web page, which takes its own presses): that end must not tap the screen at the
        // point where Close was.
        panelPress_ = messenger_->get_visible();
        sliding_.reset();
        if (panelPress_) return;
        // A press while screens move (the second click of a double-click that opened a screen)
        // is dropped with its release: it is meant for neither screen.
        pressDropped_ = screensMoving();
        if (pressDropped_) return;
        focusPressed(x, y);
        dragStartX_ = x;
        dragStartY_ = y;
        sliding_ = std::dynamic_pointer_cast<UISlider>(UserInput::hitTest({x, y}));
        slideTo({x, y});
    });
    drag_->signal_drag_update().connect([this](double dx, double dy) {
        if (!panelPress_ && !pressDropped_) slideTo({dragStartX_ + dx, dragStartY_ + dy});
    });
    drag_->signal_drag_end().connect([this](double dx, double dy) { onDragEnd(dx, dy); });
    overlay_.add_controller(drag_);
    // A web page's engine takes a press on the page for itself, and the drag above never sees it:
    // the press is looked at on its way down to the page.
    pagePress_ = Gtk::GestureClick::create();
    pagePress_->set_button(GDK_BUTTON_PRIMARY);
    pagePress_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    pagePress_->signal_pressed().connect([this](int, double x, double y) {
        if (messenger_->get_visible() || screensMoving()) return;
        auto hit = UserInput::hitTest({x, y});
        if (isPage(hit)) {
            focusPressed(x, y);
            pageClicked_ = true;
            // The control pressed has the focus from the press on, not the page as a whole, which
            // a screen reader could only call "Web page".
            const CGPoint local = localPoint(hit, {x, y});
            if (auto* mirror = mirrorOf(*hit)) webViews_->pressPage(*mirror, local.x, local.y);
        }
    });
    overlay_.add_controller(pagePress_);
    // The engine grabs the focus for the page as a whole as the release of a press goes through
    // it too: the page may take the focus again only after that (pressPage).
    auto* releases = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(releases, GTK_PHASE_CAPTURE);
    g_signal_connect(releases, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
                         if (gdk_event_get_event_type(event) == GDK_BUTTON_RELEASE)
                             static_cast<Presenter*>(self)->webViews_->pressReleased();
                         return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(overlay_.gobj()), releases);
    // The mouse wheel turns a date wheel under the pointer.
    pointer_ = Gtk::EventControllerMotion::create();
    pointer_->signal_motion().connect([this](double x, double y) {
        pointerX_ = x;
        pointerY_ = y;
    });
    overlay_.add_controller(pointer_);
    scroll_ = Gtk::EventControllerScroll::create();
    scroll_->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL | Gtk::EventControllerScroll::Flags::DISCRETE);
    scroll_->signal_scroll().connect(
        [this](double, double dy) {
            const int rows = dy > 0 ? 1 : dy < 0 ? -1 : 0;
            return rows != 0 && !screensMoving() && turnWheel({pointerX_, pointerY_}, rows);
        },
        false);
    overlay_.add_controller(scroll_);

    im_ = gtk_im_multicontext_new();
    g_signal_connect(im_, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer self) {
                         static_cast<Presenter*>(self)->onCommit(text);
                     }),
                     this);
    keys_ = Gtk::EventControllerKey::create();
    gtk_event_controller_key_set_im_context(keys_->gobj(), im_);
    keys_->signal_key_pressed().connect(
        [this](guint keyval, guint keycode, Gdk::ModifierType state) { return onKey(keyval, keycode, state); },
        false);
    window_.add_controller(keys_);
    keysFirst_ = Gtk::EventControllerKey::create();
    keysFirst_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keysFirst_->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return onKeyFirst(keyval, state); }, false);
    window_.add_controller(keysFirst_);
    gtk_im_context_set_client_widget(im_, GTK_WIDGET(overlay_.gobj()));
    window_.signal_map().connect([this] { afterFirstFrame(); });
    // The window has the name of the screen it opens on before it shows: a screen reader says the
    // window's name as it comes up, and not again when it changes.
    window_.signal_show().connect([this] { syncTitle(); }, false);
    // A screen reader's press: the focus comes to the control, and Space presses it there.
    // A control's new name waits while the control has the focus, until the ring after it: by then
    // a change of screens that came with it has begun, and the name waits on until the focus has
    // gone to the screen that came (releaseNames).
    ViewWidget::holdsName = [this](ViewWidget& mirror) {
        if (releasingNames_) return false;
        // (The control a screen reader last heard the focus come to: it still takes it for the
        // focused one while the toolkit's focus waits nowhere, as under a progress box.)
        auto* focus = lastFocus_;
        auto* held = GTK_WIDGET(mirror.gobj());
        if (!focus || (focus != held && !gtk_widget_is_ancestor(focus, held))) return false;
        namesWaiting_.insert(&mirror);
        queueRing();
        return true;
    };
    ViewWidget::onPress = [this](const UIFocus::Item& item) {
        if (!UIFocus::focus(item)) return;
        // The toolkit's focus comes to the control after the press (Space follows the focus there
        // itself), so a screen reader hears it with its new state once: a check box focused first
        // and then toggled was said with its state and then the change. Only a page holding the
        // keys gives them up first, or Space would go to the page.
        if (webViews_->pageHasFocus()) followFocus();
        deliverKey(GDK_KEY_space, {});
    };

    if (auto key = UIApplication::shared()->keyWindow()) showWindow(key);
}

bool Presenter::focusPressed(double x, double y) {
    // The pointer is in use: the keyboard's focus stays only with an edited field, and the ring
    // goes until the keyboard moves or uses the focus again.
    UIFocus::clear();
    focusHeld_ = false;  // put nowhere by the pointer: not lost
    focusVisible_ = false;
    // A button takes the keyboard's focus when pressed, as the toolkit's own do: a screen reader
    // hears what was pressed, and what the press opens in place (a page) takes the focus on from
    // it. So does a web page, whose engine focuses the control pressed in it: the keys go on from
    // that control, and the focus comes back to it from what the press opened.
    bool taken = false;
    for (auto hit = UserInput::hitTest({x, y}); hit && !taken; hit = hit->superview()) {
        if (std::dynamic_pointer_cast<UIButton>(hit) || isPage(hit))
            taken = UIFocus::focus({hit, -1});
    }
    queueRing();
    return taken;
}

Presenter::~Presenter() {
    ViewWidget::onPress = nullptr;
    ViewWidget::holdsName = nullptr;
    uikit::UIPasteboard::general()->setCopyHandler({});
    makeFocusable(nullptr);
    keepFocusBeforePanel(nullptr);
    noteFocus(nullptr);
    ringIdle_.disconnect();
    stowedPurge_.disconnect();
    announceWait_.disconnect();
    pageExitIdle_.disconnect();
    heldKeysWait_.disconnect();
    g_signal_handlers_disconnect_by_data(window_.gobj(), this);
    ModelObject::removeChangeObserver(token_);
    if (tickId_) overlay_.remove_tick_callback(tickId_);
    if (firstFrameHandler_) g_signal_handler_disconnect(firstFrameClock_->gobj(), firstFrameHandler_);
    gtk_event_controller_key_set_im_context(keys_->gobj(), nullptr);
    gtk_im_context_set_client_widget(im_, nullptr);
    g_object_unref(im_);
    // Every mirror leaves its holder before it is destroyed, and the window's own widgets leave
    // the overlay before theirs are, so that nothing is unparented on its way out by a holder
    // that goes after it.
    if (root_) {
        overlay_.unset_child();
        dropMirror(root_);
    }
    if (inputView_) {
        overlay_.remove_overlay(*inputView_);
        dropMirror(inputView_);
    }
    overlay_.remove_overlay(*messenger_);
    overlay_.remove_overlay(ring_);
    overlay_.remove_overlay(pageExit_);
    if (window_.get_child() == &overlay_) window_.unset_child();
}

ViewWidget* Presenter::mirrorOf(const ModelObject& object) const {
    auto it = mirrors_.find(object.weak_from_this());
    return it == mirrors_.end() ? nullptr : it->second.get();
}

void Presenter::showWindow(const std::shared_ptr<UIWindow>& window) {
    if (root_ && root_->view() == window) return;
    if (root_) {
        overlay_.unset_child();
        dropMirror(root_);
    }
    root_ = buildMirror(window);
    root_->setCovered(messenger_->get_visible());
    overlay_.set_child(*root_);
}

ViewWidget* Presenter::buildMirror(const std::shared_ptr<UIView>& view) {
    if (auto* existing = mirrorOf(*view)) return existing;
    auto widget = std::make_unique<ViewWidget>(view, painter_);
    auto* raw = widget.get();
    mirrors_[view->weak_from_this()] = std::move(widget);
    webViews_->attach(*raw);
    if (std::dynamic_pointer_cast<UIActivityIndicatorView>(view)) {
        spinners_.insert(raw);
        // A turning spinner that comes into sight (its screen shown, a view over it gone) needs
        // the frame clock again.
        raw->signal_map().connect([this] { tickWhileMoving(); });
    }
    // Views the model lays over a web page (its scroll view) leave the page's pointer events to it.
    auto holder = view->superview();
    if (isPage(holder)) raw->set_can_target(false);
    reconcile(*raw);
    return raw;
}

void Presenter::releaseFocus(Gtk::Widget& widget) {
    // The toolkit hands the focus of a control that goes or hides to the nearest holder that takes
    // it (a page as a whole, heard as "Web page"): it waits nowhere, which is not said, until the
    // model's focus has its place on the screen that shows.
    auto* focus = gtk_window_get_focus(window_.gobj());
    auto* held = GTK_WIDGET(widget.gobj());
    if (focus && (focus == held || gtk_widget_is_ancestor(focus, held))) gtk_window_set_focus(window_.gobj(), nullptr);
}

void Presenter::dropMirror(ViewWidget* widget) {
    if (!widget) return;
    releaseFocus(*widget);
    if (widget == caretShown_) caretShown_ = nullptr;
    namesWaiting_.erase(widget);
    if (widget == modal_) modal_ = nullptr;
    for (auto* child = widget->get_first_child(); child;) {
        auto* next = child->get_next_sibling();
        if (auto* mirror = dynamic_cast<ViewWidget*>(child)) dropMirror(mirror);
        child = next;
    }
    webViews_->detach(*widget);
    spinners_.erase(widget);
    stowed_.erase(widget);
    if (widget->get_parent() && widget != root_) widget->unparent();
    if (widget == root_) root_ = nullptr;
    if (widget == inputView_) inputView_ = nullptr;
    for (auto it = mirrors_.begin(); it != mirrors_.end(); ++it) {
        if (it->second.get() == widget) {
            mirrors_.erase(it);
            break;
        }
    }
}

void Presenter::stowMirror(ViewWidget& widget) {
    // A node a screen reader has been told of answers for as long as it stays in the window: one
    // taken out, with the screen it was on as the next screen comes, answers nothing, and a reader
    // running behind says the control it is reading by its role alone. The mirror is dropped once
    // its view is gone (purgeStowed); a view that comes back finds its mirror as it was.
    if (widget.stowed()) return;
    releaseFocus(widget);
    if (caretShown_ && (caretShown_ == &widget || caretShown_->is_ancestor(widget))) caretShown_ = nullptr;
    widget.setStowed(true);
    stowed_.insert(&widget);
    // The model says nothing when a view goes. Stowed mirrors whose views are gone are dropped at
    // the next change the window shows, before the focus moves (a screen reader behind, reading the
    // next focus, would find the control it last heard gone in the middle of it, and say nothing).
    // A stowed page is looked at once a second too: its engine must not go on running for long
    // once its view is gone.
    const auto pagesStowed = [this] {
        return std::any_of(stowed_.begin(), stowed_.end(), [this](ViewWidget* m) { return webViews_->enginesWithin(*m); });
    };
    if (!stowedPurge_.connected() && pagesStowed())
        stowedPurge_ = Glib::signal_timeout().connect_seconds(
            [this, pagesStowed] {
                purgeStowed();
                return pagesStowed();
            },
            1, Glib::PRIORITY_LOW);
}

void Presenter::purgeStowed() {
    std::vector<ViewWidget*> gone;
    for (auto* mirror : stowed_)
        if (!mirror->view()) gone.push_back(mirror);
    // (Dropping one drops the stowed mirrors it holds, which are then no longer listed.)
    for (auto* mirror : gone)
        if (stowed_.count(mirror)) dropMirror(mirror);
}

void Presenter::reconcile(ViewWidget& widget) {
    auto view = widget.view();
    if (!view) return;
    const auto& subviews = view->subviews();
    // Mirrors of views that are gone go (with their subtrees); those of views that only left this
    // view are stowed.
    for (auto* child = widget.get_first_child(); child;) {
        auto* next = child->get_next_sibling();
        if (auto* mirror = dynamic_cast<ViewWidget*>(child)) {
            auto model = mirror->view();
            if (!model) dropMirror(mirror);
            else if (std::find(subviews.begin(), subviews.end(), model) == subviews.end()) stowMirror(*mirror);
        }
        child = next;
    }
    for (const auto& subview : subviews) {
        auto* mirror = buildMirror(subview);
        if (mirror->get_parent() != &widget) {
            if (mirror->get_parent()) mirror->unparent();
            mirror->insert_at_end(widget);
        }
        if (stowed_.erase(mirror)) mirror->setStowed(false);
    }
    widget.arrange();
    widget.queue_allocate();
    widget.queue_draw();
}

void Presenter::redrawLayer(const ModelObject& object) {
    const auto* layer = dynamic_cast<const CALayer*>(&object);
    while (layer && !layer->view() && layer->superlayer()) layer = layer->superlayer().get();
    if (layer && layer->view()) {
        if (auto* mirror = mirrorOf(*layer->view())) {
            mirror->syncState();
            mirror->queue_draw();
            return;
        }
    }
    if (root_) root_->queue_draw();
}

void Presenter::onChange(const ModelObject& object, std::string_view property) {
    queueRing();
    if (dynamic_cast<const UIApplication*>(&object)) {
        if (property == "keyWindow") {
            if (auto key = UIApplication::shared()->keyWindow()) showWindow(key);
        }
        return;
    }
    if (dynamic_cast<const CALayer*>(&object)) {
        redrawLayer(object);
        return;
    }
    if (webViews_->modelChanged(object, property)) return;
    if (const auto* controller = dynamic_cast<const UIViewController*>(&object)) {
        if (property == "transition" && controller->lastTransition()) {
            animate(*controller->lastTransition(), *controller);
        }
        // An alert's title and message name its box.
        if (auto view = controller->viewIfLoaded()) {
            if (auto* mirror = mirrorOf(*view)) mirror->syncAccessible();
        }
        redrawAll();  // titles in bars, alert texts and buttons
        return;
    }
    if (property == "firstResponder" || property == "editing" || property == "inputView") {
        if (focusedField()) {
            gtk_im_context_focus_in(im_);
        } else {
            gtk_im_context_focus_out(im_);
        }
        showInputView();
    }
    auto* mirror = mirrorOf(object);
    if (!mirror) {
        // Bar items and other objects drawn by their owner's mirror.
        redrawAll();
        return;
    }
    if (property == "subviews") {
        reconcile(*mirror);
        // The edited field may have left the window with its screen: its wheels go with it.
        showInputView();
    } else if (property == "contentOffset") {
        mirror->queue_allocate();
    } else if (property == "frame") {
        // A field's input view is sized by the model as it comes up.
        if (mirror == inputView_) mirror->set_size_request(kWidth, static_cast<int>(std::lround(mirror->view()->frame().height())));
        // A view that moved may come elsewhere in its holder's reading order.
        if (auto* holder = dynamic_cast<ViewWidget*>(mirror->get_parent()); holder && mirror != inputView_) reconcile(*holder);
        if (auto* parent = mirror->get_parent()) parent->queue_allocate();
        mirror->queue_allocate();
    } else if (property == "hidden" || property == "alpha") {
        if (mirror->view() && mirror->view()->isHidden()) releaseFocus(*mirror);
        mirror->syncState();
    } else if (property == "animating") {
        tickWhileMoving();
    }
    mirror->syncAccessible();
    webViews_->changed(property, *mirror);
    mirror->queue_draw();
}

namespace {

// The screen presented over `controller`, if any: an alert or the share sheet is a box over the
// screen, not a screen.
std::shared_ptr<UIViewController> presentedScreen(const UIViewController& controller) {
    auto presented = controller.presentedViewController();
    if (std::dynamic_pointer_cast<UIAlertController>(presented) || std::dynamic_pointer_cast<UIActivityViewController>(presented))
        return nullptr;
    return presented;
}

// Whether `controller`, or a screen inside it, has a screen presented over it: a screen that
// covers the whole window takes the presenting screens' views out of it while it shows.
bool presentsScreen(const UIViewController& controller, int depth = 0) {
    if (depth > 64) return false;
    if (presentedScreen(controller)) return true;
    for (const auto& child : controller.children())
        if (presentsScreen(*child, depth + 1)) return true;
    return false;
}

// The screen a person sees on top: from the window's root, through what is presented over it (not
// an alert or the share sheet, which name their own boxes), a navigation stack's top, and a
// container's child that fills it (a screen switched in whole; not a part of a screen, such as
// the welcome screen's carousel).
std::shared_ptr<UIViewController> frontScreen(const UIWindow& window) {
    auto controller = window.rootViewController();
    for (int depth = 0; controller && depth < 64; ++depth) {
        if (auto presented = presentedScreen(*controller)) {
            controller = presented;
            continue;
        }
        if (auto stack = std::dynamic_pointer_cast<UINavigationController>(controller)) {
            if (auto top = stack->topViewController()) {
                controller = top;
                continue;
            }
            break;
        }
        auto view = controller->viewIfLoaded();
        std::shared_ptr<UIViewController> front;
        for (const auto& child : controller->children()) {
            auto shown = child->viewIfLoaded();
            if (!view || !shown) continue;
            if (presentsScreen(*child)) {
                front = child;
                break;
            }
            if (!shown->window() || shown->isHidden() || shown->alpha() <= 0) continue;
            bool inside = false;
            for (auto holder = shown->superview(); holder && !inside; holder = holder->superview()) inside = holder == view;
            const CGRect f = UIFocus::windowFrame(*shown), b = UIFocus::windowFrame(*view);
            // A child that fills the screen, or all of it below its bars (a tab's screen), is the
            // screen too; a carousel's pages are part of their screen.
            if (inside && f.width() >= b.width() && f.height() >= b.height() * 3 / 4 &&
                !std::dynamic_pointer_cast<UIPageViewController>(child))
                front = child;
        }
        if (!front) break;
        controller = front;
    }
    return controller;
}

// A screen's name: its navigation title, else the name its view is given, else its first heading.
std::optional<std::string> screenName(const UIViewController& screen) {
    if (screen.title() && !screen.title()->empty()) return screen.title();
    auto view = screen.viewIfLoaded();
    if (!view) return std::nullopt;
    if (view->accessibilityLabel() && !view->accessibilityLabel()->empty()) return view->accessibilityLabel();
    std::optional<std::string> heading;
    std::function<void(const UIView&)> findHeading = [&](const UIView& v) {
        if (v.isHidden() || heading) return;
        if (auto* label = dynamic_cast<const UILabel*>(&v);
            label && (label->accessibilityTraits() & UIView::accessibilityHeader) && label->text() && !label->text()->empty()) {
            heading = label->text();
            return;
        }
        for (const auto& sub : v.subviews()) findHeading(*sub);
    };
    findHeading(*view);
    return heading;
}

}  // namespace

void Presenter::keepFocusBeforePanel(GtkWidget* focus) {
    if (focusBeforePanel_)
        g_object_remove_weak_pointer(G_OBJECT(focusBeforePanel_), reinterpret_cast<gpointer*>(&focusBeforePanel_));
    focusBeforePanel_ = focus && !gtk_widget_is_ancestor(focus, GTK_WIDGET(messenger_->gobj())) ? focus : nullptr;
    if (focusBeforePanel_)
        g_object_add_weak_pointer(G_OBJECT(focusBeforePanel_), reinterpret_cast<gpointer*>(&focusBeforePanel_));
}

void Presenter::syncTitle() {
    // The window's title and accessible name follow the screen on top ("Quillmoret — Sign in"), so
    // that a person switching windows, and a screen reader, hear where they are; a screen without
    // a name gives the window the program's name alone.
    auto window = root_ ? std::dynamic_pointer_cast<UIWindow>(root_->view()) : nullptr;
    auto screen = window ? frontScreen(*window) : nullptr;
    auto box = window ? frontPresented(*window) : nullptr;
    frontScreen_ = screen;
    frontBox_ = std::dynamic_pointer_cast<UIAlertController>(box) || std::dynamic_pointer_cast<UIActivityViewController>(box)
                    ? box
                    : nullptr;
    // The messenger panel covers the screen while it shows: the window is named after it.
    const auto name = messenger_->get_visible() ? std::optional<std::string>(MessengerPanel::kAssistantName)
                      : screen                  ? screenName(*screen)
                                                : std::nullopt;
    const std::string title = name ? std::string(kTitle) + " \u2014 " + *name : kTitle;
    // A screen reader takes a dialog the focus came into (an alert's button) for the window it
    // reads, and lets a rename of the window itself pass unsaid until the focus has come out of the
    // dialog: an alert that closes onto another screen would leave that screen unnamed. The window
    // takes the new name as the focus comes to the screen's control, and it is said after it.
    if (focusInDialog_) {
        if (title == title_) titleWaiting_.reset();
        else titleWaiting_ = title;
        return;
    }
    titleWaiting_.reset();
    setTitle(title);
}

void Presenter::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    // Named nothing for a moment first. A screen reader notes the window's name as it is each time
    // it reads a focused control, and says a new name only when it differs from the one noted:
    // one running behind, reading the last screen's control after the window took this name,
    // would note this name and then take the change for none. The name it notes is always
    // followed by a change to none and one to this name, so it says each new name once.
    gtk_accessible_update_property(GTK_ACCESSIBLE(window_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
    // (The toolkit names the window after its title as it sets it.)
    window_.set_title(title);
    gtk_accessible_update_property(GTK_ACCESSIBLE(window_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
}

void Presenter::syncModal() {
    auto box = frontBox_.lock();
    auto* dialog = box && box->viewIfLoaded() ? mirrorOf(*box->viewIfLoaded()) : nullptr;
    if (dialog != modal_) {
        if (modal_) gtk_accessible_reset_property(GTK_ACCESSIBLE(modal_->gobj()), GTK_ACCESSIBLE_PROPERTY_MODAL);
        if (dialog) gtk_accessible_update_property(GTK_ACCESSIBLE(dialog->gobj()), GTK_ACCESSIBLE_PROPERTY_MODAL, TRUE, -1);
        modal_ = dialog;
    }
    if (!root_) return;
    for (auto* child = root_->get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* mirror = dynamic_cast<ViewWidget*>(child)) mirror->setCovered(dialog && mirror != dialog);
    }
}

void Presenter::redrawAll() {
    for (auto& [key, mirror] : mirrors_) mirror->queue_draw();
}

void Presenter::showInputView() {
    // A field's own input view (a date picker) shows where the keyboard would be.
    auto field = focusedField();
    // A field still edited on a screen that has gone (Escape from the date of birth) shows no
    // wheels: they leave with their screen.
    auto wanted = field && field->window() ? field->inputView() : nullptr;
    if (inputView_ && inputView_->view() == wanted) return;
    if (inputView_) {
        overlay_.remove_overlay(*inputView_);
        auto* old = inputView_;
        inputView_ = nullptr;
        for (auto it = mirrors_.begin(); it != mirrors_.end(); ++it) {
            if (it->second.get() == old) {
                // Drop its subtree's mirrors, then the mirror itself (no longer parented).
                for (auto* child = old->get_first_child(); child;) {
                    auto* next = child->get_next_sibling();
                    if (auto* m = dynamic_cast<ViewWidget*>(child)) dropMirror(m);
                    child = next;
                }
                spinners_.erase(old);
                mirrors_.erase(it);
                break;
            }
        }
    }
    if (!wanted) return;
    inputView_ = buildMirror(wanted);
    const double height = wanted->frame().height();
    inputView_->set_size_request(kWidth, static_cast<int>(height));
    inputView_->set_valign(Gtk::Align::END);
    inputView_->set_halign(Gtk::Align::START);
    overlay_.add_overlay(*inputView_);
    // The ring stays over the wheels it may ring.
    overlay_.remove_overlay(ring_);
    overlay_.add_overlay(ring_);
}

void Presenter::animate(const UIViewController::Transition& transition, const UIViewController& controller) {
    auto animation = std::make_unique<Animation>();
    animation->paged = dynamic_cast<const UIPageViewController*>(&controller) != nullptr;
    auto from = transition.from.lock();
    auto to = transition.to.lock();
    animation->from = from ? from->weak_from_this() : std::weak_ptr<const ModelObject>();
    animation->to = to ? to->weak_from_this() : std::weak_ptr<const ModelObject>();
    animation->kind = transition.kind;
    // Alerts and sheets dim the window in and out rather than sliding; their boxes are opaque.
    for (const auto& v : {from, to}) {
        auto controller = v ? v->viewController() : nullptr;
        if (std::dynamic_pointer_cast<UIAlertController>(controller) ||
            std::dynamic_pointer_cast<UIActivityViewController>(controller)) {
            animation->kind = UIViewController::Transition::Kind::crossDissolve;
            animation->backdrop = true;
        }
    }
    animation->duration = transition.duration * slowdown();
    // A slide stays inside the container it happens in.
    if (animation->kind == UIViewController::Transition::Kind::push ||
        animation->kind == UIViewController::Transition::Kind::pop) {
        auto* mirror = to ? mirrorOf(*to) : nullptr;
        if (mirror && mirror->get_parent()) mirror->get_parent()->set_overflow(Gtk::Overflow::HIDDEN);
    }
    animation->start = 0;
    animations_.push_back(std::move(animation));
    overlay_.queue_draw();
    tickWhileMoving();
}

namespace {
// How long after the first frame the fonts are readied (see ViewPainter::readyNextFont).
constexpr guint kReadyFontsAfterMs = 600;
}  // namespace

void Presenter::afterFirstFrame() {
    if (firstFrameHandler_ || firstFrameClock_) return;
    firstFrameClock_ = window_.get_frame_clock();
    if (!firstFrameClock_) return;
    firstFrameHandler_ = g_signal_connect(firstFrameClock_->gobj(), "after-paint",
                                          G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
                                              auto* self = static_cast<Presenter*>(data);
                                              g_signal_handler_disconnect(clock, std::exchange(self->firstFrameHandler_, 0));
                                              self->webViews_->firstFrameShown();
                                              // While the launch screen shows, once the start-up's own work
                                              // (the web engine's library and spare view, the font library's
                                              // set-up, which runs on a thread of its own) has had its turn:
                                              // then at the loop's spare moments.
                                              g_timeout_add_full(G_PRIORITY_LOW, kReadyFontsAfterMs, +[](gpointer) -> gboolean {
                                                  g_idle_add_full(G_PRIORITY_LOW, +[](gpointer) -> gboolean {
                                                      return ViewPainter::readyNextFont();
                                                  }, nullptr, nullptr);
                                                  return G_SOURCE_REMOVE;
                                              }, nullptr, nullptr);
                                          }),
                                          this);
}

bool Presenter::screensMoving() const {
    // The model's change of screens, which the window plays at the same length (a slowed-down
    // window plays it longer: input goes on as soon as the model takes it again).
    return isScreenTransitionRunning();
}

bool Presenter::keysWait() const {
    return screensMoving() || isScreenChangeAwaited();
}

bool Presenter::screensSliding() const {
    return std::any_of(animations_.begin(), animations_.end(), [](const auto& a) { return !a->paged; });
}

bool Presenter::moving() const {
    if (!animations_.empty()) return true;
    for (auto* mirror : spinners_) {
        auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(mirror->view());
        if (spinner && spinner->isAnimating() && mirror->get_mapped()) return true;
    }
    return false;
}

void Presenter::tickWhileMoving() {
    if (tickId_ || !moving()) return;
    tickId_ = overlay_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) { return tick(clock); });
}

bool Presenter::tick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    using Kind = UIViewController::Transition::Kind;
    for (auto it = animations_.begin(); it != animations_.end();) {
        auto& a = **it;
        if (a.start == 0) a.start = now;
        const double t = a.duration > 0 ? std::min(1.0, (now - a.start) / (a.duration * 1e6)) : 1.0;
        const double e = 1 - std::pow(1 - t, 3);  // ease out
        auto place = [&](const std::weak_ptr<const ModelObject>& which, bool incoming) {
            auto object = which.lock();
            auto* mirror = object ? mirrorOf(*object) : nullptr;
            if (!mirror) return;
            mirror->offsetX = mirror->offsetY = 0;
            mirror->fade = 1;
            if (a.backdrop) {
                // The box shows whole from the start of a presentation and goes at the start of a
                // dismissal; only the dimming fades.
                mirror->backdrop = t < 1 ? (incoming ? e : 1 - e) : (incoming ? 1 : 0);
                mirror->boxShown = incoming;
                mirror->queue_draw();
                return;
            }
            if (t < 1) {
                switch (a.kind) {
                    case Kind::push: mirror->offsetX = incoming ? kWidth * (1 - e) : -kWidth * 0.3 * e; break;
                    case Kind::pop: mirror->offsetX = incoming ? -kWidth * 0.3 * (1 - e) : kWidth * e; break;
                    case Kind::present: if (incoming) mirror->offsetY = kHeight * (1 - e); break;
                    case Kind::dismiss: if (!incoming) mirror->offsetY = kHeight * e; break;
                    case Kind::crossDissolve:
                    case Kind::other: mirror->fade = incoming ? e : 1 - e; break;
                }
            }
            mirror->syncState();
            mirror->setSliding(mirror->offsetX != 0 || mirror->offsetY != 0);
            if (auto* parent = mirror->get_parent()) parent->queue_allocate();
        };
        place(a.from, false);
        place(a.to, true);
        if (t >= 1) {
            auto object = a.to.lock();
            auto* mirror = object ? mirrorOf(*object) : nullptr;
            if (auto* parent = mirror ? dynamic_cast<ViewWidget*>(mirror->get_parent()) : nullptr) parent->syncState();
            it = animations_.erase(it);
            queueRing();
        } else {
            ++it;
        }
    }
    // Spinners turn about once a second.
    for (auto* mirror : spinners_) {
        auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(mirror->view());
        if (spinner && spinner->isAnimating() && mirror->get_mapped()) {
            mirror->phase = std::fmod(now / 1e6, 1.0);
            mirror->queue_draw();
        }
    }
    if (moving()) return true;
    tickId_ = 0;  // removed as this returns; the next transition or turning spinner adds it again
    return false;
}

// ---- Input

bool Presenter::clickPresentedButtons(CGPoint point) {
    auto window = root_ ? std::dynamic_pointer_cast<UIWindow>(root_->view()) : nullptr;
    auto presented = window ? frontPresented(*window) : nullptr;
    if (!presented) return false;
    const auto view = presented->viewIfLoaded();
    if (!view) return false;
    const CGRect frame = view->frame();
    auto inside = [&](CGRect r) {
        return point.x >= frame.minX() + r.minX() && point.x < frame.minX() + r.maxX() &&
               point.y >= frame.minY() + r.minY() && point.y < frame.minY() + r.maxY();
    };
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(presented)) {
        for (const auto& b : ViewPainter::alertButtons(*alert, view->bounds())) {
            if (inside(b.frame)) {
                UserInput::tapAlertAction(alert, b.title);
                return true;
            }
        }
        return false;
    }
    if (auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(presented)) {
        for (const auto& b : ViewPainter::shareButtons(view->bounds())) {
            if (!inside(b.frame)) continue;
            pressShareButton(sheet, b.title == ViewPainter::kCopyTitle);
            return true;
        }
        return true;  // the sheet covers the window
    }
    return false;
}

void Presenter::pressShareButton(const std::shared_ptr<UIActivityViewController>& sheet, bool copy) {
    if (copy) {
        std::string text;
        for (const auto& item : sheet->activityItems()) text += (text.empty() ? "" : "\n") + item;
        window_.get_clipboard()->set_text(text);
        UserInput::finishActivity(sheet, std::string(kCopyActivity), true);
    } else {
        UserInput::finishActivity(sheet, std::nullopt, false);
    }
}

bool Presenter::turnWheel(CGPoint point, std::optional<int> rows) {
    auto view = inputView_ ? inputView_->view() : nullptr;
    if (!view) return false;
    const double top = kHeight - view->frame().height();
    if (point.y < top) return false;
    // The date picker's wheels: a tap on a row above or below the middle one turns that wheel to it;
    // a drag turns it by the rows it moves; the mouse wheel by one row a notch.
    if (auto picker = std::dynamic_pointer_cast<UIDatePicker>(view)) {
        const CGPoint local{point.x, point.y - top};
        const int turn = rows.value_or(
            static_cast<int>(std::lround((local.y - view->frame().height() / 2) / ViewPainter::kWheelRow)));
        if (turn == 0) return true;
        const double column = local.x / view->frame().width();
        const auto wheel = column < ViewPainter::kWheelColumns[1]   ? UserInput::Wheel::month
                           : column < ViewPainter::kWheelColumns[2] ? UserInput::Wheel::day
                                                                    : UserInput::Wheel::year;
        UserInput::turnWheel(picker, wheel, turn);
    }
    return true;
}

void Presenter::slideTo(CGPoint point) {
    auto slider = sliding_.lock();
    if (!slider) return;
    // The thumb's centre travels between half a thumb from either end, as the slider is drawn.
    const double x = localPoint(slider, point).x, inset = ViewPainter::kSliderThumb / 2;
    const double span = slider->frame().width() - 2 * inset;
    const double f = span > 0 ? std::clamp((x - inset) / span, 0.0, 1.0) : 0;
    UserInput::slide(slider, static_cast<float>(slider->minimumValue() +
                                                 f * (slider->maximumValue() - slider->minimumValue())));
}

void Presenter::onDragEnd(double dx, double dy) {
    if (std::exchange(panelPress_, false)) return;
    // Screens began to move since the press, or were moving at it: the release reaches neither.
    if (std::exchange(pressDropped_, false) || screensMoving()) {
        sliding_.reset();
        return;
    }
    const CGPoint start{dragStartX_, dragStartY_};
    if (sliding_.lock()) {
        slideTo({start.x + dx, start.y + dy});
        sliding_.reset();
        return;
    }
    const bool tap = std::hypot(dx, dy) < kSwipeDistance;
    // Dragging a wheel up brings the later rows to the middle.
    if (turnWheel(start, tap ? std::nullopt : std::optional<int>(std::lround(-dy / ViewPainter::kWheelRow)))) return;
    if (tap) {
        if (clickPresentedButtons(start)) return;
        auto hit = UserInput::hitTest(start);
        if (auto bar = std::dynamic_pointer_cast<UINavigationBar>(hit);
            bar && localPoint(bar, start).x < ViewPainter::kBackButtonWidth && UserInput::tapBackButton(bar)) {
            return;
        }
        // A tab bar's items are drawn by the bar: a tap selects the item under the finger.
        if (auto tabBar = std::dynamic_pointer_cast<UITabBar>(hit); tabBar && tabBar->items() &&
                                                                    !tabBar->items()->empty()) {
            const CGPoint local = localPoint(tabBar, start);
            const auto& items = *tabBar->items();
            const auto index = static_cast<std::size_t>(
                std::clamp(local.x / (tabBar->frame().width() / items.size()), 0.0, items.size() - 1.0));
            UserInput::selectTab(tabBar, items[index]);
            return;
        }
        UserInput::tapAt(start);
        return;
    }
    UISwipeGestureRecognizer::Direction direction;
    if (std::abs(dx) > std::abs(dy)) {
        direction = dx < 0 ? UISwipeGestureRecognizer::left : UISwipeGestureRecognizer::right;
    } else {
        direction = dy < 0 ? UISwipeGestureRecognizer::up : UISwipeGestureRecognizer::down;
    }
    UserInput::swipeAt(start, direction);
}

}  // namespace gtkpresenter
