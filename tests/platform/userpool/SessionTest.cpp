/*
 * Follows a user's session through its life: signing in, being served from the store, refreshed,
 * requested through a delegate, and forgotten at sign-out. Requests are answered by the scripted
 * transport and time moves when a test calls advance(), so expiry can be checked exactly. What
 * reached the disk is checked by opening a second SessionStore on the same path or by searching
 * the raw file text. Later tests put damaged files, foreign entries, leftovers and extreme expiry
 * times in the way and expect either a usable session or a clean, empty start.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "platform/foundation/Paths.h"
#include "platform/userpool/ServiceError.h"
#include "platform/userpool/SessionStore.h"
#include "platform/userpool/UserPoolFixture.h"
#include "support/DamagedEntry.h"
#include "support/TestEnvironment.h"

namespace {

using userpooltest::await;
using userpooltest::awaitError;
using userpooltest::FakeTransport;
using userpooltest::RecordingDelegate;
using namespace std::chrono_literals;

constexpr const char* kAda = "5551230001";
constexpr const char* kBob = "5551230002";

class SessionTest : public userpooltest::UserPoolTest {
  public:
    // Returns the raw bytes of the store, so a test can look for a token wherever it may sit in
    // the file. A file that cannot be opened gives an empty string, which means that a check for
    // absence also passes when there is no store at all.
    std::string storeText() const {
        std::ifstream in(userpool::SessionStore::defaultPath());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Password sign-ins and refreshes both go out as InitiateAuth, so the flow named in the body
    // is what tells them apart. Each comparison adds 0 or 1 to the count.
    std::size_t initiateAuthCalls(const std::string& flow) const {
        std::size_t n = 0;
        for (const auto& call : transport->calls("InitiateAuth")) n += call.body["AuthFlow"] == flow;
        return n;
    }
};

TEST_F(SessionTest, SignInStoresTheSessionAndMakesTheUserCurrent) {
    // This object is fetched before the sign-in and asked again after it, so it has to notice a
    // session that was opened later.
    auto user = pool->getUser(kAda);
    EXPECT_FALSE(user->isSignedIn());
    EXPECT_EQ(pool->currentUser(), nullptr);

    auto session = signIn(kAda);
    EXPECT_TRUE(user->isSignedIn());
    EXPECT_EQ(session.refreshToken, "refresh-1");
    // The exact comparison works because the test clock stands still between the sign-in and this
    // line.
    EXPECT_EQ(session.expirationTime, now() + 1h);
    ASSERT_NE(pool->currentUser(), nullptr);
    EXPECT_EQ(pool->currentUser()->username(), kAda);

    // The remembered name and the stored session are separate: clearing the name leaves no current
    // user, yet Ada can still be looked up and is signed in.
    pool->clearLastKnownUser();
    EXPECT_EQ(pool->currentUser(), nullptr);
    EXPECT_TRUE(pool->getUser(kAda)->isSignedIn()) << "forgetting the name keeps the session";
}

TEST_F(SessionTest, AWrongPasswordFailsWithTheServiceErrorAndStoresNothing) {
    auto error = awaitError(pool->getUser(kAda)->getSession(kAda, "wrong", std::nullopt));
    EXPECT_EQ(error.userInfo["__type"], "NotAuthorizedException");
    EXPECT_FALSE(pool->getUser(kAda)->isSignedIn());
    EXPECT_EQ(pool->currentUser(), nullptr);
}

// A session opened on one user object with another name belongs to that name.
TEST_F(SessionTest, ASessionOpenedWithAnotherNameBelongsToThatName) {
    auto ada = pool->getUser(kAda);
    // The object was made for Ada, but the credentials are Bob's. The object takes over Bob's
    // name, and no session may appear under Ada's.
    await(ada->getSession(kBob, passwords.at(kBob), std::nullopt));
    EXPECT_EQ(ada->username(), kBob);
    EXPECT_EQ(pool->currentUser()->username(), kBob);
    EXPECT_TRUE(pool->getUser(kBob)->isSignedIn());
    EXPECT_FALSE(pool->getUser(kAda)->isSignedIn());
}

// The session expires 60 minutes after sign-in. At 50 minutes the stored token is served; at 59:30
// it is inside the last minute and no longer counts as valid; at 65:00 it has expired, and token()
// sends the one refresh this test expects.
TEST_F(SessionTest, TokenIsServedFromTheStoreWhileValidThenRefreshed) {
    EXPECT_EQ(pool->validStoredToken(), std::nullopt) << "nobody signed in";
    auto first = signIn(kAda);
    EXPECT_EQ(await(pool->token()), first.idToken);
    advance(50min);
    EXPECT_EQ(await(pool->token()), first.idToken);
    EXPECT_EQ(pool->validStoredToken(), first.idToken);
    EXPECT_EQ(initiateAuthCalls("REFRESH_TOKEN_AUTH"), 0u);

    advance(9min + 30s);  // inside the minute before expiry: no longer handed out as valid
    EXPECT_EQ(pool->validStoredToken(), std::nullopt);
    advance(5min + 30s);  // past the ID token's expiry
    EXPECT_EQ(pool->validStoredToken(), std::nullopt);
    auto refreshed = await(pool->token());
    ASSERT_TRUE(refreshed);
    EXPECT_NE(*refreshed, first.idToken);
    ASSERT_EQ(initiateAuthCalls("REFRESH_TOKEN_AUTH"), 1u);
    // The whole parameter object is compared, so the refresh must carry the refresh token and
    // nothing else, such as a username or password.
    EXPECT_EQ(transport->calls("InitiateAuth").back().body["AuthParameters"],
              nlohmann::json({{"REFRESH_TOKEN", "refresh-1"}}));

    // The refreshed tokens are stored, and the refresh token (which the answer leaves out) is kept.
    EXPECT_EQ(await(pool->token()), refreshed);
    EXPECT_EQ(pool->validStoredToken(), refreshed);
    // A second store reads the file afresh, which shows that the refreshed tokens were written to
    // disk and not just kept in the pool's memory.
    auto stored = userpool::SessionStore(userpool::SessionStore::defaultPath()).session(kClientId, kAda);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->idToken, *refreshed);
    EXPECT_EQ(stored->refreshToken, "refresh-1");
    // Still one refresh: the requests made after it were served from the store.
    EXPECT_EQ(initiateAuthCalls("REFRESH_TOKEN_AUTH"), 1u);
}

TEST_F(SessionTest, ARefreshThatCannotReachThePoolFailsAndKeepsTheSession) {
    signIn(kAda);
    advance(2h);
    auto offline =
        foundation::makeError(foundation::kURLErrorDomain, foundation::URLErrorTimedOut, "timed out");
    // The transport looks at failures before scripts, so this overrides whatever script answers
    // InitiateAuth without removing it.
    transport->onFail("InitiateAuth", offline);
    auto error = awaitError(pool->token());
    EXPECT_EQ(error.domain, foundation::kURLErrorDomain);
    EXPECT_EQ(error.code, foundation::URLErrorTimedOut);
    // A timeout says nothing about whether the refresh token is still good, so the session has to
    // stay for a later attempt. A refusal by the pool is handled differently, as the
    // RefreshRefused case below shows.
    EXPECT_TRUE(pool->getUser(kAda)->isSignedIn());
}

// With no session to serve or refresh, the pool asks its delegate for a handler and the handler for
// details; the request completes once details are given, on worker threads throughout. The handler
// is told the last known user while the pool still remembers one: not after that user signed out.
struct NoSessionCase {
    // Becomes part of the generated test's name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    // Brings the fixture into the starting state; it runs after the delegate is set and before the
    // token is requested.
    std::function<void(SessionTest&)> arrange;
    // The username the handler is expected to be given, empty when the pool should remember
    // nobody.
    std::optional<std::string> lastKnown;
};

// GoogleTest finds this function through the type's namespace and prints the case's name;
// otherwise a failure would show the raw bytes of the struct.
void PrintTo(const NoSessionCase& c, std::ostream* os) {
    *os << c.name;
}

class NoSessionTest : public SessionTest, public ::testing::WithParamInterface<NoSessionCase> {};

TEST_P(NoSessionTest, TheDelegateSuppliesTheDetails) {
    // The SignedOut case signs out while arranging, which sends a revocation. Without a script the
    // transport would hold that request unanswered.
    transport->on("RevokeToken", [](const nlohmann::json&) { return FakeTransport::ok(); });
    // The pool keeps a weak reference to its delegate, so this local pointer is what keeps it
    // alive until the end of the test.
    auto delegate = std::make_shared<RecordingDelegate>();
    pool->setDelegate(delegate);
    GetParam().arrange(*this);

    auto token = pool->token();
    // The request is handled on another thread, so the counters and inputs below may be read only
    // after the handler has been asked.
    ASSERT_TRUE(delegate->handler->waitForDetailsRequest());
    EXPECT_EQ(delegate->starts.load(), 1);
    EXPECT_EQ(delegate->handler->inputs.at(0).lastKnownUsername, GetParam().lastKnown);
    EXPECT_NE(delegate->handler->detailsThread, std::this_thread::get_id());
    EXPECT_FALSE(token.waitFor(0.1)) << "no details given yet";

    delegate->handler->supply(kAda, passwords.at(kAda));
    auto idToken = await(token);
    // The handler's step is reported separately from the token's result, so having the token does
    // not mean that the step has been recorded yet.
    ASSERT_TRUE(delegate->handler->waitForSteps(1));
    EXPECT_FALSE(delegate->handler->steps.at(0)) << "the step completed without an error";
    // The token handed to the caller must be the one on disk, so a later request can be served
    // from the store.
    EXPECT_EQ(
        idToken,
        userpool::SessionStore(userpool::SessionStore::defaultPath()).session(kClientId, kAda)->idToken);
    EXPECT_EQ(pool->currentUser()->username(), kAda);
    // Nothing in this test runs the main queue, so work posted there would still be waiting and
    // would be counted here.
    EXPECT_EQ(queue().readyCount(), 0u) << "nothing was left for the main queue";
}

// The three cases reach the delegate by different routes: no session ever existed, the session was
// removed by signing out, or it expired and its refresh was refused. Only in the last does the
// pool still remember Ada, so only there is her name passed on.
INSTANTIATE_TEST_SUITE_P(Cases, NoSessionTest,
                         ::testing::Values(NoSessionCase{"NeverSignedIn", [](SessionTest&) {}, std::nullopt},
                                           NoSessionCase{"SignedOut",
                                                         [](SessionTest& t) {
                                                             t.signIn(kAda);
                                                             t.pool->currentUser()->signOut();
                                                         },
                                                         std::nullopt},
                                           NoSessionCase{"RefreshRefused",
                                                         [](SessionTest& t) {
                                                             t.signIn(kAda);
                                                             // Two hours is past the one-hour expiry, so the pool
                                                             // must try the refresh token, which the next line
                                                             // makes unusable.
                                                             t.advance(2h);
                                                             t.revokeRefreshTokens();
                                                         },
                                                         kAda}),
                         [](const auto& info) { return std::string(info.param.name); });

// The handler is asked but never supplies details. The request must then neither fail nor complete
// by itself, and no sign-in may be sent without credentials.
TEST_F(SessionTest, AHandlerThatNeverAnswersLeavesTheRequestOpen) {
    auto delegate = std::make_shared<RecordingDelegate>();
    pool->setDelegate(delegate);
    auto token = pool->token();
    ASSERT_TRUE(delegate->handler->waitForDetailsRequest());
    EXPECT_FALSE(token.waitFor(0.2));
    EXPECT_TRUE(transport->calls("InitiateAuth").empty());
}

// One refused sign-in is reported in two places: to the caller waiting for the token and to the
// handler that supplied the details. Both must see the service's own error type.
TEST_F(SessionTest, WrongDetailsReachTheHandlerAndFailTheRequest) {
    auto delegate = std::make_shared<RecordingDelegate>();
    pool->setDelegate(delegate);
    auto token = pool->token();
    ASSERT_TRUE(delegate->handler->waitForDetailsRequest());
    delegate->handler->supply(kAda, "not-the-password");
    auto error = awaitError(token);
    EXPECT_EQ(error.userInfo["__type"], "NotAuthorizedException");
    ASSERT_TRUE(delegate->handler->waitForSteps(1));
    ASSERT_TRUE(delegate->handler->steps.at(0));
    EXPECT_EQ(delegate->handler->steps.at(0)->userInfo["__type"], "NotAuthorizedException");
}

TEST_F(SessionTest, WithoutASessionOrADelegateTheRequestFails) {
    // The first round has never had a delegate. The second sets one whose last owner is a
    // temporary that ends with the statement, so the pool is left with an expired weak reference
    // and must fail in the same way.
    for (bool delegateGone : {false, true}) {
        SCOPED_TRACE(delegateGone ? "delegate released" : "no delegate");
        if (delegateGone)
            pool->setDelegate(std::make_shared<RecordingDelegate>());  // held weakly: gone at once
        auto error = awaitError(pool->token());
        EXPECT_EQ(error.domain, userpool::kClientErrorDomain);
        EXPECT_EQ(error.code, static_cast<long>(userpool::ClientErrorCode::NotAuthenticated));
    }
}

TEST_F(SessionTest, AChallengeInsteadOfTokensFails) {
    // The answer has status 200 but carries a challenge where the tokens would be, so success
    // cannot be judged from the status alone.
    transport->on("InitiateAuth", [](const nlohmann::json&) {
        return FakeTransport::ok({{"ChallengeName", "NEW_PASSWORD_REQUIRED"}, {"Session", "opaque"}});
    });
    auto error = awaitError(pool->getUser(kAda)->getSession(kAda, "pw", std::nullopt));
    EXPECT_EQ(error.domain, userpool::kClientErrorDomain);
    EXPECT_EQ(error.code, static_cast<long>(userpool::ClientErrorCode::UnsupportedChallenge));
    EXPECT_FALSE(pool->getUser(kAda)->isSignedIn());
}

TEST_F(SessionTest, TheStoreIsAPrivateFileThatSurvivesARestart) {
    auto session = signIn(kAda);
    const auto path = userpool::SessionStore::defaultPath();
    EXPECT_EQ(path.parent_path(), foundation::dataDirectory());
    // The keyword struct is needed because a function of the same name hides the type.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // A new process: a fresh store read from the file, and a pool built on it.
    auto reread = std::make_shared<userpool::SessionStore>(path);
    EXPECT_EQ(reread->lastKnownUsername(kClientId), kAda);
    auto stored = reread->session(kClientId, kAda);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->idToken, session.idToken);
    EXPECT_EQ(stored->accessToken, session.accessToken);
    EXPECT_EQ(stored->refreshToken, session.refreshToken);
    EXPECT_EQ(stored->expirationTime, session.expirationTime);

    // The new pool shares the configuration but gets the store that was read from disk, so all it
    // knows about Ada came from the file.
    auto restarted =
        std::make_shared<userpool::UserPool>(pool->configuration(), pool->poolConfiguration(), reread);
    ASSERT_NE(restarted->currentUser(), nullptr);
    EXPECT_TRUE(restarted->currentUser()->isSignedIn());
    EXPECT_EQ(await(restarted->token()), session.idToken);
}

// A store that cannot be read is removed, not set aside: whatever tokens it holds must not stay on
// disk where nothing will ever clear them. Nesting too deep to handle counts as unreadable.
TEST_F(SessionTest, AnUnreadableStoreIsRemovedAndStartsEmpty) {
    const auto path = userpool::SessionStore::defaultPath();
    // Balanced brackets 100,000 levels deep are valid JSON, and the text around them looks like a
    // proper store with a last known user. Depth is therefore the one thing that makes the second
    // sample unreadable.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text :
         {std::string("{not json"),
          R"({"version":1,"pools":{"client-1":{"lastKnownUser":"5551230001","x":)" + nested + "}}}"}) {
        SCOPED_TRACE(text.substr(0, 40));
        ASSERT_TRUE(foundation::writeFileAtomically(path, foundation::dataFromString(text), 0600));
        userpool::SessionStore store(path);
        EXPECT_FALSE(store.lastKnownUsername(kClientId));
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
            EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos)
                << "an unreadable store was kept: " << entry.path();
        }
        // This has to be checked before the next line, which writes a new store at the same path.
        EXPECT_FALSE(std::filesystem::exists(path));
        store.setLastKnownUsername(kClientId, kAda);
        EXPECT_EQ(userpool::SessionStore(path).lastKnownUsername(kClientId), kAda);
    }
}

// Something else at the store's name neither stops nor hangs the start and is never read: the store
// starts empty and what it writes goes to a file of its own. A file too large to be the store may
// hold tokens and is removed like an unreadable one; the other entries hold none and are set aside.
TEST_F(SessionTest, AnEntryThatIsNotTheStoreIsPutOutOfTheWayAndTheStoreStartsEmpty) {
    const auto path = userpool::SessionStore::defaultPath();
    testsupport::TempDir elsewhere;
    const auto outside = elsewhere.path() / "sessions.json";
    // A well-formed store naming a different user: if the store followed an entry leading to this
    // file, lastKnownUsername() would return 5559990000 instead of nothing.
    const std::string outsideText = R"({"version":1,"pools":{"client-1":{"lastKnownUser":"5559990000"}}})";
    for (const auto& c : testsupport::allDamage()) {
        SCOPED_TRACE(c.name);
        testsupport::putDamage(path, c.damage, userpool::SessionStore::kMaxFileBytes, outside, outsideText);
        // Clears the copies set aside in earlier rounds, so the count below covers this round
        // alone.
        for (const auto& aside : testsupport::setAsideCopies(path)) std::filesystem::remove_all(aside);

        userpool::SessionStore store(path);
        EXPECT_FALSE(store.lastKnownUsername(kClientId));
        // An oversized file is deleted and leaves no copy; every other kind of damage leaves
        // exactly one.
        EXPECT_EQ(testsupport::setAsideCopies(path).size(), c.damage == testsupport::Damage::oversized ? 0u : 1u);
        store.setLastKnownUsername(kClientId, kAda);
        // symlink_status() does not follow links, so a link to a regular file would fail here. The
        // store must have created a real file of its own.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(userpool::SessionStore(path).lastKnownUsername(kClientId), kAda);
        if (testsupport::reachesOutside(c.damage)) {
            // Neither reading nor writing the store may have changed the file beyond the link or
            // other entry.
            EXPECT_EQ(testsupport::fileText(outside), outsideText);
        }
    }
}

// What an interrupted write or an earlier version left beside the store (a temporary file holding
// tokens, a store set aside) is removed when the store is read.
TEST_F(SessionTest, LeftoversBesideTheStoreAreRemovedAtStart) {
    signIn(kAda);
    const auto path = userpool::SessionStore::defaultPath();
    const auto dir = path.parent_path();
    // The first two have the form of temporary files, the store's name with a leading dot and six
    // extra characters; the third is a store that was set aside.
    const std::vector<std::string> leftovers{
        ".userpool-sessions.json.Ab12Cd", ".userpool-sessions.json.zzzzzz", "userpool-sessions.json.corrupt"};
    // Each leftover gets a copy of the real store, tokens included. The stream is a temporary, so
    // the file is flushed and closed at the end of the statement.
    for (const auto& name : leftovers) std::ofstream(dir / name) << storeText();
    // The same pattern around another file's name: the cleanup must match the store's own name,
    // not just any temporary file in the shared directory.
    std::ofstream(dir / ".other-file.json.Ab12Cd") << "not ours";

    userpool::SessionStore store(path);
    EXPECT_EQ(store.lastKnownUsername(kClientId), kAda) << "the store itself is kept";
    for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(dir / ".other-file.json.Ab12Cd"));
}

// Far-off expiry times in an answer or in the store keep a session valid instead of wrapping the
// clock into the past (which would refresh the token on every request).
TEST_F(SessionTest, FarOffExpiryTimesKeepTheSessionValid) {
    const std::string noExpiry = userpooltest::makeTokenWithoutExpiry(kAda, "id-x");
    transport->on("InitiateAuth", [&](const nlohmann::json&) {
        // ExpiresIn is the largest 64-bit integer, so simply adding it to the present time would
        // overflow. The result has to be held at some far future time instead.
        return FakeTransport::ok({{"AuthenticationResult",
                                   {{"IdToken", noExpiry},
                                    {"AccessToken", "access"},
                                    {"RefreshToken", "refresh"},
                                    {"ExpiresIn", std::numeric_limits<std::int64_t>::max()}}}});
    });
    auto session = await(pool->getUser(kAda)->getSession(kAda, passwords.at(kAda), std::nullopt));
    ASSERT_TRUE(session);
    // 24 * 365 * 100 is 876,000 hours, about a century. The exact limit is left open; a wrapped
    // time would lie in the past and fail.
    EXPECT_GT(session->expirationTime, now() + std::chrono::hours(24 * 365 * 100));

    const auto path = userpool::SessionStore::defaultPath();
    auto text = nlohmann::json::parse(storeText());
    // Edits the expiry inside the saved file, so the same extreme number now arrives through the
    // store's reader instead of through a sign-in answer.
    text["pools"][kClientId]["users"][kAda]["expiration"] = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE(foundation::writeFileAtomically(path, foundation::dataFromString(text.dump()), 0600));
    auto stored = userpool::SessionStore(path).session(kClientId, kAda);
    ASSERT_TRUE(stored);
    EXPECT_GT(stored->expirationTime, now() + std::chrono::hours(24 * 365 * 100));
}

// A sign-in answer whose ID token cannot be read is a failure, and nothing of it is stored.
TEST_F(SessionTest, ASignInAnswerWithAnUnreadableIdTokenFailsAndStoresNothing) {
    struct Case {
        const char* name;
        std::string idToken;
    };
    // The first two have no readable token structure. The last two are tokens whose expiry is a
    // number but not a usable time: 1e300 is beyond any 64-bit count, and -5 lies before the
    // epoch.
    const Case cases[] = {
        {"not a token", "not-a-jwt"},
        {"empty", ""},
        {"expiry no clock can hold", userpooltest::makeTokenWithClaim(kAda, "exp", 1e300)},
        {"expiry before the epoch", userpooltest::makeTokenWithClaim(kAda, "exp", -5.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script refers to this round's case, and the next round replaces it before sending
        // anything. The password used below is the right one, so the ID token is what makes the
        // sign-in fail.
        transport->on("InitiateAuth", [&](const nlohmann::json&) {
            return FakeTransport::ok(
                {{"AuthenticationResult",
                  {{"IdToken", c.idToken}, {"AccessToken", "access"}, {"RefreshToken", "r"}}}});
        });
        auto error = awaitError(pool->getUser(kAda)->getSession(kAda, passwords.at(kAda), std::nullopt));
        EXPECT_EQ(error.domain, userpool::kClientErrorDomain);
        EXPECT_EQ(error.code, static_cast<long>(userpool::ClientErrorCode::MalformedResponse));
        EXPECT_FALSE(pool->getUser(kAda)->isSignedIn());
        EXPECT_EQ(pool->currentUser(), nullptr);
        EXPECT_EQ(storeText().find("access"), std::string::npos);
    }
}

// Signing out forgets the user's tokens at once, whatever the pool answers to the revocation, and
// leaves other users' sessions alone.
struct SignOutCase {
    const char* name;
    // Decides how the transport answers RevokeToken; it runs before anyone signs in.
    std::function<void(FakeTransport&)> script;
};

void PrintTo(const SignOutCase& c, std::ostream* os) {
    *os << c.name;
}

class SignOutTest : public SessionTest, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOutTest, ForgetsTheTokensAndRevokesTheRefreshToken) {
    GetParam().script(*transport);
    auto ada = signIn(kAda);
    // Bob signs in after Ada, so his is the remembered name when she leaves, and her sign-out must
    // not clear it.
    auto bob = signIn(kBob);
    pool->getUser(kAda)->signOut();

    // Checked without waiting for the revocation, because the tokens must be gone by the time
    // signOut() returns.
    EXPECT_FALSE(pool->getUser(kAda)->isSignedIn());
    EXPECT_TRUE(pool->getUser(kBob)->isSignedIn());
    auto text = storeText();
    for (const auto& secret : {ada.idToken, ada.accessToken, *ada.refreshToken}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "a signed-out token is still on disk";
    }
    EXPECT_NE(text.find(bob.idToken), std::string::npos);
    EXPECT_EQ(pool->lastKnownUsername(), kBob) << "the user remembered since is not the one who left";
    // The transport records a request before it picks an answer, so this count is reached in the
    // Offline case as well.
    ASSERT_TRUE(transport->waitForCalls("RevokeToken", 1));
    EXPECT_EQ(transport->calls("RevokeToken").at(0).body,
              nlohmann::json({{"ClientId", kClientId}, {"Token", *ada.refreshToken}}));

    // Without a session, the signed-out user's requests need a password again.
    auto error = awaitError(pool->getUser(kAda)->getDetails());
    EXPECT_EQ(error.code, static_cast<long>(userpool::ClientErrorCode::NotAuthenticated));
    // The request was refused locally: nothing was sent to the pool without an access token.
    EXPECT_TRUE(transport->calls("GetUser").empty());

    // The last person to leave takes their name with them, also from the file.
    pool->getUser(kBob)->signOut();
    EXPECT_EQ(pool->lastKnownUsername(), std::nullopt);
    EXPECT_EQ(pool->currentUser(), nullptr);
    // Bob's name could appear both as the last known user and as the key of his session, so
    // searching the whole text covers both.
    EXPECT_EQ(storeText().find(kBob), std::string::npos);
}

// The revocation succeeds, is refused by the service with a 400, or gets no response at all. The
// expectations are the same for all three, since forgetting the tokens must not depend on the
// outcome.
INSTANTIATE_TEST_SUITE_P(Cases, SignOutTest,
                         ::testing::Values(SignOutCase{"Revoked",
                                                       [](FakeTransport& t) {
                                                           t.on("RevokeToken", [](const nlohmann::json&) {
                                                               return FakeTransport::ok();
                                                           });
                                                       }},
                                           SignOutCase{"PoolWithoutRevocation",
                                                       [](FakeTransport& t) {
                                                           t.on("RevokeToken", [](const nlohmann::json&) {
                                                               return FakeTransport::failure(
                                                                   400, "UnsupportedOperationException",
                                                                   "not enabled");
                                                           });
                                                       }},
                                           SignOutCase{"Offline",
                                                       [](FakeTransport& t) {
                                                           t.onFail("RevokeToken",
                                                                    foundation::makeError(
                                                                        foundation::kURLErrorDomain,
                                                                        foundation::URLErrorTimedOut, "x"));
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
