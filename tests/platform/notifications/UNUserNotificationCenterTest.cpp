/*
 * Checks the notification centre's two jobs: asking once for permission and remembering the
 * answer, and deciding whether a delivered notification is shown, opened and reported to a
 * delegate. Permission answers and settings come back off the main thread, so ask and settingsOf
 * turn them into futures that are waited on without pumping. Delegate calls run on the main queue,
 * so those tests deliver, call runUntilIdle and then read the delivery record by its identifier.
 * The answer is stored in the data folder, which lets a newly made centre act as the next launch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Paths.h"
#include "platform/notifications/UNUserNotificationCenter.h"
#include "support/DamagedEntry.h"
#include "support/TestEnvironment.h"

namespace {

using namespace notifications;
using namespace std::chrono_literals;

constexpr UNAuthorizationOptions kAll =
    UNAuthorizationOptionAlert | UNAuthorizationOptionBadge | UNAuthorizationOptionSound;

// The defaults describe a bad answer, refused and on the main thread, so one that was never filled
// in would fail the thread check.
struct Answer {
    bool granted = false;
    bool onMainThread = true;
};

// Asks and waits for the answer, which comes on a worker thread.
std::future<Answer> ask(UNUserNotificationCenter& center, UNAuthorizationOptions options) {
    // A promise can only be moved, so a lambda holding one directly could not be copied. Sharing
    // it also keeps it alive after this function has returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    center.requestAuthorization(options, [promise](bool granted, std::optional<foundation::Error> error) {
        EXPECT_FALSE(error.has_value());
        promise->set_value({granted, dispatch::isMainThread()});
    });
    // The future is handed back at once, so a caller can check that it is still unanswered, or
    // answer the prompt, before waiting on it.
    return promise->get_future();
}

// The main queue is not pumped here, so this works only because the settings arrive without it.
UNNotificationSettings settingsOf(UNUserNotificationCenter& center) {
    std::promise<UNNotificationSettings> promise;
    center.getNotificationSettings([&](UNNotificationSettings settings) { promise.set_value(settings); });
    auto future = promise.get_future();
    // The callback writes to a promise on this stack frame, so the function must not return before
    // the answer. If this check times out, get() still blocks until it comes.
    EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
    return future.get();
}

// Records what the centre asks and answers as told; can keep a completion to call it later.
class RecordingDelegate : public UNUserNotificationCenterDelegate {
  public:
    UNNotificationPresentationOptions answer = UNNotificationPresentationOptionNone;
    bool holdResponse = false;
    std::vector<UNNotification> presented;
    std::vector<UNNotificationResponse> responses;
    // Filled only when holdResponse is set; a test then calls it to finish the response at a
    // moment of its own choosing.
    std::function<void()> heldCompletion;

    void willPresent(UNUserNotificationCenter&, const UNNotification& notification,
                     std::function<void(UNNotificationPresentationOptions)> completionHandler) override {
        EXPECT_TRUE(dispatch::isMainThread());
        presented.push_back(notification);
        completionHandler(answer);
        completionHandler(UNNotificationPresentationOptionBadge);  // a second answer must not count
    }
    void didReceive(UNUserNotificationCenter&, const UNNotificationResponse& response,
                    std::function<void()> completionHandler) override {
        EXPECT_TRUE(dispatch::isMainThread());
        responses.push_back(response);
        if (holdResponse) {
            heldCompletion = std::move(completionHandler);
        } else {
            completionHandler();
        }
    }
};

class UNUserNotificationCenterTest : public testsupport::MainQueueTest {
  protected:
    // Each test gets its own centre instead of the shared current() one, so delegates, observers
    // and open prompts do not carry over between tests.
    std::shared_ptr<UNUserNotificationCenter> center = std::make_shared<UNUserNotificationCenter>();
};

TEST_F(UNUserNotificationCenterTest, TheUsersAnswerBecomesTheSettings) {
    struct Case {
        bool granted;
        UNAuthorizationOptions requested;
        UNAuthorizationStatus status;
        UNNotificationSetting alert, badge, sound;
    };
    const auto on = UNNotificationSetting::enabled, off = UNNotificationSetting::disabled;
    const Case cases[] = {
        {true, kAll, UNAuthorizationStatus::authorized, on, on, on},
        {true, UNAuthorizationOptionAlert, UNAuthorizationStatus::authorized, on, off, off},
        {false, kAll, UNAuthorizationStatus::denied, off, off, off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "granted " << c.granted << ", options " << c.requested);
        auto fresh = std::make_shared<UNUserNotificationCenter>();
        // The previous round's answer is on disk and a new centre would pick it up, so the status
        // is put back to unasked first.
        fresh->setAuthorizationStatus(UNAuthorizationStatus::notDetermined);
        EXPECT_EQ(settingsOf(*fresh).authorizationStatus, UNAuthorizationStatus::notDetermined);

        // With the answer set in advance, the request completes without anyone calling
        // answerPrompt.
        fresh->setPromptAnswer(c.granted);
        auto answer = ask(*fresh, c.requested);
        ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
        // get() may be called only once on a future, so the answer is copied out before its two
        // fields are checked.
        const Answer got = answer.get();
        EXPECT_EQ(got.granted, c.granted);
        EXPECT_FALSE(got.onMainThread) << "the centre answers on a queue of its own";

        const auto settings = settingsOf(*fresh);
        EXPECT_EQ(settings.authorizationStatus, c.status);
        // A setting is on only if it was both requested and granted: asking for alerts alone
        // leaves badge and sound off, and a refusal turns off all three.
        EXPECT_EQ(settings.alertSetting, c.alert);
        EXPECT_EQ(settings.badgeSetting, c.badge);
        EXPECT_EQ(settings.soundSetting, c.sound);
    }
}

// A damaged record of the answer must not stop every launch: it is set aside, the question counts
// as not yet asked, and the next answer is recorded afresh.
TEST_F(UNUserNotificationCenterTest, ADamagedRecordIsSetAsideAndTheQuestionAskedAgain) {
    const auto folder = foundation::dataDirectory() / "notifications";
    const auto record = folder / "authorization.json";
    // The cases cover a wrong type, numbers too large, fractional or negative, an unknown status
    // and broken JSON. The last has the same status and options as a usable record, so only its
    // 100000 nested arrays can be the reason to reject it.
    const std::string cases[] = {
        R"({"status":"x"})",
        "1e300",
        R"({"status":1e300})",
        R"({"status":1.5,"options":7})",
        R"({"status":2,"options":"all"})",
        R"({"status":2,"options":-1})",
        R"({"status":99})",
        "{",
        R"({"status":2,"options":7,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        // Removing the whole folder also removes the copy set aside in the previous round, so the
        // count below belongs to this case alone.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the centre is made.
        std::ofstream(record) << text;

        auto launch = std::make_shared<UNUserNotificationCenter>();
        EXPECT_EQ(settingsOf(*launch).authorizationStatus, UNAuthorizationStatus::notDetermined);
        // Only the start of the name is compared, so whatever follows it does not matter. Each
        // match adds one.
        std::size_t setAside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            setAside += entry.path().filename().string().starts_with("authorization.json.corrupt");
        }
        EXPECT_EQ(setAside, 1u);

        launch->setPromptAnswer(true);
        auto answer = ask(*launch, kAll);
        ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
        EXPECT_TRUE(answer.get().granted);
        // A third centre has only the disk to go by, so this shows that the new answer replaced
        // the damaged record.
        EXPECT_EQ(settingsOf(*std::make_shared<UNUserNotificationCenter>()).authorizationStatus,
                  UNAuthorizationStatus::authorized);
    }
}

// Something else at the record's name, or at its folder's, is set aside without being read or
// waited on; the question counts as not asked, and the answer goes to a record of its own.
TEST_F(UNUserNotificationCenterTest, AnEntryThatIsNotTheRecordIsSetAsideAndTheQuestionAskedAgain) {
    const auto folder = foundation::dataDirectory() / "notifications";
    const auto record = folder / "authorization.json";
    testsupport::TempDir elsewhere;
    const auto outside = elsewhere.path() / "authorization.json";
    // This is a readable record, so a centre that followed a link to it would no longer report the
    // question as unasked.
    const std::string granted = R"({"status":2,"options":7})";
    struct Case {
        std::string name;
        std::filesystem::path at;  // the record, or its folder
        testsupport::Damage damage;
    };
    std::vector<Case> cases;
    for (const auto& c : testsupport::allDamage()) cases.push_back({c.name, record, c.damage});
    cases.push_back({"the folder a link out", folder, testsupport::Damage::linkOutOfFolder});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // If the folder is a link from an earlier round, remove_all deletes the link and does not
        // enter its target.
        std::filesystem::remove_all(folder);
        if (c.at == folder) {
            // A folder elsewhere holding a record of its own.
            std::ofstream(outside) << granted;
            std::filesystem::create_directory_symlink(elsewhere.path(), folder);
        } else {
            testsupport::putDamage(c.at, c.damage, 4096, outside, granted);
        }

        ::testing::internal::CaptureStderr();
        auto launch = std::make_shared<UNUserNotificationCenter>();
        EXPECT_EQ(settingsOf(*launch).authorizationStatus, UNAuthorizationStatus::notDetermined);
        const std::string console = ::testing::internal::GetCapturedStderr();
        // Counted at c.at, so a linked folder must be set aside as a whole and a damaged record on
        // its own.
        EXPECT_EQ(testsupport::setAsideCopies(c.at).size(), 1u) << console;

        // The answer is the opposite of the outside record's. A later centre reporting denied must
        // therefore have read the new record and not the old one.
        launch->setPromptAnswer(false);
        auto answer = ask(*launch, kAll);
        ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
        EXPECT_FALSE(answer.get().granted);
        EXPECT_EQ(settingsOf(*std::make_shared<UNUserNotificationCenter>()).authorizationStatus,
                  UNAuthorizationStatus::denied);
        // symlink_status looks at the entry itself. With plain status, a link to a regular file
        // would pass as well.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(record)));
        if (testsupport::reachesOutside(c.damage)) {
            EXPECT_EQ(testsupport::fileText(outside), granted);
        }
    }
}

TEST_F(UNUserNotificationCenterTest, TheQuestionWaitsForTheUserAndIsAskedOncePerInstall) {
    // The observers of both centres add to this one counter, so it must stay at 1 across the
    // simulated relaunch.
    int prompts = 0;
    // An observer is installed but no answer is set in advance, so the question stays open until
    // answerPrompt is called.
    center->setPromptObserver([&](UNAuthorizationOptions requested) {
        EXPECT_EQ(requested, kAll);
        ++prompts;
    });
    EXPECT_FALSE(center->answerPrompt(true)) << "no question is open yet";

    auto first = ask(*center, kAll);
    auto second = ask(*center, kAll);
    queue().runUntilIdle();
    EXPECT_EQ(prompts, 1) << "two requests share one question";
    EXPECT_TRUE(center->isPromptShowing());
    // A short wait is enough to notice an early answer, and it costs its full 50 ms whenever the
    // test passes.
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout) << "answered before the user said anything";

    EXPECT_TRUE(center->answerPrompt(true));
    ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(first.get().granted);
    EXPECT_TRUE(second.get().granted);
    EXPECT_FALSE(center->isPromptShowing());

    // The next launch (a new centre over the same data folder) gets the answer without asking.
    auto nextLaunch = std::make_shared<UNUserNotificationCenter>();
    // No answer is set on this centre, so if it did ask, the request would stay open and the wait
    // below would time out.
    nextLaunch->setPromptObserver([&](UNAuthorizationOptions) { ++prompts; });
    auto again = ask(*nextLaunch, kAll);
    ASSERT_EQ(again.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(again.get().granted);
    // The queue is drained before counting, so a prompt still waiting there would be noticed.
    queue().runUntilIdle();
    EXPECT_EQ(prompts, 1);

    // Switched off later in the system settings: requests now answer false, still without asking.
    nextLaunch->setAuthorizationStatus(UNAuthorizationStatus::denied);
    auto afterSwitchOff = ask(*nextLaunch, kAll);
    ASSERT_EQ(afterSwitchOff.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(afterSwitchOff.get().granted);
    EXPECT_EQ(settingsOf(*nextLaunch).authorizationStatus, UNAuthorizationStatus::denied);
}

TEST_F(UNUserNotificationCenterTest, InTheForegroundTheDelegateDecidesHowANotificationIsShown) {
    struct Case {
        UNNotificationPresentationOptions answer;
        // Sound alone does not count as shown: the notification then leaves nothing on screen to
        // open.
        bool shown;
    };
    const Case cases[] = {
        {UNNotificationPresentationOptionAlert | UNNotificationPresentationOptionBadge |
             UNNotificationPresentationOptionSound,
         true},
        {UNNotificationPresentationOptionNone, false},
        {UNNotificationPresentationOptionSound, false},
    };
    // Without permission the delegate would not be asked at all, and each case would find nothing
    // presented.
    center->setAuthorizationStatus(UNAuthorizationStatus::authorized);
    // The centre does not keep its delegate alive, so this local pointer has to last for the whole
    // test.
    auto delegate = std::make_shared<RecordingDelegate>();
    center->setDelegate(delegate);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer);
        delegate->answer = c.answer;
        delegate->presented.clear();
        const nlohmann::json payload{{"code", "refresh-cards"}, {"aps", {{"alert", "New cards"}}}};

        const auto id = center->deliver({"", "New cards", payload}, ApplicationState::active);
        EXPECT_TRUE(delegate->presented.empty()) << "the delegate must be asked on the main queue, later";
        queue().runUntilIdle();

        ASSERT_EQ(delegate->presented.size(), 1u);
        EXPECT_EQ(delegate->presented[0].request.identifier, id);
        EXPECT_EQ(delegate->presented[0].request.content.userInfo, payload);
        const auto record = center->delivery(id);
        ASSERT_TRUE(record.has_value());
        // The delegate answers a second time with Badge. In the None case, a centre that took the
        // later answer would record Badge here.
        EXPECT_EQ(record->presentation, c.answer) << "the first answer counts";
        EXPECT_EQ(record->shown, c.shown);
        EXPECT_EQ(center->open(id), c.shown) << "only a shown notification can be opened";
    }
}

TEST_F(UNUserNotificationCenterTest, InTheBackgroundANotificationIsShownAndOpeningItReachesTheDelegate) {
    center->setAuthorizationStatus(UNAuthorizationStatus::authorized);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Holding the completion separates two states that would otherwise arrive together: opened,
    // and response completed.
    delegate->holdResponse = true;
    center->setDelegate(delegate);
    const nlohmann::json payload{{"code", "show-referral-screen"}};

    const auto id = center->deliver({"", "", payload}, ApplicationState::background);
    queue().runUntilIdle();
    EXPECT_TRUE(delegate->presented.empty()) << "willPresent is for the foreground only";
    ASSERT_TRUE(center->delivery(id)->shown);

    ASSERT_TRUE(center->open(id));
    // The queue has not run since the first open, so the notification is marked as opened at once
    // and not when the delegate hears of it. This is what keeps the response count at one.
    EXPECT_FALSE(center->open(id)) << "a notification is opened once";
    queue().runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].notification.request.content.userInfo, payload);
    EXPECT_EQ(delegate->responses[0].actionIdentifier, kUNNotificationDefaultActionIdentifier);

    EXPECT_TRUE(center->delivery(id)->opened);
    EXPECT_FALSE(center->delivery(id)->responseCompleted) << "the delegate has not completed yet";
    // join() returns only after the completion has run, so the next check cannot read the record
    // too early.
    std::thread([&] { delegate->heldCompletion(); }).join();  // completions may come from any thread
    EXPECT_TRUE(center->delivery(id)->responseCompleted);
}

TEST_F(UNUserNotificationCenterTest, WithoutPermissionOrDelegateNothingReachesTheApplication) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // The delegate would agree to an alert if asked, so nothing being shown must come from the
    // missing permission.
    delegate->answer = UNNotificationPresentationOptionAlert;
    center->setDelegate(delegate);

    center->setAuthorizationStatus(UNAuthorizationStatus::denied);
    const auto foreground = center->deliver({"", "", {{"code", "x"}}}, ApplicationState::active);
    const auto background = center->deliver({"", "", {{"code", "y"}}}, ApplicationState::background);
    queue().runUntilIdle();
    EXPECT_TRUE(delegate->presented.empty());
    // A refused notification still gets an identifier and a delivery record, which states that it
    // was not authorized.
    EXPECT_FALSE(center->delivery(foreground)->authorized);
    EXPECT_FALSE(center->open(background)) << "a refused notification is never shown";

    // The delegate is held weakly: once its owner lets go, the centre answers as without one.
    center->setAuthorizationStatus(UNAuthorizationStatus::authorized);
    // The weak pointer does not count as an owner, so it expires on reset() unless someone else
    // still holds the delegate.
    std::weak_ptr<RecordingDelegate> watch = delegate;
    delegate.reset();
    EXPECT_TRUE(watch.expired()) << "the centre kept its delegate alive";
    const auto orphan = center->deliver({"", "", {{"code", "z"}}}, ApplicationState::active);
    queue().runUntilIdle();
    // Permission is granted again by now, so None here comes from the missing delegate alone.
    EXPECT_EQ(center->delivery(orphan)->presentation, UNNotificationPresentationOptionNone);
}

}  // namespace
