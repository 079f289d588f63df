/*
 * Registers a small storyboard of scenes and segues, then checks how controllers are made from it
 * and how segues move between them. Scenes are factories looked up by identifier; a segue is
 * registered for a source scene or a source class and names its destination scene. Performing one
 * creates the destination, lets the source prepare it, then pushes, presents or embeds it. Probe
 * controllers log these steps and keep the prepared destinations and last sender, which the tests
 * read back.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UserInput.h"

namespace {

using namespace uikit;
using uikittest::Log;
using uikittest::Probe;
using uikittest::UIKitTest;

constexpr const char* kMain = "Main";

// A screen with a container view that the storyboard embeds a child in.
class Host : public Probe {
  public:
    using Probe::Probe;
    // Null until loadView has run; the embed segue reads it after that.
    std::shared_ptr<UIView> containerView;
    void loadView() override {
        // The base call comes first so that view() has a view to take the container.
        Probe::loadView();
        containerView = UIView::make({0, 100, 375, 300});
        view()->addSubview(containerView);
    }
};

// Behaves just like Probe; it exists as a separate type so that a segue can be registered for a
// class.
class Other : public Probe {
  public:
    using Probe::Probe;
};

class UIStoryboardTest : public UIKitTest {
  protected:
    void SetUp() override {
        UIKitTest::SetUp();
        // Builds a scene factory that makes a probe of the given name. The name is captured by
        // copy because the factory runs long after this call has returned. The captured fixture
        // pointer ties the factory to the test that registered it.
        auto scene = [this](const std::string& name) {
            return [this, name](UIStoryboard&) -> std::shared_ptr<UIViewController> { return probe(name); };
        };
        UIStoryboard::registerScene(kMain, "Root", scene("Root"));
        UIStoryboard::setInitialScene(kMain, "Root");
        UIStoryboard::registerScene(kMain, "Home", scene("Home"), "UserHomeViewController");
        UIStoryboard::registerScene(
            kMain, "HomeNav",
            [](UIStoryboard& board) -> std::shared_ptr<UIViewController> {
                // The root is made through the board rather than directly, so it gets its own
                // restoration identifier, storyboard and segues.
                return UINavigationController::make(board.instantiateViewController("Home"));
            },
            "userHomeNavController");
        UIStoryboard::registerScene(kMain, "Detail", scene("Detail"));
        UIStoryboard::registerScene(kMain, "Sheet", scene("Sheet"));
        UIStoryboard::registerScene(kMain, "Host",
                                    [this](UIStoryboard&) -> std::shared_ptr<UIViewController> {
                                        return std::make_shared<Host>("Host", log);
                                    });
        UIStoryboard::registerScene(kMain, "Embedded", scene("Embedded"));
        UIStoryboard::registerSegue(kMain, "Home", "DetailSegue", UIStoryboardSegueKind::show, "Detail");
        UIStoryboard::registerSegue(kMain, "Home", "SheetSegue", UIStoryboardSegueKind::present, "Sheet");
        UIStoryboard::registerSegue(
            kMain, "Host", "EmbedSegue", UIStoryboardSegueKind::embed, "Embedded",
            [](UIViewController& source) { return static_cast<Host&>(source).containerView; });
        board = UIStoryboard::named(kMain);
    }

    std::shared_ptr<UIStoryboard> board;
};

TEST_F(UIStoryboardTest, ScenesAreCreatedByIdentifierWithTheirRestorationIdentifiers) {
    struct Case {
        std::string scene;
        std::optional<std::string> restoration;
    };
    for (const auto& c : {Case{"Home", "UserHomeViewController"}, Case{"HomeNav", "userHomeNavController"},
                          Case{"Detail", std::nullopt}}) {
        SCOPED_TRACE(c.scene);
        auto controller = board->instantiateViewController(c.scene);
        EXPECT_EQ(controller->restorationIdentifier(), c.restoration);
        EXPECT_EQ(controller->sceneIdentifier(), c.scene);
        EXPECT_EQ(controller->storyboard()->name(), kMain);
        EXPECT_FALSE(controller->isViewLoaded());
        // The first controller is still held here, so the second cannot reuse its address and
        // compare equal by chance.
        EXPECT_NE(controller, board->instantiateViewController(c.scene))
            << "every call makes a new controller";
    }
    auto nav = board->instantiate<UINavigationController>("HomeNav");
    EXPECT_EQ(nav->topViewController()->restorationIdentifier(), "UserHomeViewController");
    EXPECT_EQ(nav->topViewController()->storyboard()->name(), kMain);
    EXPECT_EQ(std::static_pointer_cast<Probe>(board->instantiateInitialViewController())->name(), "Root");
}

TEST_F(UIStoryboardTest, UnknownNamesAreClearErrors) {
    // Returns the error's text, or "no error" when nothing is thrown, which contains none of the
    // quoted names searched for below. Another type of exception passes through and fails the
    // test.
    auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_NE(message([&] {
                  board->instantiateViewController("SignInNavController");
              }).find("'SignInNavController'"),
              std::string::npos);
    // This scene exists but makes a plain screen, so it is the requested type that fails.
    EXPECT_NE(message([&] { board->instantiate<UINavigationController>("Home"); }).find("'Home'"),
              std::string::npos);
    EXPECT_NE(message([&] { UIStoryboard::named("Settings"); }).find("'Settings'"), std::string::npos);

    auto home = board->instantiateViewController("Home");
    EXPECT_NE(message([&] { home->performSegue("NoSuchSegue", nullptr); }).find("'NoSuchSegue'"),
              std::string::npos);
    EXPECT_NE(message([&] { probe("Plain")->performSegue("DetailSegue", nullptr); }).find("'DetailSegue'"),
              std::string::npos)
        << "a controller not made by a storyboard has no segues";
}

TEST_F(UIStoryboardTest, ShowSeguePreparesThenPushes) {
    auto nav = board->instantiate<UINavigationController>("HomeNav");
    show(nav);
    auto home = std::static_pointer_cast<Probe>(nav->topViewController());

    home->performSegue("DetailSegue", home.get());
    ASSERT_EQ(home->preparedDestinations.size(), 1u);
    auto detail = std::static_pointer_cast<Probe>(home->preparedDestinations[0]);
    EXPECT_EQ(detail->name(), "Detail");
    EXPECT_EQ(home->lastSender, home.get());
    // The stack changes within performSegue, before the transition has run.
    EXPECT_EQ(nav->topViewController(), detail);
    queue().advance(0.3);
    // The prepare call comes before the destination's view loads, so a source can still configure
    // the new screen ahead of its viewDidLoad.
    EXPECT_EQ(take(),
              (Log{"Home.prepare:DetailSegue", "Detail.loadView", "Detail.didLoad", "Home.willDisappear",
                   "Detail.willAppear", "Home.didDisappear", "Detail.didAppear"}));
}

TEST_F(UIStoryboardTest, ModalSeguePresents) {
    auto nav = board->instantiate<UINavigationController>("HomeNav");
    show(nav);
    auto home = nav->topViewController();
    home->performSegue("SheetSegue", nullptr);
    queue().advance(0.3);
    ASSERT_NE(home->presentedViewController(), nullptr);
    EXPECT_EQ(home->presentedViewController()->sceneIdentifier(), "Sheet");
    // The sheet lies over the stack and does not join it.
    EXPECT_EQ(nav->topViewController(), home);
}

TEST_F(UIStoryboardTest, ShowSegueWithoutANavigationControllerPresents) {
    auto home = board->instantiateViewController("Home");
    show(home);
    // The same segue pushed in the test above; with no navigation controller around the source it
    // falls back to presenting.
    home->performSegue("DetailSegue", nullptr);
    ASSERT_NE(home->presentedViewController(), nullptr);
    EXPECT_EQ(home->presentedViewController()->sceneIdentifier(), "Detail");
}

TEST_F(UIStoryboardTest, EmbedSegueRunsWhenTheSourceViewLoadsBeforeItsViewDidLoad) {
    auto host = std::static_pointer_cast<Host>(board->instantiateViewController("Host"));
    // Creating the host loads no view, so its embed segue has not run either.
    EXPECT_TRUE(take().empty());
    // Asking for the view is what loads it and sets off the embedding.
    host->view();
    EXPECT_EQ(take(), (Log{"Host.loadView", "Host.prepare:EmbedSegue", "Embedded.loadView",
                           "Embedded.didLoad", "Host.didLoad"}));
    ASSERT_EQ(host->children().size(), 1u);
    auto embedded = host->children()[0];
    EXPECT_EQ(embedded, host->preparedDestinations[0]);
    EXPECT_EQ(embedded->view()->superview(), host->containerView);
    // The child fills the container in the container's own coordinates: a frame of {0, 100, 375,
    // 300} gives bounds of {0, 0, 375, 300}.
    EXPECT_EQ(embedded->view()->frame(), host->containerView->bounds());
    EXPECT_THROW(host->performSegue("EmbedSegue", nullptr), std::invalid_argument)
        << "an embed segue is not performed by hand";
}

TEST_F(UIStoryboardTest, SeguesCanBeDefinedForASourceClass) {
    UIStoryboard::registerScene(kMain, "OtherScene",
                                [this](UIStoryboard&) -> std::shared_ptr<UIViewController> {
                                    return std::make_shared<Other>("Other", log);
                                });
    // No segue is registered under the identifier "OtherScene", so the lookup can succeed only
    // through the controller's class.
    UIStoryboard::registerSegueFrom<Other>(kMain, "Question2Segue", UIStoryboardSegueKind::present, "Detail");
    auto other = board->instantiateViewController("OtherScene");
    other->performSegue("Question2Segue", nullptr);
    ASSERT_NE(other->presentedViewController(), nullptr);
    EXPECT_EQ(other->presentedViewController()->sceneIdentifier(), "Detail");
}

TEST_F(UIStoryboardTest, ControlTriggeredSegueAsksShouldPerformFirst) {
    struct Gate : Probe {
        using Probe::Probe;
        bool allow = false;
        bool shouldPerformSegue(const std::string& identifier, ModelObject*) override {
            // Logged before answering, so a refused segue leaves a trace too.
            note("should:" + identifier);
            return allow;
        }
    };
    UIStoryboard::registerScene(kMain, "Gate", [this](UIStoryboard&) -> std::shared_ptr<UIViewController> {
        return std::make_shared<Gate>("Gate", log);
    });
    UIStoryboard::registerSegue(kMain, "Gate", "Go", UIStoryboardSegueKind::present, "Detail");
    auto gate = std::static_pointer_cast<Gate>(board->instantiateViewController("Gate"));
    show(gate);
    auto button = UIButton::make();
    gate->view()->addSubview(button);
    gate->connectSegue(*button, "Go");

    // The tap counts as handled even though the segue is refused: the button took it.
    EXPECT_TRUE(UserInput::tap(button));
    EXPECT_EQ(gate->presentedViewController(), nullptr);
    gate->allow = true;
    EXPECT_TRUE(UserInput::tap(button));
    ASSERT_NE(gate->presentedViewController(), nullptr);
    // A segue set off by a control passes that control as the sender.
    EXPECT_EQ(gate->lastSender, button.get());
    // The first entry since show() comes from the refused tap, so the question was asked before
    // anything was prepared or loaded.
    EXPECT_EQ(take().front(), "Gate.should:Go");
}

}  // namespace
