/*
 * Pins down how the wrapper keeps one selected user beside the pool's own current user, and which
 * calls set, keep or ignore that selection. SetUp registers the pool and scripts the fake network
 * before handler() first creates the wrapper. The tests then drive the wrapper, wait on its tasks,
 * and check both getUserName() and the requests that reached the transport. The selection lives in
 * the wrapper while the current user lives in the pool, so several cases make the two differ on
 * purpose to show which one a call used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Config.h"
#include "identity/AWSCognitoHandler.h"
#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/UserPoolFixture.h"

namespace {

using userpooltest::await;
using userpooltest::awaitError;
using userpooltest::FakeTransport;

constexpr const char* kAda = "5551230001";
constexpr const char* kBob = "5551230002";
constexpr const char* kCyd = "5551230003";

// The wrapper over a real pool client registered under the sign-in key, talking to the fake
// network of the user-pool tests. The wrapper is a process-wide singleton that looks the pool up
// once, so every test here relies on running in a process of its own, which CTest arranges.
class AWSCognitoHandlerTest : public userpooltest::UserPoolTest {
  public:
    void SetUp() override {
        UserPoolTest::SetUp();
        // Registration has to come before the first handler() call, because the wrapper looks this
        // key up when it is created and does not look again.
        userpool::UserPool::registerPool(pool->configuration(), pool->poolConfiguration(),
                                         Config::AWSCognitoUserPoolsSignInProviderKey());
        // Points the fixture's member at the pool found under the key, so that pool->currentUser()
        // in the tests speaks of the pool the wrapper works on.
        pool = userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey());
        // The answer is the same for any user name, so tests tell users apart by the request that
        // was sent and not by this destination.
        transport->on("ForgotPassword", [](const nlohmann::json&) {
            return FakeTransport::ok({{"CodeDeliveryDetails",
                                       {{"Destination", "+*******0001"},
                                        {"DeliveryMedium", "SMS"},
                                        {"AttributeName", "phone_number"}}}});
        });
        for (const char* operation : {"ConfirmForgotPassword", "ConfirmSignUp", "ResendConfirmationCode"})
            transport->on(operation, [](const nlohmann::json&) { return FakeTransport::ok(); });
        // Answers with kAda whoever asks, so a test that checks the name in the details has to
        // sign in kAda.
        transport->on("GetUser", [](const nlohmann::json&) {
            return FakeTransport::ok({{"Username", kAda}, {"UserAttributes", nlohmann::json::array()}});
        });
    }

    // Created on first use, after the pool is registered, as at launch.
    std::shared_ptr<AWSCognitoHandler> handler() { return AWSCognitoHandler::sharedInstance(); }

    // The user names that requests of `operation` were sent for, in order.
    std::vector<std::string> usernamesSent(const std::string& operation) const {
        // Sign-in requests nest the name as AuthParameters.USERNAME, while the others carry
        // Username at the top level. The body is const, and operator[] on a const JSON object
        // needs the key to exist, so this suits just operations that send one of the two.
        std::vector<std::string> names;
        for (const auto& call : transport->calls(operation)) {
            const auto& body = call.body;
            names.push_back(body.contains("AuthParameters")
                                ? body["AuthParameters"]["USERNAME"].get<std::string>()
                                : body["Username"].get<std::string>());
        }
        return names;
    }
};

TEST_F(AWSCognitoHandlerTest, NameIsAbsentUntilInitUserSelectsThePoolsCurrentUser) {
    signIn(kAda);
    auto wrapper = handler();
    // Reading the name does not select anybody, even though the pool already has a current user
    // here.
    EXPECT_EQ(wrapper->getUserName(), std::nullopt);

    wrapper->initUser();
    EXPECT_EQ(wrapper->getUserName(), kAda);
}

TEST_F(AWSCognitoHandlerTest, SecondInitUserKeepsTheFirstSelection) {
    signIn(kAda);
    handler()->initUser();
    signIn(kBob);
    // Proves that the pool really moved on to kBob. Without this, the kAda check below could pass
    // merely because the second sign-in had no effect.
    ASSERT_EQ(pool->currentUser()->username(), kBob);

    handler()->initUser();
    EXPECT_EQ(handler()->getUserName(), kAda);
}

TEST_F(AWSCognitoHandlerTest, WithoutACurrentUserNothingIsSelectedAndNobodyIsSignedIn) {
    EXPECT_FALSE(handler()->isUserSignedIn());
    EXPECT_EQ(handler()->getUserName(), std::nullopt);
    // With nothing selected, signing out has to be harmless, and the empty transport log shows
    // that none of the three calls went to the network.
    handler()->signOut();
    EXPECT_TRUE(transport->calls().empty());
}

TEST_F(AWSCognitoHandlerTest, IsUserSignedInFirstSelectsTheCurrentUser) {
    signIn(kAda);
    EXPECT_TRUE(handler()->isUserSignedIn());
    // No initUser() ran in this test, so the name can come only from the selection that
    // isUserSignedIn() made itself.
    EXPECT_EQ(handler()->getUserName(), kAda);
}

TEST_F(AWSCognitoHandlerTest, GetUserDetailsFirstSelectsTheCurrentUser) {
    signIn(kAda);
    auto details = await(handler()->getUserDetails());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->username, kAda);
    EXPECT_EQ(handler()->getUserName(), kAda);
}

// The selection moves from kAda to kBob to kCyd. confirmForgotPassword takes no user name, so the
// name in its request shows which selection it used: the log holds kCyd alone, although codes were
// asked for kBob too.
TEST_F(AWSCognitoHandlerTest, ForgotPasswordAlwaysReplacesTheSelectionAndConfirmUsesTheLastOne) {
    signIn(kAda);
    handler()->initUser();

    await(handler()->forgotPassword(kBob));
    await(handler()->forgotPassword(kCyd));
    EXPECT_EQ(handler()->getUserName(), kCyd);
    handler()->initUser();
    EXPECT_EQ(handler()->getUserName(), kCyd) << "initUser must not replace an existing selection";

    await(handler()->confirmForgotPassword("123456", "Gen3rated1"));
    EXPECT_EQ(usernamesSent("ForgotPassword"), (std::vector<std::string>{kBob, kCyd}));
    EXPECT_EQ(usernamesSent("ConfirmForgotPassword"), std::vector<std::string>{kCyd});
    EXPECT_EQ(transport->calls("ConfirmForgotPassword")[0].body["Password"], "Gen3rated1");
}

TEST_F(AWSCognitoHandlerTest, ForgotPasswordResultCarriesTheDestination) {
    auto answer = await(handler()->forgotPassword(kAda));
    ASSERT_TRUE(answer && answer->codeDeliveryDetails);
    EXPECT_EQ(answer->codeDeliveryDetails->destination, "+*******0001");
}

// With no selection yet, getSession takes its user from the name passed in and keeps it, so
// isUserSignedIn() afterwards asks about that same user.
TEST_F(AWSCognitoHandlerTest, GetSessionWithoutASelectionSelectsTheUserOfTheName) {
    auto session = await(handler()->getSession(kAda, passwords.at(kAda), std::nullopt));
    ASSERT_TRUE(session);
    EXPECT_EQ(handler()->getUserName(), kAda);
    EXPECT_TRUE(handler()->isUserSignedIn());
}

TEST_F(AWSCognitoHandlerTest, GetSessionUsesAnExistingSelectionEvenForAnotherName) {
    await(handler()->forgotPassword(kAda));

    // A wrong password, so the selected user object keeps its own name whatever the pool answers.
    awaitError(handler()->getSession(kBob, "not-the-password", std::nullopt));
    // The name argument still goes out in the sign-in request, kBob here, while the selection
    // stays kAda. The two can therefore differ after a failed sign-in, and a later confirmation
    // goes to kAda.
    EXPECT_EQ(usernamesSent("InitiateAuth"), std::vector<std::string>{kBob});
    EXPECT_EQ(handler()->getUserName(), kAda);

    await(handler()->confirmForgotPassword("123456", "Gen3rated1"));
    EXPECT_EQ(usernamesSent("ConfirmForgotPassword"), std::vector<std::string>{kAda});
}

TEST_F(AWSCognitoHandlerTest, SignOutEndsTheSessionButKeepsTheSelection) {
    signIn(kAda);
    handler()->initUser();

    handler()->signOut();
    // The selection is still set, so this asks kAda's own object whether it has a session, and the
    // answer must now be no.
    EXPECT_FALSE(handler()->isUserSignedIn());
    EXPECT_EQ(handler()->getUserName(), kAda);
}

TEST_F(AWSCognitoHandlerTest, SignOutWithNothingSelectedDoesNotLoadTheCurrentUser) {
    signIn(kAda);
    handler()->signOut();

    EXPECT_EQ(handler()->getUserName(), std::nullopt);
    // Asks the pool directly, since isUserSignedIn() on the wrapper would select the current user
    // and blur what signOut() left behind.
    EXPECT_TRUE(pool->getUser(kAda)->isSignedIn());
}

// Three names keep three roles apart: kAda is the pool's current user, kBob the wrapper's
// selection, and kCyd the user being confirmed.
TEST_F(AWSCognitoHandlerTest, SignUpConfirmationResendAndForgettingLeaveTheSelectionAlone) {
    signIn(kAda);
    await(handler()->forgotPassword(kBob));

    await(handler()->confirmSignUp(kCyd, "123456", true));
    await(handler()->resendConfirmationCode(kCyd));
    handler()->clearLastKnownUser();

    EXPECT_EQ(usernamesSent("ConfirmSignUp"), std::vector<std::string>{kCyd});
    EXPECT_EQ(transport->calls("ConfirmSignUp")[0].body["ForceAliasCreation"], true);
    EXPECT_EQ(usernamesSent("ResendConfirmationCode"), std::vector<std::string>{kCyd});
    // clearLastKnownUser() empties the pool's current user, yet the wrapper still answers kBob
    // below.
    EXPECT_EQ(pool->currentUser(), nullptr);
    EXPECT_EQ(handler()->getUserName(), kBob);
}

TEST_F(AWSCognitoHandlerTest, UserBoundRequestsWithoutAUserEndWithAnErrorInsteadOfHanging) {
    // Callers never do this; the error still lets their continuation take the progress alert down.
    auto confirm = awaitError(handler()->confirmForgotPassword("123456", "Gen3rated1"));
    // The error is shaped like one from the pool, with a "__type" entry, so code that reads pool
    // errors can handle it in the same way.
    EXPECT_TRUE(confirm.userInfo.contains("__type"));
    // Details without a remembered user ask the pool for an interactive sign-in; with nobody to
    // ask, the request ends with the pool's error.
    awaitError(handler()->getUserDetails());
    EXPECT_FALSE(handler()->getUserName()) << "the nameless user is not selected";
    EXPECT_TRUE(transport->calls().empty());
}

}  // namespace
