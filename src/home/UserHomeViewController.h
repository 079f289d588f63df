#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "home/ExternalLinkService.h"
#include "identity/UserHomeDelegate.h"
#include "identity/UserHomeService.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarDelegate.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/webkit/WKNavigationDelegate.h"
#include "platform/webkit/WKScriptMessageHandler.h"
#include "platform/webkit/WKUIDelegate.h"
#include "platform/webkit/WKWebView.h"
#include "platform/webkit/WKWebViewConfiguration.h"
#include "shell/PushNotificationService.h"
#include "shell/RootViewController.h"
#include "survey/SurveyDelegate.h"
#include "survey/SurveyService.h"

// The signed-in user's home screen, root of the stack "UserHomeNavController": the service's mobile
// web application in a web view inside `innerView`, above a tab bar (home, referrals) that carries
// the round chat button; a profile button in the navigation bar and an invite button in the
// referral content beneath the web view.
//
// Every routing to the home stack makes a new screen, whose start-up (viewDidLoad) decodes the
// identity token, registers analytics and chat, uploads the push device id once per installation,
// re-sends the signed-in user's kept survey answers, asks for the referral link and opens the tab
// stored by a push or a link.
//
// The page speaks to the app through the script-message handler "buttonClicked" (the bridge); the
// app speaks to the page with the refresh-cards script. Messages are taken only from the top-level
// document of the web application's own origin, and the web view stays on that origin: any other
// address, and any new window the page asks for, opens in the in-app browser; frames inside the
// page load in place. Only the newest home screen handles messages; a screen that is gone is never
// called.
//
// Create with make() (the storyboard does): the screen binds its services as it is created.
class UserHomeViewController : public RootViewController,
                               public webkit::WKScriptMessageHandler,
                               public webkit::WKNavigationDelegate,
                               public webkit::WKUIDelegate,
                               public uikit::UITabBarDelegate,
                               public UserHomeDelegate,
                               public SurveyDelegate {
  public:
    static constexpr const char* kHandlerName = "buttonClicked";
    static constexpr const char* kRefreshCardsScript = R"(window.app.injector.instance.publishMessage("refresh-cards"))";
    static constexpr const char* kBudgetSegue = "BudgetSegue";
    static constexpr const char* kExternalLinkScene = "ExternalLinkViewController";
    static constexpr const char* kChatBubbleImage = "chatbubble";
    static constexpr const char* kHomeTabImage = "hometab";
    static constexpr const char* kInviteTabImage = "invitetab";
    static constexpr const char* kProfileImage = "profile";
    // What a screen reader calls the buttons that show only a picture, and the tab bar.
    static constexpr const char* kChatLabel = "Chat with your Financial Assistant";
    static constexpr const char* kProfileLabel = "Profile";
    static constexpr const char* kTabBarLabel = "Tab bar";
    // What Invite says when it has no link to share: the account's company can have none, or the
    // link is still being made.
    static constexpr const char* kInviteUnavailableMessage = "Invites are not available for your company.";
    static constexpr const char* kInviteNotReadyMessage = "Your invite link is not ready yet. Please try again.";
    static constexpr double kInviteMessageDuration = 3.0;
    // While the page could not be loaded, the screen shows its own page in its place and loads the
    // page again on Try again, and by itself this often, until the page's server answers.
    static constexpr const char* kTryAgainTitle = "Try again";
    // The page's call button where the system cannot place calls: the number, to call from a phone.
    static constexpr const char* kCannotCallMessage = "Calls cannot be placed from this device. Call this number from your phone.";
    static constexpr const char* kCopyNumberTitle = "Copy";
    static constexpr const char* kCloseCallTitle = "Close";
    static constexpr double kPageRetrySeconds = 5.0;

    // User-defaults keys.
    static constexpr const char* kRegisteredForIntercomKey = "RegisteredForIntercom";
    static constexpr const char* kRegisteredForNotificationKey = "RegisteredForNotification";
    static constexpr const char* kHideNavKey = "hidenav";
    static constexpr const char* kChatKey = "chat";
    static constexpr const char* kSignOutKey = "signout";

    static std::shared_ptr<UserHomeViewController> make();
    UserHomeViewController() = default;
    ~UserHomeViewController() override;

    // A new configuration at each read: this screen as the "buttonClicked" handler, the default
    // (persistent) website data store.
    webkit::WKWebViewConfiguration webConfig();

    // ---- Actions
    virtual void showProfile(uikit::ModelObject* sender);
    virtual void sendInvite(uikit::ModelObject* sender);
    virtual void drawShadowsAndChatButton();
    // The one tab switch: Constants::TAB_HOME, TAB_REFERRAL, SHOW_CHAT, SHOW_BUDGET; others do nothing.
    virtual void displayTab(std::int64_t tab);
    virtual void hideWebView();
    virtual void showWebView();
    // Requests Config::webviewURL() + `webviewName` with the identity token.
    virtual void loadWebViewContent(const std::string& webviewName);
    virtual void showChat();
    // Ends the session: chat, flags, the pool, the web data and what belonged to the user, and
    // leaves for the welcome screen.
    virtual void signOut();

    // ---- Interfaces
    void contentSizeDidChange(const std::string& size) override;
    void userContentController(webkit::WKUserContentController& controller,
                               const webkit::WKScriptMessage& message) override;
    void decidePolicyFor(webkit::WKWebView& webView, const webkit::WKNavigationAction& navigationAction,
                         std::function<void(webkit::WKNavigationActionPolicy)> decisionHandler) override;
    void webViewRequestsNewWindow(webkit::WKWebView& webView, const webkit::WKNavigationAction& navigationAction) override;
    void didCommitNavigation(webkit::WKWebView& webView) override;
    void didFailProvisionalNavigation(webkit::WKWebView& webView, const foundation::Error& error) override;
    void tabBarDidSelect(uikit::UITabBar& tabBar, const std::shared_ptr<uikit::UITabBarItem>& item) override;
    void handleTab(std::int64_t tab) override;
    void handleNotification(const std::string& code) override;
    void handleSurveySubmission() override;
    void handleSurveySubmissionError() override;

    // ---- Fields
    std::shared_ptr<webkit::WKWebView> webView() const { return webView_; }
    const std::optional<std::string>& webviewName() const { return webviewName_; }
    std::shared_ptr<uikit::UIButton> chatButton() const { return chatButton_; }
    std::shared_ptr<uikit::UIViewController> externalURLViewController() const { return externalURLViewController_; }
    std::shared_ptr<uikit::UITabBar> mainTabBar() const { return mainTabBar_.lock(); }
    std::shared_ptr<uikit::UIView> innerView() const { return innerView_.lock(); }
    std::shared_ptr<uikit::UIButton> profileButton() const { return profileButton_.lock(); }
    std::shared_ptr<uikit::UIButton> inviteButton() const { return inviteButton_.lock(); }
    // The screen's own page shown while the web page could not be loaded, and its Try again.
    std::shared_ptr<uikit::UIView> unreachableView() const { return unreachableView_; }
    std::shared_ptr<uikit::UIButton> tryAgainButton() const { return tryAgainButton_.lock(); }
    // Try again: the page the web view was loading, loaded again.
    void tryAgain(uikit::ModelObject* sender);
    // Tests: services other than the process's own; null leaves the screen without one.
    void setUserHomeService(std::shared_ptr<UserHomeService> service) { userHomeService_ = std::move(service); }
    void setPushNotificationService(std::shared_ptr<PushNotificationService> service) {
        pushNotificationService_ = std::move(service);
    }

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    void initService();
    // The navigation bar shown and innerView framed between it and the tab bar.
    void layoutBarsShown();
    void selectTabItem(std::size_t index);
    void uploadDevicePushId(const std::optional<std::string>& deviceToken);
    void resendSurveyAnswers(const std::string& token);

    // Bridge events; each answers nothing and ignores a message without the data it needs.
    void bridgeCall(const nlohmann::json& data);
    void bridgeChat(const nlohmann::json& data);
    void bridgeExternalLink(const nlohmann::json& data);
    void bridgeHideNav();
    void bridgeShowNav();
    void bridgeFirebase(const nlohmann::json& data);
    // Opens `url` in the in-app browser, making it once.
    void openExternalLink(const std::string& url);
    // The screen's own page over the web view: shown while the page is unreachable and the web
    // view is, hidden otherwise.
    void updateUnreachableView();
    // Loads the page again after kPageRetrySeconds, unless it was loaded meanwhile.
    void scheduleRetry();

    std::shared_ptr<webkit::WKWebView> webView_;
    std::optional<std::string> webviewName_;
    std::shared_ptr<uikit::UIButton> chatButton_;
    std::shared_ptr<SurveyService> surveyService_;
    std::shared_ptr<UserHomeService> userHomeService_;
    std::shared_ptr<PushNotificationService> pushNotificationService_;
    std::shared_ptr<ExternalLinkService> externalLinkService_;
    std::shared_ptr<uikit::UIViewController> externalURLViewController_;
    std::weak_ptr<uikit::UITabBar> mainTabBar_;
    std::weak_ptr<uikit::UIView> innerView_;
    std::weak_ptr<uikit::UIButton> profileButton_;
    std::weak_ptr<uikit::UIButton> inviteButton_;
    // The views the screen builds (the storyboard's part); the outlets above point into them.
    std::shared_ptr<uikit::UIButton> profileBarButton_;
    std::shared_ptr<uikit::UIView> unreachableView_;
    std::weak_ptr<uikit::UIButton> tryAgainButton_;
    bool pageUnreachable_ = false;
    std::uint64_t retryGeneration_ = 0;
};
