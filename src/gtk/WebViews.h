#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gtk/PageNodes.h"

struct _WebKitNetworkSession;
struct _WebKitWebView;
struct _GtkWidget;

namespace uikit {
class ModelObject;
class UIView;
}
namespace webkit {
class WKWebView;
class WKWebsiteDataStore;
}

namespace gtkpresenter {

class ViewWidget;

// Backs the model's web views with WebKitGTK views.
//
// The plain web view shows the HTML text the model holds, with JavaScript off. A script-running
// web view follows its model: each load starts in the engine with the model request's headers,
// reloads and scripts go through (a script's value or error comes back to the model), the top-level
// document's posts to the registered script-message handlers reach the model as JSON text with the
// document's address (frames inside the page cannot post), the top-level page's navigations are put
// to the model (whose navigation delegate decides; frames inside the page load in place), a page's
// new window is put to the model's UI delegate, the page the engine shows is reported back, and a
// removal of website data from the model's store clears the engine's data.
// Every page keeps its data under one folder of the application's, not in WebKit's default place.
//
// WebKit's libraries are not loaded with the program: after the window's first frame (or at the
// first web view, if one comes before it) a thread loads them, and pages wait for them, showing
// their mirror's background. Starting WebKit's web process takes most of a second too. Once the
// libraries are in, after the window's first frame, a spare engine view with an empty page starts
// one while the main loop is idle, so that the first script-running page (home's, after the launch
// screen's wait) loads in a process that is already there. Making the view and starting its process
// each hold the main loop for a good part of a tenth of a second, so they are done in two turns of
// the loop, and the launch screen is drawn between them. A page that comes while the spare's empty
// page is still on its way takes the spare all the same and starts loading once it is in: never a
// second web process beside a late spare. A page that comes between the two turns takes the view
// as it is, and its own load starts the process.
//
// No page ever downloads a file: every download the engine would start, in any view and either
// session (a link with a download attribute, a blob, an attachment, a frame's), is refused with a
// console line, and an answer marked as an attachment is not even let through to become one; the
// model's web view hears of each refusal (the in-app browser tells the person).
//
// A script-running page whose view leaves the window while the view lives on (its screen covered
// by a full-screen presentation, or by a pushed one) keeps its engine out of sight, page and
// focused control as they were, and gets it back when the view returns; the engine goes once the
// view itself is gone.
class WebViews {
  public:
    explicit WebViews(const std::filesystem::path& dataFolder);
    ~WebViews();

    // Keeps WebKit's sandbox on where this machine can run it; when it cannot (no user namespaces
    // for bubblewrap), turns it off and says so on the console, as it does when the environment
    // turned it off already. Call at start-up: it only reads the environment. The check itself
    // runs bubblewrap once, beside the loading of WebKit's libraries, and is answered before the
    // first web view.
    static void prepareSandbox();

    // The window has drawn its first frame: WebKit's libraries may load, and the spare view may start
    // WebKit's processes.
    void firstFrameShown();

    // A mirror of a web view was built: give it an engine view.
    void attach(ViewWidget& mirror);
    // The model web view that `mirror` shows changed.
    void changed(std::string_view property, ViewWidget& mirror);
    // A model object that belongs to web views changed (handlers, website data); true when it was one.
    bool modelChanged(const uikit::ModelObject& object, std::string_view property);
    // The mirror goes: its engine goes too, or is kept while its view lives (above).
    void detach(ViewWidget& mirror);
    // Where the keyboard's focus goes in a page it enters: the control the page had focused, or,
    // entering by Tab or Shift+Tab, the page's first or last control.
    enum class Entry { keep, first, last };
    // The keyboard's focus: gives it to the page `mirror` shows (to the node of one of its controls;
    // nowhere until its document has listed them); false when it shows none.
    bool focusPage(ViewWidget& mirror, Entry entry = Entry::keep);
    // Whether the window's keyboard focus is inside one of the pages.
    bool pageHasFocus() const { return focusedPage() != nullptr; }
    // The model's web view whose page holds the window's keyboard focus, if any.
    std::shared_ptr<uikit::UIView> focusedPage() const;
    // Before Shift+Tab goes to the page that has the focus, after a click: the page's engine goes
    // back from its focused control, though the click left the engine's starting point inside it.
    void backFromFocusedControl();
    // Whether `holder` is the mirror of a page that has an engine, or holds one.
    bool enginesWithin(const Gtk::Widget& holder) const;
    // The model's web view whose engine holds `widget` (its own widget or one inside it), if any.
    std::shared_ptr<uikit::UIView> pageHolding(_GtkWidget* widget) const;
    // Whether `widget` is a page's own widget where the page as a whole is not to hold the focus: it
    // lists a control (whose node takes it) or nothing at all, or its document has not listed yet.
    bool wholePageMisfocused(_GtkWidget* widget) const;
    // A press at (x, y) of the page `mirror` shows (its own points): the node of the control there
    // (else of the page's focused control) takes the window's focus, and the engine's own grab of
    // the press, which would give it to the page as a whole, is kept off. False when the page lists
    // no control.
    bool pressPage(ViewWidget& mirror, double x, double y);
    // The pointer's button came up after pressPage (or the press went elsewhere): the page may take
    // the focus again once the release has gone through the window.
    void pressReleased();
    // Called each time a page has listed its controls, or its awaited document did not come: the
    // focus waiting for them may go on.
    void onListed(std::function<void()> listed) { listed_ = std::move(listed); }

