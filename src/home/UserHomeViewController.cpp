/*
 * Drives the home screen: a web view on the web application's pages, with tabs, a chat button, an
 * invitation page and a notice for failed loads around it. Tabs, notifications and chat choose a
 * page, and loadWebViewContent requests it with the identity token. The page answers through
 * userContentController, which checks where a message came from and hands it to a bridge method.
 * Addresses outside the application go through the shared link service to a separate browser.
 * Marks in UserDefaults carry choices such as an open chat or hidden bars from one appearance to
 * the next. Screens must come from make(), which connects the services.
 */
#include "home/UserHomeViewController.h"

#include <exception>
#include <iostream>
#include <stdexcept>

#include "core/Config.h"
#include "core/Constants.h"
#include "core/HDAPIHandler.h"
#include "core/QuillmoretError.h"
#include "core/ValidatorUtil.h"
#include "home/ExternalLinkServiceImpl.h"
#include "home/WebLinks.h"
#include "identity/RegisterServiceImpl.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/chat/Messenger.h"
#include "platform/foundation/ConsoleText.h"
#include "platform/foundation/LimitedLine.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITabBarItem.h"
#include "shell/AppDelegate.h"
#include "shell/PushNotificationServiceImpl.h"
#include "shell/ScreenControls.h"
#include "shell/Unreachable.h"
#include "survey/SurveyServiceImpl.h"

