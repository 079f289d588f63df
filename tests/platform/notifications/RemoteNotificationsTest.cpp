/*
 * Runs the push channel against a real data folder: registering for a token, keeping that token on
 * disk, handing pushes on, and checking payload text. Registration tests go through registerOn,
 * which installs both sinks, registers and pumps the main queue until the answers are in. Push
 * tests call receive, drain the queue, then compare the channel's own record with the notification
 * centre's. The token file is the state that outlives a channel, so a second RemoteNotifications
 * object over the same folder plays the next launch.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Paths.h"
#include "platform/notifications/RemoteNotifications.h"
#include "support/DamagedEntry.h"
#include "support/TestEnvironment.h"

namespace {

using namespace notifications;

// A file that cannot be opened gives empty Data rather than an error, so comparing the result with
// a token also fails when the file is missing.
foundation::Data fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return foundation::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RemoteNotificationsTest : public testsupport::MainQueueTest {
  protected:
    // Both sinks fill the same Outcome, so count() reaches the expected number whether the answers
    // are tokens, failures or a mix, and the caller then checks which they were.
    struct Outcome {
        std::vector<foundation::Data> tokens;
        std::vector<foundation::Error> failures;
        std::size_t count() const { return tokens.size() + failures.size(); }
    };

    // Registers `times` times on `channel` and pumps the main queue until every outcome is in.
    Outcome registerOn(RemoteNotifications& channel, std::size_t times = 1) {
        // The sinks stay installed in the channel after this function returns, so they share
        // ownership of the Outcome. Capturing a local by reference would leave them writing to a
        // dead stack frame if another answer came later.
        auto outcome = std::make_shared<Outcome>();
        channel.setRegistrationSinks(
            [outcome](const foundation::Data& token) {
                EXPECT_TRUE(dispatch::isMainThread());
                outcome->tokens.push_back(token);
            },
            [outcome](const foundation::Error& error) {
                EXPECT_TRUE(dispatch::isMainThread());
                outcome->failures.push_back(error);
            });
        // All registrations are made before the queue is pumped, so with times = 2 the second
        // starts while the first is still unanswered.
        for (std::size_t i = 0; i < times; ++i) channel.registerForRemoteNotifications();
        EXPECT_EQ(outcome->count(), 0u) << "the outcome must come later, on the main queue";
        EXPECT_TRUE(queue().runUntil([&] { return outcome->count() == times; }));
        // This returns a copy, so an answer that arrives later cannot change what the caller is
        // checking.
        return *outcome;
    }
};

TEST_F(RemoteNotificationsTest, EveryRegistrationOfAnInstallDeliversTheSameToken) {
    auto channel = std::make_shared<RemoteNotifications>();
    EXPECT_FALSE(channel->isRegisteredForRemoteNotifications());

    // No token has been delivered yet, so these two overlapping requests both depend on the very
    // first token being made, and they must agree on one.
    const auto first = registerOn(*channel, 2);
    ASSERT_EQ(first.tokens.size(), 2u);
    EXPECT_EQ(first.tokens[0].size(), RemoteNotifications::kTokenLength);
    EXPECT_EQ(first.tokens[0], first.tokens[1]) << "two registrations at once made two tokens";
    EXPECT_TRUE(channel->isRegisteredForRemoteNotifications());
    EXPECT_EQ(channel->deviceToken(), first.tokens[0]);

    // The struct keyword is required because the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(RemoteNotifications::tokenPath().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: a regular file's 0100600
    // becomes 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the token is the install's identity: owner only";

    // This object has seen no earlier registration, so it can only match the first token by
    // reading the stored one.
    auto nextLaunch = std::make_shared<RemoteNotifications>();
    EXPECT_EQ(registerOn(*nextLaunch).tokens, std::vector<foundation::Data>{first.tokens[0]});

    // A damaged token file is replaced by a whole new token.
    ASSERT_TRUE(foundation::writeFileAtomically(RemoteNotifications::tokenPath(), foundation::Data(5, 0xAB)));
    // The same object delivered the old token a moment ago. Getting a new one here shows that
    // registering looks at the file again instead of repeating a remembered token.
    const auto repaired = registerOn(*nextLaunch);
    ASSERT_EQ(repaired.tokens.size(), 1u);
    EXPECT_EQ(repaired.tokens[0].size(), RemoteNotifications::kTokenLength);
    EXPECT_NE(repaired.tokens[0], first.tokens[0]);
    // The file holds exactly the delivered bytes, with no header or text encoding around them.
    EXPECT_EQ(fileBytes(RemoteNotifications::tokenPath()), repaired.tokens[0]);
}

// Something else at the token's name, or at its folder's, is set aside without being read or waited
// on, and a whole new token is made and kept in a file of its own.
TEST_F(RemoteNotificationsTest, AnEntryThatIsNotTheTokenIsSetAsideAndANewTokenKept) {
    testsupport::TempDir elsewhere;
    const auto outside = elsewhere.path() / "token";
    // This has the length of a real token, so a channel that followed a link to it could not
    // reject it by size. The later comparison with the delivered token would then catch it.
    const std::string outsideToken(RemoteNotifications::kTokenLength, 'o');
    const auto folder = foundation::dataDirectory() / "push-channel";
    struct Case {
        std::string name;
        std::filesystem::path at;
        testsupport::Damage damage;
    };
    std::vector<Case> cases;
    for (const auto& c : testsupport::allDamage())
        cases.push_back({c.name, folder / "device-token", c.damage});
    // Here the damage sits at the folder's own name, so the channel has to clear the way for the
    // folder before it can write a token.
    cases.push_back({"a file at the folder", folder, testsupport::Damage::oversized});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        // A folder that was set aside lies outside the folder itself, so removing the folder alone
        // would leave it behind and spoil the count of exactly one copy.
        for (const auto& aside : testsupport::setAsideCopies(folder)) std::filesystem::remove_all(aside);
        testsupport::putDamage(c.at, c.damage, RemoteNotifications::kTokenLength, outside, outsideToken);

        ::testing::internal::CaptureStderr();
        auto channel = std::make_shared<RemoteNotifications>();
        const auto outcome = registerOn(*channel);
        // The capture must end before the first ASSERT, which returns from the test on failure.
        // Googletest allows one stderr capture at a time, so one left open would break the next.
        const std::string console = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(outcome.tokens.size(), 1u) << console;
        EXPECT_EQ(outcome.tokens[0].size(), RemoteNotifications::kTokenLength);
        EXPECT_NE(outcome.tokens[0], foundation::dataFromString(outsideToken));
        EXPECT_EQ(testsupport::setAsideCopies(c.at).size(), 1u) << console;
        EXPECT_EQ(fileBytes(RemoteNotifications::tokenPath()), outcome.tokens[0]);
        // Where the damage leads to the outside file, that file must keep its text: moving the
        // entry away and writing the new token must both leave the target alone.
        if (testsupport::reachesOutside(c.damage)) {
            EXPECT_EQ(testsupport::fileText(outside), outsideToken);
        }
    }
}

TEST_F(RemoteNotificationsTest, AFailedRegistrationReachesTheFailureSinkOnly) {
    struct Case {
        const char* name;
        // Runs on a fresh channel before it registers, so a case can break either the channel
        // object or the disk beneath it.
        std::function<void(RemoteNotifications&)> breakIt;
        std::string domain;
        long code;
    };
    const Case cases[] = {
        {"push service unreachable",
         [](RemoteNotifications& channel) {
             channel.setChannelError(foundation::makeError("PushServiceDomain", 7, "unreachable"));
         },
         "PushServiceDomain", 7},
        {"token cannot be kept",
         [](RemoteNotifications&) {
             // A file where the data folder should be (one in the way of the token's own folder is
             // set aside, and the token kept).
             const auto folder = foundation::dataDirectory();
             // With a plain file at this path no folder can be created below it, so the new token
             // has nowhere to go. The file stays there afterwards, which is why this case comes
             // last.
             std::filesystem::remove_all(folder);
             std::ofstream(folder) << "in the way";
         },
         RemoteNotifications::kErrorDomain, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a stored token, so a failure cannot be hidden by one kept
        // earlier.
        std::filesystem::remove_all(foundation::dataDirectory() / "push-channel");
        auto channel = std::make_shared<RemoteNotifications>();
        c.breakIt(*channel);
        const auto outcome = registerOn(*channel);
        EXPECT_TRUE(outcome.tokens.empty());
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].domain, c.domain);
        EXPECT_EQ(outcome.failures[0].code, c.code);
        EXPECT_FALSE(channel->isRegisteredForRemoteNotifications());
    }
}

TEST_F(RemoteNotificationsTest, APushReachesTheApplicationAndTheNotificationCentre) {
    // The channel is never given a centre. Its pushes are looked up in the shared one, which needs
    // permission set first or nothing would count as shown.
    auto center = UNUserNotificationCenter::current();
    center->setAuthorizationStatus(UNAuthorizationStatus::authorized);
    auto channel = std::make_shared<RemoteNotifications>();

    struct Case {
        ApplicationState state;
        nlohmann::json payload;
        std::string title, body;
        // False for the active case: in the foreground a delegate decides what is shown, and this
        // test installs none.
        bool shownAtOnce;
    };
    const Case cases[] = {
        {ApplicationState::active, {{"code", "refresh-cards"}}, "", "", false},
        {ApplicationState::background,
         {{"code", "show-referral-screen"}, {"aps", {{"alert", {{"title", "Invite"}, {"body", "Earn"}}}}}},
         "Invite",
         "Earn",
         true},
        {ApplicationState::background, {{"aps", {{"alert", "Plain text"}}}}, "", "Plain text", true},
        // A payload that did not come through the presenter's decoder: texts it cannot read are none.
        {ApplicationState::background, {{"aps", {{"alert", {{"title", 5}, {"body", "x"}}}}}}, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.dump());
        std::vector<nlohmann::json> heard;
        // The sink refers to this round's heard, so the queue must be drained before the round
        // ends. The next round, or the nullptr after the loop, replaces the sink before another
        // push is received.
        channel->setNotificationSink(
            [&](const nlohmann::json& userInfo, RemoteNotifications::FetchCompletion done) {
                EXPECT_TRUE(dispatch::isMainThread());
                heard.push_back(userInfo);
                done(BackgroundFetchResult::newData);
            });

        const auto id = channel->receive(c.payload, c.state);
        EXPECT_TRUE(heard.empty()) << "the application hears a push on the main queue, later";
        queue().runUntilIdle();
        EXPECT_EQ(heard, std::vector<nlohmann::json>{c.payload});
        // The sink calls done before it returns, so the result is already on the newest entry once
        // the queue is idle.
        EXPECT_EQ(channel->received().back().fetchResult, BackgroundFetchResult::newData);

        const auto record = center->delivery(id);
        ASSERT_TRUE(record.has_value());
        // The payload arrives unchanged even when its alert cannot be read. With title 5 and body
        // "x" both shown texts are empty, so one bad text discards the good one too.
        EXPECT_EQ(record->notification.request.content.userInfo, c.payload);
        EXPECT_EQ(record->notification.request.content.title, c.title);
        EXPECT_EQ(record->notification.request.content.body, c.body);
        EXPECT_EQ(record->shown, c.shownAtOnce);
    }

    // With no sink installed the push is still received and shown; nobody completes its fetch.
    channel->setNotificationSink(nullptr);
    const auto id = channel->receive({{"code", "x"}}, ApplicationState::background);
    queue().runUntilIdle();
    EXPECT_FALSE(channel->received().back().fetchResult.has_value());
    EXPECT_TRUE(center->delivery(id)->shown);
}

// A flood of pushes keeps no more than a bounded window, in count and in bytes, and always the newest.
TEST_F(RemoteNotificationsTest, WhatIsKeptOfPastPushesIsBoundedInCountAndBytes) {
    // One channel serves all the cases, so each starts with the pushes the previous one left and
    // must push those out as well.
    auto channel = std::make_shared<RemoteNotifications>();
    struct Case {
        std::size_t pushes, textBytes, kept;
    };
    // Each push adds 22 bytes of keys, quotes and a one-digit code to its text. Four therefore
    // come to 88 bytes more than four quarters of the bound, and only three fit.
    const std::size_t large = RemoteNotifications::kKeptPushBytes / 4;
    const Case cases[] = {
        {3, 10, 3},
        {RemoteNotifications::kKeptPushes + 10, 10, RemoteNotifications::kKeptPushes},
        {10, large, 3},  // four would pass the byte bound with their keys and quotes
        {1, 2 * RemoteNotifications::kKeptPushBytes, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pushes) + " pushes of " + std::to_string(c.textBytes));
        for (std::size_t i = 0; i < c.pushes; ++i)
            channel->receive({{"code", std::to_string(i)}, {"text", std::string(c.textBytes, 'x')}},
                             ApplicationState::background);
        queue().runUntilIdle();
        const auto kept = channel->received();
        ASSERT_EQ(kept.size(), c.kept);
        // The code is the loop index, so the last of 10 pushes carries "9".
        EXPECT_EQ(kept.back().userInfo["code"], std::to_string(c.pushes - 1)) << "the newest is kept";
        std::size_t bytes = 0;
        for (const auto& push : kept) bytes += push.userInfo.dump().size();
        // A single push of twice the byte bound is still kept, because the newest is never
        // dropped. The bound therefore holds only when more than one is left.
        if (kept.size() > 1) {
            EXPECT_LE(bytes, RemoteNotifications::kKeptPushBytes);
        }
    }
}

}  // namespace

namespace {

// The presenter hands a push over as JSON text; only an object of ordinary depth whose alert texts
// are texts is a payload. Anything else is refused with the reason, for whoever sent it.
TEST(RemoteNotificationsPayloadTest, OnlyAnObjectOfOrdinaryDepthWithReadableTextsIsAPayload) {
    using notifications::RemoteNotifications;
    // Deeper than any payload, yet within the payload's size.
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    // The wrapper adds 20 bytes to a text that already fills the limit. The JSON is well formed,
    // so size is the only ground for refusing it.
    const std::string large = R"({"aps":{"alert":")" + std::string(RemoteNotifications::kMaxPayloadBytes, 'x') + "\"}}";
    struct Case {
        std::string text;
        // An empty optional means refused, while a pair of empty strings means accepted without
        // alert texts. "{}" is the second kind.
        std::optional<std::pair<std::string, std::string>> texts;  // title and body; nothing: refused
        std::string refusal = {};
    };
    // A missing title reads as empty, but a null one is refused. Fields outside title and body,
    // such as a numeric subtitle or code, are not checked. The last case is 1 + (limit - 2) + 1
    // bytes, exactly the limit, which is still accepted.
    const Case cases[] = {
        {R"({"aps":{"alert":{"title":"t","body":"b"}},"code":"x"})", {{"t", "b"}}},
        {R"({"aps":{"alert":{"body":"b","subtitle":7}}})", {{"", "b"}}},
        {R"({"aps":{"alert":"b","badge":1}})", {{"", "b"}}},
        {R"({"aps":{"badge":1},"code":5})", {{"", ""}}},
        {"{}", {{"", ""}}},
        {R"({"aps":{"alert":{"title":5,"body":"x"}}})", std::nullopt, R"(the alert's "title" is not a text)"},
        {R"({"aps":{"alert":{"title":"t","body":{"text":"x"}}}})", std::nullopt, R"(the alert's "body" is not a text)"},
        {R"({"aps":{"alert":{"title":null}}})", std::nullopt, R"(the alert's "title" is not a text)"},
        {R"({"aps":{"alert":7}})", std::nullopt, R"("alert" is neither a text nor an object)"},
        {R"({"aps":[{"alert":"b"}]})", std::nullopt, R"("aps" is not an object)"},
        {"[1]", std::nullopt, "not one JSON object of ordinary depth"},
        {R"("text")", std::nullopt, "not one JSON object of ordinary depth"},
        {"", std::nullopt, "not one JSON object of ordinary depth"},
        {"{", std::nullopt, "not one JSON object of ordinary depth"},
        {R"({"aps":{"alert":"b"}} trailing)", std::nullopt, "not one JSON object of ordinary depth"},
        {R"({"aps":{"alert":"b"},"x":)" + deep + "}", std::nullopt, "not one JSON object of ordinary depth"},
        // Past the size a push carries: refused before it is read.
        {large, std::nullopt,
         "the payload is " + std::to_string(large.size()) + " bytes (the most is " +
             std::to_string(RemoteNotifications::kMaxPayloadBytes) + ")"},
        {"{" + std::string(RemoteNotifications::kMaxPayloadBytes - 2, ' ') + "}", {{"", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        std::string refusal;
        auto payload = RemoteNotifications::payload(c.text, &refusal);
        // This has to be an ASSERT: the loop later dereferences c.texts whenever there is a
        // payload, which is valid only if both agree.
        ASSERT_EQ(payload.has_value(), c.texts.has_value());
        EXPECT_EQ(refusal, c.refusal);
        if (!payload) continue;
        EXPECT_TRUE(payload->is_object());
        const auto texts = RemoteNotifications::alertTexts(*payload);
        ASSERT_TRUE(texts.has_value());
        EXPECT_EQ(std::pair(texts->title, texts->body), *c.texts);
    }
}

}  // namespace