    struct Engine;
    // What the engine's download and answer signals are handed: not `this`, whose handlers the
    // spare's hand-over disconnects.
    struct DownloadGuard {
        WebViews* owner;
    };
    // A download from `view` (null when none) of `address` was refused.
    void refuseDownload(_WebKitWebView* view, const std::string& address);
    // The page's controls its engine listed for its document `document` (see WebViews.cpp): nodes
    // inside the page's widget.
    void showPageTree(Engine& engine, const std::string& document, const std::vector<PageItem>& parts);
    // Presses the page's control of number `index` in its last list (a screen reader's press).
    void pressListed(Engine& engine, int index);
    // The page's awaited document failed to come.
    void documentKept(Engine& engine);

  private:
    struct Loading;
    void startLoading();
    void libraryLoaded(Loading& loading);
    Engine* engineOf(ViewWidget& mirror) const;
    // The model's web view whose engine widget `matches`, if any.
    std::shared_ptr<uikit::UIView> pageWhere(const std::function<bool(_GtkWidget* page)>& matches) const;
    void loadPlain(Engine& engine);
    // Registers the handler of the page's list of controls once; true when it was registered now.
    bool listPage(Engine& engine);
    void syncHandlers(Engine& engine);
    void syncRequests(Engine& engine);
    void syncScripts(Engine& engine);
    // The session of pages that keep nothing on disk, made when the first such page comes.
    _WebKitNetworkSession* ephemeralSession();
    void makeSpare();
    void loadSpare();
    void spareLoaded();
    // The spare engine view, for a page in the persistent session; null when there is none. The
    // engine starts its page only once the spare's empty page is in (see `awaitingSpare`).
    _WebKitWebView* takeSpare(Engine& engine);
    // Connects a script-running engine view to its model and sends the model's state.
    void follow(Engine& engine);
    // Sends the model's handlers, loads and scripts the engine has not had yet.
    void syncModel(Engine& engine);
    // Engines kept while their view is out of the window: `unpark` takes back the one of `view`;
    // `purgeParked` lets go of those whose view is gone.
    std::unique_ptr<Engine> unpark(const uikit::UIView& view);
    void schedulePurge();
    void purgeParked();
    // Disconnects an engine from its model and lets go of its view.
    void release(std::unique_ptr<Engine> engine);

    std::filesystem::path dataFolder_;
    bool firstFrameShown_ = false;
    std::shared_ptr<Loading> loading_;  // while the libraries load
    std::thread loader_;
    bool failed_ = false;                // the libraries could not be loaded: pages stay empty
    std::vector<ViewWidget*> waiting_;   // mirrors of pages that came before the libraries
    std::weak_ptr<const webkit::WKWebsiteDataStore> removalWaiting_;
    // Made once the libraries are in.
    _WebKitNetworkSession* session_ = nullptr;
    _WebKitNetworkSession* ephemeral_ = nullptr;  // see ephemeralSession
    std::map<ViewWidget*, std::unique_ptr<Engine>> engines_;
    std::vector<std::unique_ptr<Engine>> parked_;  // pages whose view is out of the window
    unsigned purgeSource_ = 0;
    _WebKitWebView* spare_ = nullptr;
    bool spareReady_ = false;
    bool spareWanted_ = true;  // until a spare is made or a page came first
    Engine* spareTaker_ = nullptr;  // took the spare before its empty page was in
    unsigned spareSource_ = 0;
    unsigned spareLoadSource_ = 0;  // the spare's empty page is yet to be asked for
    int removalsSeen_ = 0;
    DownloadGuard downloads_{this};
    std::function<void()> listed_;
    // A pressed page's own widget (held), kept from taking the focus itself until the press has
    // gone through the window.
    _GtkWidget* pressed_ = nullptr;
    unsigned pressSource_ = 0;
};

}  // namespace gtkpresenter