namespace {

// Page names are appended to Config::webviewURL() as they stand to form the address that is
// loaded.
constexpr const char* kPageFeed = "feed";
constexpr const char* kPageProfile = "profile";
// The notification codes handleNotification knows; it ignores any other code.
constexpr const char* kRefreshCards = "refresh-cards";
constexpr const char* kShowReferralScreen = "show-referral-screen";
constexpr const char* kCatchAll = "Catch All";
constexpr const char* kPushIdError = "Error registering device for push notification";

// Bridge events and their fields.
constexpr const char* kEventKey = "event";
constexpr const char* kDataKey = "data";

// Analytics events.
constexpr const char* kDecodeTokenErrorEvent = "decode_token_error";
constexpr const char* kHomeTabEvent = "home_tab_click";
constexpr const char* kInviteTabEvent = "invite_tab_click";
constexpr const char* kShowBudgetEvent = "show_budget";
constexpr const char* kProfileEvent = "profile_button_click";
constexpr const char* kInviteEvent = "invite_clicked";
constexpr const char* kShowChatEvent = "show_chat";
constexpr const char* kSurveySuccessEvent = "survey_submission_successful";
constexpr const char* kSurveyFailureEvent = "survey_submission_failed";

// The screen's name as what it shows changes (the window is titled after it).
constexpr const char* kHomeName = "Home";
constexpr const char* kInviteName = "Invite";

constexpr double kChatButtonSide = 52;
constexpr double kChatButtonCornerRadius = 27.5;
constexpr double kChatButtonCentreY = 20.5;
constexpr double kTitleShift = 15;

// The home screen that handles the web application's messages: only the newest one.
std::weak_ptr<UserHomeViewController>& handlingScreen() {
    // Held weakly so that this record never keeps a closed screen alive; once the screen is gone,
    // lock() gives null and no screen matches.
    static std::weak_ptr<UserHomeViewController> screen;
    return screen;
}

// A "number" the page may dial: an optional leading "+" and digits, once spaces, dots, dashes and
// brackets are taken out. The "tel:" address made of it, or nothing. One pass over the text, so a
// page's number of any length is checked in time and stack of its own size.
std::optional<foundation::URL> telephoneAddress(const std::string& number) {
    std::string digits;
    bool international = false;
    for (char c : number) {
        if (c == ' ' || c == '.' || c == '-' || c == '(' || c == ')') continue;
        // A "+" counts only once and only before the first digit. "+1 (555) 010-0199" leaves the
        // digits 15550100199 with the international flag set and becomes "tel:+15550100199", while
        // "1+2" reaches the last branch and gives nothing.
        if (c == '+' && digits.empty() && !international) {
            international = true;
        } else if (c >= '0' && c <= '9') {
            digits.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    // A text of separators alone, a lone "+" or an empty text gets through the loop without a
    // digit and is turned down here.
    if (digits.empty()) return std::nullopt;
    return foundation::URL::parse(std::string("tel:") + (international ? "+" : "") + digits);
}

// What the page's messages make the screen say: the page decides how often, so each kind of line
// is limited.
struct BridgeLines {
    foundation::LimitedLine notFromApplication{"Bridge: further ignored messages are not reported"};
    foundation::LimitedLine noEvent{"Bridge: further messages without an event name are not reported"};
    foundation::LimitedLine unknownEvent{"Bridge: further unknown events (\"Catch All\") are not reported"};
    foundation::LimitedLine badCall{"Bridge: further CALLs without a phone number are not reported"};
    foundation::LimitedLine badEmail{"Bridge: further CHAT e-mails not taken are not reported"};
    foundation::LimitedLine badLink{"Bridge: further EXTERNAL_LINKs not opened are not reported"};
    foundation::LimitedLine newWindow{"Home: further new windows not opened are not reported"};
};

// One set for the whole process, so the limits go on counting when a new home screen replaces an
// older one.
BridgeLines& bridgeLines() {
    static BridgeLines lines;
    return lines;
}

// The pointer leads into data itself and is good only while that object lives unchanged. A field
// that is absent and a field that is not a text both give null, so callers cannot tell the two
// apart.
const nlohmann::json* textField(const nlohmann::json& data, const char* key) {
    const auto it = data.find(key);
    return (it != data.end() && it->is_string()) ? &*it : nullptr;
}

}  // namespace

// Two steps, because initService hands out shared pointers to the screen, and those cannot be had
// while the constructor is still running. A screen made without this method has no services.
std::shared_ptr<UserHomeViewController> UserHomeViewController::make() {
    auto screen = std::make_shared<UserHomeViewController>();
    screen->initService();
    return screen;
}

UserHomeViewController::~UserHomeViewController() {
    // The handler is held weakly, so nothing would call this screen any more; the name goes too, so
    // the page can tell that nobody listens.
    if (webView_) webView_->configuration().userContentController->removeScriptMessageHandler(kHandlerName);
}

void UserHomeViewController::initService() {
    surveyService_ = SurveyServiceImpl::sharedInstance();
    surveyService_->registerDelegate(sharedAs<UserHomeViewController>());
    // The rest of the screen tests this pointer before using it and falls back to the home tab, or
    // skips the step, when it is null.
    userHomeService_ = UserHomeServiceImpl::sharedInstance();
    if (userHomeService_) userHomeService_->registerDelegate(sharedAs<UserHomeViewController>());
    pushNotificationService_ = PushNotificationServiceImpl::sharedInstance();
    externalLinkService_ = ExternalLinkServiceImpl::sharedInstance();
}

webkit::WKWebViewConfiguration UserHomeViewController::webConfig() {
    webkit::WKWebViewConfiguration configuration;
    configuration.userContentController = webkit::WKUserContentController::make();
    // The handler has to be in the configuration before the web view is made from it. The
    // destructor and a newer screen's viewDidLoad remove it by this same name, so the three places
    // must agree.
    configuration.userContentController->add(sharedAs<UserHomeViewController>(), kHandlerName);
    configuration.websiteDataStore = webkit::WKWebsiteDataStore::defaultDataStore();
    return configuration;
}

// ---- The screen's views (what the storyboard scene holds)

void UserHomeViewController::loadView() {
    auto self = sharedAs<UserHomeViewController>();
    auto root = uikit::UIView::make(uikit::UIScreen::kBounds);
    root->setBackgroundColor(uikit::UIColor::white());
    root->setAccessibilityLabel(kHomeName);

    // A starting frame, 667 - 44 - 49 = 574 points high from y = 64. layoutBarsShown replaces it
    // with one worked out from the real bars.
    auto inner = uikit::UIView::make({0, 64, 375, 667 - 44 - 49});
    root->addSubview(inner);
    innerView_ = inner;
    // The referral content, uncovered when the web view hides.
    auto referral = uikit::UIView::make(inner->bounds());
    referral->setAutoresizingMask(uikit::UIView::flexibleWidth | uikit::UIView::flexibleHeight);
    inner->addSubview(referral);
    auto text = uikit::UILabel::make({24, 40, 327, 120});
    text->setText("Invite your colleagues to Quillmoret and help them take charge of their finances.");
    text->setNumberOfLines(0);
    text->setTextAlignment(uikit::NSTextAlignment::center);
    text->setAutoresizingMask(uikit::UIView::flexibleWidth);
    referral->addSubview(text);
    inviteButton_ = ScreenControls::addSystemButton(*referral, {100, 180, 175, 44}, "Invite", self,
                                                    &UserHomeViewController::sendInvite);

    auto tabBar = uikit::UITabBar::make();
    // Each tag is the tab constant plus one, and tabBarDidSelect takes the one off again: a
    // constant of 0 is stored as tag 1 and comes back as 0. The order of the items matters too,
    // since selectTabItem uses the same constants as positions in this list.
    tabBar->setItems(std::vector<std::shared_ptr<uikit::UITabBarItem>>{
        uikit::UITabBarItem::make("Home", kHomeTabImage, Constants::TAB_HOME + 1),
        uikit::UITabBarItem::make("Invite", kInviteTabImage, Constants::TAB_REFERRAL + 1)});
    tabBar->setDelegate(self);
    tabBar->setAccessibilityLabel(kTabBarLabel);
    root->addSubview(tabBar);
    mainTabBar_ = tabBar;

    // The profile bar button: shown in the navigation bar while this screen is on top.
    profileBarButton_ = uikit::UIButton::make();
    // The screen owns this button itself, because viewDidDisappear takes it out of the navigation
    // bar and viewWillAppear puts the same one back.
    profileBarButton_->setFrame({375 - 52, 0, 44, 44});
    profileBarButton_->setImage(kProfileImage);
    profileBarButton_->setAccessibilityLabel(kProfileLabel);
    ScreenControls::connect(*profileBarButton_, uikit::UIControl::touchUpInside, self,
                            &UserHomeViewController::showProfile);
    profileButton_ = profileBarButton_;
    setView(root);
}

void UserHomeViewController::viewDidLoad() {
    // Needs the tab bar and its items from loadView; the chat button is made in there as well.
    drawShadowsAndChatButton();
    // The mark reopens the messenger when home appears again (after the budget, a browser); once
    // the person closes it, by whichever way, it stays closed.
    chat::Messenger::shared()->setHiddenHandler([] { foundation::UserDefaults::standard()->removeObject(kChatKey); });
    auto inner = innerView();
    auto tabBar = mainTabBar();
    webView_ = webkit::WKWebView::make(inner->bounds(), webConfig());
    // The web view's own navigations are kept on the web application (see decidePolicyFor), and
    // the new windows its page asks for open in the in-app browser.
    webView_->setNavigationDelegate(sharedAs<UserHomeViewController>());
    webView_->setUIDelegate(sharedAs<UserHomeViewController>());
    tabBar->setAutoresizingMask(uikit::UIView::flexibleHeight);
    webView_->setAutoresizingMask(uikit::UIView::flexibleWidth | uikit::UIView::flexibleHeight);
    // The order of adding decides what covers what: the referral content from loadView lies
    // lowest, the web view over it, and the unreachable page, added further down, on top. Hiding
    // the web view is therefore enough to uncover the invitation.
    inner->addSubview(webView_);
    // The screen's own page for an unreachable page, over the web view.
    unreachableView_ = uikit::UIView::make(inner->bounds());
    unreachableView_->setBackgroundColor(uikit::UIColor::white());
    unreachableView_->setAutoresizingMask(uikit::UIView::flexibleWidth | uikit::UIView::flexibleHeight);
    auto unreachableText = uikit::UILabel::make({24, 120, 327, 80});
    unreachableText->setText(kServiceUnreachableMessage);
    unreachableText->setNumberOfLines(0);
    unreachableText->setTextAlignment(uikit::NSTextAlignment::center);
    unreachableText->setAutoresizingMask(uikit::UIView::flexibleWidth);
    unreachableView_->addSubview(unreachableText);
    tryAgainButton_ = ScreenControls::addSystemButton(*unreachableView_, {100, 210, 175, 44}, kTryAgainTitle,
                                                      sharedAs<UserHomeViewController>(),
                                                      &UserHomeViewController::tryAgain);
    // Hidden until a load fails; from then on updateUnreachableView alone decides whether it is
    // seen.
    unreachableView_->setHidden(true);
    inner->addSubview(unreachableView_);
    // Only the newest home screen takes the page's messages.
    if (auto older = handlingScreen().lock(); older && older.get() != this && older->webView_)
        older->webView_->configuration().userContentController->removeScriptMessageHandler(kHandlerName);
    // userContentController compares itself with this record, so an older screen ignores messages
    // from now on even if one still reaches it.
    handlingScreen() = sharedAs<UserHomeViewController>();
    showWebView();

    const auto deviceToken = RegisterServiceImpl::sharedInstance()->getDeviceToken();
    auto defaults = foundation::UserDefaults::standard();
    const auto token = userHomeService_ ? userHomeService_->getIDToken() : std::nullopt;
    if (token) {
        // A token that cannot be decoded does not stop the start-up. The failure is logged or
        // printed, and analytics and the re-sending of survey answers go ahead with the token as
        // it is.
        try {
            userHomeService_->decodeToken(*token);
        } catch (const QuillmoretError& error) {
            if (error == QuillmoretError::DecodeTokenError)
                Constants::logEvent(kDecodeTokenErrorEvent);
            else
                std::cout << kCatchAll << std::endl;
        } catch (const std::exception&) {
            std::cout << kCatchAll << std::endl;
        }
        userHomeService_->registerAnalytics();
        resendSurveyAnswers(*token);
    }

    // Only the presence of the mark is tested, not its value, so later screens skip the
    // registration until something removes the mark.
    if (!defaults->string(kRegisteredForIntercomKey)) {
        if (userHomeService_) userHomeService_->registerIntercom();
        defaults->set(kRegisteredForIntercomKey, "1");
    }

    uploadDevicePushId(deviceToken);

    // A missing guid or company is passed on as an empty text. The link is not waited for:
    // sendInvite asks for it when the person taps, and copes with its not being there yet.
    if (pushNotificationService_ && userHomeService_) {
        const auto guid = userHomeService_->getGuid().value_or("");
        const auto company = userHomeService_->getCompany().value_or("");
        pushNotificationService_->createDynamicLink(guid, company);
    }

    // Comes last because it lays out, shows and loads the views made above. The service's stored
    // tab wins; with no service or no stored tab, home is shown.
    displayTab(userHomeService_ ? userHomeService_->getTab().value_or(Constants::TAB_HOME) : Constants::TAB_HOME);
}

void UserHomeViewController::resendSurveyAnswers(const std::string& token) {
    if (!surveyService_) return;
    // Kept answers go out only with their own user's token; anyone else's wait for theirs.
    const auto username = userHomeService_ ? userHomeService_->getUserName() : std::string();
    // The callback holds the screen weakly, so a slow answer does not keep a closed screen alive;
    // its result then goes unreported here.
    std::weak_ptr<UserHomeViewController> weakSelf = sharedAs<UserHomeViewController>();
    surveyService_->resendKeptAnswers(username, token, [weakSelf](bool accepted) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (accepted) {
            self->handleSurveySubmission();
        } else {
            self->handleSurveySubmissionError();
        }
    });
}

// The survey service keeps or drops the re-sent answers itself; the screen only reports.
void UserHomeViewController::handleSurveySubmission() {
    Constants::logEvent(kSurveySuccessEvent);
}

void UserHomeViewController::handleSurveySubmissionError() {
    Constants::logEvent(kSurveyFailureEvent);
}

// Sends the device's push id to the server until one upload has been accepted. It needs a device
// token and an identity token and quietly does nothing without either; the mark set in the
// completion stops later uploads.
void UserHomeViewController::uploadDevicePushId(const std::optional<std::string>& deviceToken) {
    auto defaults = foundation::UserDefaults::standard();
    if (!deviceToken || defaults->string(kRegisteredForNotificationKey)) return;
    const auto token = userHomeService_ ? userHomeService_->getIDToken() : std::nullopt;
    if (!token) return;
    // The completion holds the defaults, never the screen.
    HDAPIHandler::sharedInstance()->updateDevicePushId(
        deviceToken, token,
        [defaults](std::optional<foundation::Data> /*data*/, std::optional<foundation::HTTPURLResponse> response,
                   std::optional<foundation::Error> error) {
            if (error) {
                std::cout << kPushIdError << std::endl;
                return;
            }
            // Only an accepted upload counts; anything else is tried again at the next start-up.
            const long status = response ? response->statusCode : 0;
            // With no response the status is 0 and fails this test like any refusal. A 204 sets
            // the mark; a 500 is printed and leaves the mark unset, so the next home screen to
            // load sends the id again.
            if (status >= 200 && status < 300) {
                defaults->set(kRegisteredForNotificationKey, true);
            } else {
                std::cout << kPushIdError << ": HTTP status " << status << std::endl;
            }
        });
}

void UserHomeViewController::viewWillAppear(bool /*animated*/) {
    auto navigation = navigationController();
    // While the page's HIDE_NAV mark is set, the bar is left as it is; showing it here would undo
    // the page's request at each return to home.
    if (!foundation::UserDefaults::standard()->boolValue(kHideNavKey) && navigation)
        navigation->setNavigationBarHidden(false, false);
    // The test of the superview keeps the button from being added again when it is already in this
    // bar.
    if (navigation && profileBarButton_ && profileBarButton_->superview() != navigation->navigationBar())
        navigation->navigationBar()->addSubview(profileBarButton_);
}

void UserHomeViewController::viewDidAppear(bool animated) {
    RootViewController::viewDidAppear(animated);
    // showChat and the CHAT message set this mark. The messenger's hidden handler, a sign-out or
    // the opening of an outside link takes it away, and then home appears without the chat.
    if (foundation::UserDefaults::standard()->boolValue(kChatKey)) chat::Messenger::shared()->presentMessenger();
}

void UserHomeViewController::viewDidDisappear(bool animated) {
    RootViewController::viewDidDisappear(animated);
    // The bar belongs to whichever screen is on top now.
    if (profileBarButton_) profileBarButton_->removeFromSuperview();
}

// ---- Tabs and web content

void UserHomeViewController::layoutBarsShown() {
    auto navigation = navigationController();
    if (navigation) navigation->setNavigationBarHidden(false, false);
    auto inner = innerView();
    auto tabBar = mainTabBar();
    if (!inner || !tabBar) return;
    const double statusBar = uikit::UIApplication::shared()->statusBarFrame().size.height;
    // Without a navigation controller the bar counts as 0 high. With a 20-point status bar, a
    // 44-point navigation bar and a 49-point tab bar in a 667-point view, the inner view starts at
    // y = 64 and is 574 high, the same frame loadView begins with.
    const double navigationBar = navigation ? navigation->navigationBar()->frame().size.height : 0;
    const auto frame = view()->frame();
    inner->setFrame({0, statusBar + navigationBar, frame.size.width,
                     frame.size.height - navigationBar - tabBar->frame().size.height});
}

// An index past the last item, or a bar without items, clears the selection instead of failing.
void UserHomeViewController::selectTabItem(std::size_t index) {
    auto tabBar = mainTabBar();
    if (!tabBar) return;
    const auto& items = tabBar->items();
    tabBar->setSelectedItem(items && index < items->size() ? (*items)[index] : nullptr);
}

void UserHomeViewController::loadWebViewContent(const std::string& webviewName) {
    // Stored before the checks below, so tryAgain and the AUTH message ask for this page even if
    // this call ends early for want of a token.
    webviewName_ = webviewName;
    const auto url = foundation::URL::parse(Config::webviewURL() + webviewName);
    if (!userHomeService_ || !url || !webView_) return;
    const auto token = userHomeService_->getIDToken();
    // Without an identity token nothing is requested, and the web view keeps what it shows.
    if (!token) return;
    foundation::URLRequest request(*url);
    request.cachePolicy = foundation::URLRequest::CachePolicy::UseProtocolCachePolicy;
    // The token goes with this request as it stands, with no scheme word in front. The address
    // always begins with Config::webviewURL(), and it must stay so, or the token would go to
    // another site.
    request.setValue(*token, "Authorization");
    webView_->load(request);
}

// The one place where a tab number turns into screen state, whether it comes from a tap, a
// notification or the stored tab. A number that matches none of the constants changes nothing. The
// chat is not a page of its own: showChat puts home under the messenger.
void UserHomeViewController::displayTab(std::int64_t tab) {
    if (tab == Constants::TAB_HOME || tab == Constants::TAB_REFERRAL || tab == Constants::SHOW_BUDGET)
        view()->setAccessibilityLabel(tab == Constants::TAB_REFERRAL ? kInviteName : kHomeName);
    if (tab == Constants::TAB_HOME) {
        layoutBarsShown();
        showWebView();
        Constants::logEvent(kHomeTabEvent);
        selectTabItem(Constants::TAB_HOME);
        loadWebViewContent(kPageFeed);
    } else if (tab == Constants::TAB_REFERRAL) {
        hideWebView();
        Constants::logEvent(kInviteTabEvent);
        selectTabItem(Constants::TAB_REFERRAL);
    } else if (tab == Constants::SHOW_CHAT) {
        showChat();
    } else if (tab == Constants::SHOW_BUDGET) {
        layoutBarsShown();
        showWebView();
        Constants::logEvent(kShowBudgetEvent);
        selectTabItem(Constants::TAB_HOME);
        // The feed is requested before the segue, so home has its content underneath when the
        // budget screen closes or cannot be opened.
        loadWebViewContent(kPageFeed);
        try {
            // A segue that throws std::invalid_argument ends as a console line, and the person
            // stays on the home feed.
            performSegue(kBudgetSegue, this);
        } catch (const std::invalid_argument& error) {
            std::cout << "Financial Snapshot unavailable: " << error.what() << std::endl;
        }
    }
}

void UserHomeViewController::hideWebView() {
    if (!webView_) return;
    layoutBarsShown();
    webView_->setHidden(true);
    // Has to follow setHidden, because it reads the web view's hidden state; called earlier, it
    // could leave the notice lying over the invitation.
    updateUnreachableView();
}

void UserHomeViewController::showWebView() {
    if (webView_) webView_->setHidden(false);
    updateUnreachableView();
}

// ---- The page unreachable

void UserHomeViewController::didCommitNavigation(webkit::WKWebView& webView) {
    // Acts only on this screen's own web view, and only after a failure; an ordinary page change
    // ends here.
    if (&webView != webView_.get() || !pageUnreachable_) return;
    pageUnreachable_ = false;
    // Raising the number makes a retry that is still waiting out of date, so it cannot load the
    // page again over the one that has just arrived.
    ++retryGeneration_;
    updateUnreachableView();
}

void UserHomeViewController::didFailProvisionalNavigation(webkit::WKWebView& webView, const foundation::Error& error) {
    if (&webView != webView_.get()) return;
    std::cout << "Home page not loaded: " << error.localizedDescription() << std::endl;
    pageUnreachable_ = true;
    updateUnreachableView();
    // Each failure plans one further attempt, so the attempts go on, kPageRetrySeconds after each
    // failure, until a page is committed.
    scheduleRetry();
}

void UserHomeViewController::updateUnreachableView() {
    // The notice is seen only when the last load failed and the web view is showing. On the Invite
    // tab the web view is hidden, so the failure is remembered but the referral content stays
    // uncovered.
    if (unreachableView_) unreachableView_->setHidden(!pageUnreachable_ || !webView_ || webView_->isHidden());
}

void UserHomeViewController::scheduleRetry() {
    // Each timer remembers the number it was started with, and only the newest may act. After two
    // failures in a row the number is 2: the first timer holds 1 and does nothing, the second
    // holds 2 and loads the page.
    const auto generation = ++retryGeneration_;
    std::weak_ptr<UserHomeViewController> weakSelf = sharedAs<UserHomeViewController>();
    dispatch::postToMainAfter(kPageRetrySeconds, [weakSelf, generation] {
        auto self = weakSelf.lock();
        if (self && self->retryGeneration_ == generation && self->pageUnreachable_) self->tryAgain(nullptr);
    });
}

void UserHomeViewController::tryAgain(uikit::ModelObject* /*sender*/) {
    // Repeats the last page asked for, be it feed or profile, and takes the feed if none was asked
    // for yet. The token is fetched afresh, so a renewed one is used.
    loadWebViewContent(webviewName_.value_or(kPageFeed));
}

void UserHomeViewController::tabBarDidSelect(uikit::UITabBar& /*tabBar*/,
                                             const std::shared_ptr<uikit::UITabBarItem>& item) {
    // Undoes the plus one given to the tags in loadView.
    if (item) displayTab(item->tag() - 1);
}

void UserHomeViewController::handleTab(std::int64_t tab) {
    displayTab(tab);
}

void UserHomeViewController::handleNotification(const std::string& code) {
    if (code == kRefreshCards) {
        displayTab(Constants::TAB_HOME);
        if (!webView_) return;
        // The completion prints only on an error; where a result comes with the error, the result
        // is printed in place of the error's description.
        webView_->evaluateJavaScript(kRefreshCardsScript, [](const std::optional<nlohmann::json>& result,
                                                             const std::optional<foundation::Error>& error) {
            // The page's own words: shown escaped.
            if (error)
                std::cout << foundation::consoleText(result ? result->dump() : error->localizedDescription(),
                                                     foundation::kConsoleTextBytes)
                          << std::endl;
        });
    } else if (code == kShowReferralScreen) {
        displayTab(Constants::TAB_REFERRAL);
    }
}

void UserHomeViewController::contentSizeDidChange(const std::string& /*size*/) {
    // The change can come before viewDidLoad has made the web view; there is no page to reload
    // then.
    if (webView_) webView_->reload();
}

// ---- Bars, chat button, profile and invite

void UserHomeViewController::drawShadowsAndChatButton() {
    auto tabBar = mainTabBar();
    // With no tab bar or no items the whole method is skipped, so no chat button is made either.
    if (!tabBar || !tabBar->items()) return;
    const auto shadowColour = uikit::UIColor(0, 0, 0, 0.45);
    if (auto navigation = navigationController()) {
        auto bar = navigation->navigationBar();
        bar->setShadowImage("");
        auto layer = bar->layer();
        layer->setShadowColor(shadowColour);
        layer->setShadowOpacity(1.0f);
        layer->setShadowOffset({0, 2});
        layer->setShadowRadius(7);
        // The shadow is drawn outside the layer's bounds, so clipping to them would cut it off.
        layer->setMasksToBounds(false);
    }
    tabBar->setShadowImage("");
    tabBar->setBackgroundImage("");
    auto tabLayer = tabBar->layer();
    tabLayer->setBorderWidth(0);
    tabLayer->setShadowColor(shadowColour);
    tabLayer->setShadowOpacity(1.0f);
    tabLayer->setShadowOffset({0, 2});
    tabLayer->setShadowRadius(7);
    tabLayer->setMasksToBounds(false);
    const auto& items = *tabBar->items();
    // The two titles move 15 points apart, the first to the left and the second to the right,
    // which leaves room for the chat button in the middle.
    if (items.size() > 0) items[0]->setTitlePositionAdjustment({-kTitleShift, 0});
    if (items.size() > 1) items[1]->setTitlePositionAdjustment({kTitleShift, 0});

    chatButton_ = uikit::UIButton::make();
    const auto origin = chatButton_->frame().origin;
    chatButton_->setFrame({origin.x, origin.y, kChatButtonSide, kChatButtonSide});
    // The centre fixes the place, whatever origin the frame had. On a 375-point screen x is 187.5,
    // so the 52-point button spans 161.5 to 213.5; with y at 20.5 its top is at -5.5, a little
    // above the edge of the tab bar.
    chatButton_->setCenter({uikit::UIScreen::kBounds.size.width / 2, kChatButtonCentreY});
    chatButton_->setImage(kChatBubbleImage, uikit::UIControl::normal);
    chatButton_->setAccessibilityLabel(kChatLabel);
    ScreenControls::connect(*chatButton_, uikit::UIControl::touchUpInside, sharedAs<UserHomeViewController>(),
                            &UserHomeViewController::showChat);
    auto layer = chatButton_->layer();
    layer->setCornerRadius(kChatButtonCornerRadius);
    layer->setMasksToBounds(true);
    layer->setBackgroundColor(uikit::UIColor(0, 0.37, 1, 1));
    layer->setShadowOffset({0, 2});
    layer->setShadowColor(uikit::UIColor(0, 0, 0, 0.16));
    layer->setShadowOpacity(1.0f);
    layer->setShadowRadius(4);
    // As a child of the tab bar the button goes and comes with it when the page sends HIDE_NAV or
    // SHOW_NAV.
    tabBar->addSubview(chatButton_);
}

void UserHomeViewController::showProfile(uikit::ModelObject* /*sender*/) {
    auto inner = innerView();
    auto tabBar = mainTabBar();
    if (!inner || !tabBar) return;
    const double statusBar = uikit::UIApplication::shared()->statusBarFrame().size.height;
    // No mark is stored for this, unlike in bridgeHideNav, so choosing a tab or coming back to the
    // screen shows the bar again.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    const auto frame = view()->frame();
    // With the navigation bar gone, the page starts right under the status bar: a 667-point view
    // with a 49-point tab bar gives it 618 points of height.
    inner->setFrame({0, statusBar, frame.size.width, frame.size.height - tabBar->frame().size.height});
    showWebView();
    view()->setAccessibilityLabel(kProfileLabel);
    Constants::logEvent(kProfileEvent);
    // The profile belongs to neither tab, so none is left marked as selected.
    tabBar->setSelectedItem(nullptr);
    loadWebViewContent(kPageProfile);
    // The Profile button went with the bar: the keyboard's focus goes on to the page it opened.
    if (webView_) uikit::UIFocus::layoutChanged(webView_);
}

void UserHomeViewController::sendInvite(uikit::ModelObject* /*sender*/) {
    // Asked for at each tap, not kept, because the link may arrive, or be refused, at any time
    // after start-up.
    const auto link = pushNotificationService_ ? pushNotificationService_->getDynamicLink() : std::nullopt;
    if (!link || !userHomeService_) {
        // The short link comes a moment after start-up, or not at all when shortening failed or
        // the company cannot make one; the person is told which rather than left with a dead button.
        const bool refused = !pushNotificationService_ || pushNotificationService_->isDynamicLinkRefused();
        std::cout << (refused ? "Invite: no invitation link for this account" : "Invite: no invitation link yet")
                  << std::endl;
        uikit::Toast::show(view(), refused ? kInviteUnavailableMessage : kInviteNotReadyMessage,
                           kInviteMessageDuration);
        return;
    }
    const std::string text =
        "Hi! " + userHomeService_->getGivenName() +
        " is inviting you to Quillmoret that can help you with paying off debt, managing student loans, and "
        "building credit! Download Quillmoret " +
        link->absoluteString() + " to connect with your Quillmoret Financial Assistant!";
    std::cout << foundation::consoleText(text) << std::endl;
    Constants::logEvent(kInviteEvent);
    auto sheet = uikit::UIActivityViewController::make({text});
    // A popover has to be told which view it comes from; the other presentation styles need no
    // source.
    if (sheet->modalPresentationStyle() == uikit::UIModalPresentationStyle::popover) {
        if (auto popover = sheet->popoverPresentationController()) popover->setSourceView(view());
    }
    present(sheet, true);
}

// ---- Chat and sign-out

void UserHomeViewController::showChat() {
    showWebView();
    layoutBarsShown();
    Constants::logEvent(kShowChatEvent);
    selectTabItem(Constants::TAB_HOME);
    loadWebViewContent(kPageFeed);
    // Set so that viewDidAppear opens the messenger again when the person returns from another
    // screen; it stays until the messenger reports that it was hidden.
    foundation::UserDefaults::standard()->set(kChatKey, true);
    chat::Messenger::shared()->presentMessenger();
}

// Runs when the page sends LOGOUT. The service clears the person's data first; the steps after it
// reset this screen, close it and hand over to the app's root controller.
void UserHomeViewController::signOut() {
    auto defaults = foundation::UserDefaults::standard();
    // The service forgets everything of the person (chat, marks, web data, cached state).
    if (userHomeService_) userHomeService_->signOut();
    // The page the person left goes with it.
    if (webView_) {
        if (auto blank = foundation::URL::parse("about:blank")) webView_->load(foundation::URLRequest(*blank));
    }
    setTitle(std::nullopt);
    // Written after the service's sign-out, which clears the person's marks, so that this one is
    // not cleared along with them.
    defaults->set(kSignOutKey, "1");
    // The tab a push or link stored belonged to the user who left (the push service withdraws the
    // referral link when it hears of the sign-out).
    if (userHomeService_) userHomeService_->setTab(Constants::TAB_HOME);
    // The survey service drops the held survey answers when it hears of the sign-out.
    dismiss(true);
    // The root controller shows the logged-out state, since this screen is on its way out; without
    // an app delegate or a root, only the dismissal takes place.
    if (auto app = AppDelegate::shared()) {
        if (auto root = app->rootViewController()) root->showLogout();
    }
}

// ---- The bridge

void UserHomeViewController::decidePolicyFor(webkit::WKWebView& /*webView*/,
                                             const webkit::WKNavigationAction& navigationAction,
                                             std::function<void(webkit::WKNavigationActionPolicy)> decisionHandler) {
    const auto& url = navigationAction.request.url;
    // Frames inside the page load what the page embeds; only the page itself must stay ours.
    if (!navigationAction.targetFrame.isMainFrame || WebLinks::isWebApplication(url) ||
        url.absoluteString() == "about:blank") {
        // The handler must be called exactly once for each navigation, hence the return: this path
        // allows, the one below cancels.
        decisionHandler(webkit::WKNavigationActionPolicy::allow);
        return;
    }
    // The answer is given before the browser opens, so home keeps its page. A main-page link to
    // another site's https address is cancelled here and shown in the browser; a "mailto:" link is
    // cancelled and nothing opens.
    decisionHandler(webkit::WKNavigationActionPolicy::cancel);
    // A web address elsewhere is shown in the in-app browser; anything else is not opened at all.
    if (WebLinks::isWebAddress(url)) openExternalLink(url.absoluteString());
}

void UserHomeViewController::webViewRequestsNewWindow(webkit::WKWebView& /*webView*/,
                                                      const webkit::WKNavigationAction& navigationAction) {
    // A new window never replaces the home page: like any address outside it, a web address goes
    // to the in-app browser, anything else is not opened.
    const auto& url = navigationAction.request.url;
    if (WebLinks::isWebAddress(url)) openExternalLink(url.absoluteString());
    else
        bridgeLines().newWindow.print(std::cout,
                                      "Home: a new window for a " + url.scheme() + ": address is not opened");
}

void UserHomeViewController::userContentController(webkit::WKUserContentController& /*controller*/,
                                                   const webkit::WKScriptMessage& message) {
    // Only the web application itself may drive the app: the page shown must be on its origin, and
    // the message must come from that page's own top-level document, not from a frame inside it
    // (an advertisement, a sandboxed widget) whatever its address.
    if (handlingScreen().lock().get() != this || !webView_ || !WebLinks::isWebApplication(webView_->url()) ||
        !message.frameInfo.isMainFrame || !WebLinks::isWebApplication(message.frameInfo.url)) {
        bridgeLines().notFromApplication.print(
            std::cout, "Bridge: ignored a message that did not come from the web application");
        return;
    }
    const auto& body = message.body;
    // A body that is not an object is dropped without a line; one that is an object but has no
    // text under "event" is reported below.
    if (!body.is_object()) return;
    const auto* event = textField(body, kEventKey);
    if (!event) {
        bridgeLines().noEvent.print(std::cout, "Bridge: ignored a message without an event name");
        return;
    }
    // Stands in for a missing "data" field, so that data can be a reference in both cases. It is a
    // JSON null, which the bridge methods turn away with their is_object checks. Being static, it
    // outlives the call.
    static const nlohmann::json none;
    const auto dataIt = body.find(kDataKey);
    const nlohmann::json& data = dataIt != body.end() ? *dataIt : none;
    const auto& name = event->get_ref<const std::string&>();

    // Names are compared exactly, so "call" in small letters ends among the unknown events. AUTH
    // asks for the last page again, with the token the service holds at that moment.
    if (name == "AUTH") {
        Constants::logEvent("authorization_failure");
        // Nothing was requested yet: there is no page to ask for again.
        if (webviewName_) loadWebViewContent(*webviewName_);
    } else if (name == "CALL") {
        bridgeCall(data);
    } else if (name == "LOGOUT") {
        Constants::logEvent("logout_button_click");
        signOut();
    } else if (name == "CHAT") {
        bridgeChat(data);
    } else if (name == "EXTERNAL_LINK") {
        bridgeExternalLink(data);
    } else if (name == "HIDE_NAV") {
        bridgeHideNav();
    } else if (name == "SHOW_NAV") {
        bridgeShowNav();
    } else if (name == "FIREBASE") {
        bridgeFirebase(data);
    } else {
        bridgeLines().unknownEvent.print(std::cout, kCatchAll);
    }
}

void UserHomeViewController::bridgeCall(const nlohmann::json& data) {
    // The number must be a JSON text: 5550100 without quotes is ignored silently, while a text
    // such as "call us" gets as far as telephoneAddress and is reported.
    const auto* number = data.is_object() ? textField(data, "number") : nullptr;
    if (!number) return;
    const auto address = telephoneAddress(number->get<std::string>());
    if (!address) {
        bridgeLines().badCall.print(std::cout, "Bridge: CALL without a phone number");
        return;
    }
    Constants::logEvent("call_button_click", nlohmann::json{{"number", *number}});
    // Where nothing can place the call (a desktop without a telephone handler), the number is shown
    // to be called from a phone, with Copy.
    std::weak_ptr<UserHomeViewController> weakSelf = sharedAs<UserHomeViewController>();
    // The callback may run after the message is gone, so it takes its own copy of the number. That
    // copy is the page's own spelling, brackets and spaces included, not the digits of the "tel:"
    // address, and is what the alert shows and Copy puts on the pasteboard.
    uikit::UIApplication::shared()->open(
        *address, nlohmann::json::object(), [weakSelf, shown = number->get<std::string>()](bool opened) {
            auto self = weakSelf.lock();
            if (opened || !self) return;
            auto alert = uikit::UIAlertController::make(shown, kCannotCallMessage);
            alert->addAction(uikit::UIAlertAction::make(kCopyNumberTitle, uikit::UIAlertAction::Style::defaultStyle,
                                                        [shown](uikit::UIAlertAction&) {
                                                            uikit::UIPasteboard::general()->setString(shown);
                                                        }));
            alert->addAction(uikit::UIAlertAction::make(kCloseCallTitle, uikit::UIAlertAction::Style::cancel));
            self->present(alert, true);
        });
}

void UserHomeViewController::bridgeChat(const nlohmann::json& data) {
    if (!data.is_object()) return;
    const auto it = data.find("email");
    // An absent e-mail counts as null; anything but a text or null is not a message the page sends.
    if (it != data.end() && !it->is_null() && !it->is_string()) return;
    Constants::logEvent("chat_button_click");
    auto messenger = chat::Messenger::shared();
    // Only a text makes the messenger's user change. An absent or null e-mail leaves the user as
    // it was and just opens the chat; an empty or refused one still updates the user, with the
    // user name but no e-mail.
    if (it != data.end() && it->is_string()) {
        chat::UserAttributes attributes;
        const auto email = it->get<std::string>();
        if (!email.empty()) {
            if (ValidatorUtil::validateEmail(email))
                attributes.email = email;
            else
                bridgeLines().badEmail.print(std::cout,
                                             "Bridge: CHAT e-mail not taken, it is not an e-mail address");
        }
        if (userHomeService_) attributes.userId = userHomeService_->getUserName();
        messenger->updateUser(attributes);
    }
    foundation::UserDefaults::standard()->set(kChatKey, true);
    messenger->presentMessenger();
}

void UserHomeViewController::bridgeExternalLink(const nlohmann::json& data) {
    const auto* url = data.is_object() ? textField(data, "url") : nullptr;
    if (!url) return;
    const auto& text = url->get_ref<const std::string&>();
    // Checked here so that a bad address is reported and neither logged as a click nor stored; the
    // browser checks the held link once more before loading it.
    if (!WebLinks::webAddress(text)) {
        bridgeLines().badLink.print(std::cout, "Bridge: EXTERNAL_LINK is not a web address; not opened");
        return;
    }
    Constants::logEvent("external_link_click", nlohmann::json{{"externalLink", text}});
    openExternalLink(text);
}

void UserHomeViewController::openExternalLink(const std::string& url) {
    // Has to come before the browser is presented, because the browser reads the link from the
    // shared service as it appears.
    if (externalLinkService_) externalLinkService_->setLink(url);
    // The browser is made on first use and kept, so later links reuse the same instance. Without a
    // storyboard there is nothing to make it from and the method ends.
    if (!externalURLViewController_) {
        auto board = storyboard();
        if (!board) return;
        externalURLViewController_ = board->instantiateViewController(kExternalLinkScene);
    }
    // viewIfLoaded asks without building the view, so a browser that has never been shown passes
    // straight on to being presented.
    const auto browserView = externalURLViewController_->viewIfLoaded();
    if (browserView && browserView->window()) return;  // on screen: it takes the link at its next appearance
    // With the mark gone, viewDidAppear does not open the messenger when the person closes the
    // browser and home appears again.
    foundation::UserDefaults::standard()->removeObject(kChatKey);
    present(externalURLViewController_, true);
}

void UserHomeViewController::bridgeHideNav() {
    Constants::logEvent("hide_nav_tab_bars");
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    if (auto tabBar = mainTabBar()) tabBar->setHidden(true);
    if (auto inner = innerView()) inner->setFrame(view()->frame());
    // Kept in the defaults so that viewWillAppear leaves the navigation bar hidden on later
    // appearances, until SHOW_NAV removes the mark.
    foundation::UserDefaults::standard()->set(kHideNavKey, true);
}

void UserHomeViewController::bridgeShowNav() {
    Constants::logEvent("show_nav_and_tab_bars");
    // layoutBarsShown brings back only the navigation bar, so the tab bar has to be uncovered
    // here.
    if (auto tabBar = mainTabBar()) tabBar->setHidden(false);
    layoutBarsShown();
    selectTabItem(Constants::TAB_HOME);
    foundation::UserDefaults::standard()->removeObject(kHideNavKey);
}

void UserHomeViewController::bridgeFirebase(const nlohmann::json& data) {
    const auto* eventName = data.is_object() ? textField(data, "event_name") : nullptr;
    if (!eventName) return;
    std::optional<nlohmann::json> parameters;
    // Parameters that are not an object are left out and the event is still logged, without any;
    // only a missing or non-text name stops it.
    if (const auto it = data.find("parameters"); it != data.end() && it->is_object()) parameters = *it;
    Constants::logEvent(eventName->get<std::string>(), parameters);
}
