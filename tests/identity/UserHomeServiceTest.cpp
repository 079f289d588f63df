/*
 * Checks the service behind the home screen: reading the ID token through the user pool, turning
 * claims into fields, relaying tabs and codes, registering chat and analytics, and clearing the
 * person on sign-out. Token tests write a session into the pool's store; one that is still valid
 * is served from there, while a lapsed one sends an "InitiateAuth" refresh to the fake transport,
 * whose answer the test scripts. Claim tests skip the pool and hand a token to decodeToken.
 * Because the service, chat, analytics, cookies and cache are shared objects, tests arrange the
 * state they depend on before the call they check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <jwt/jwt.hpp>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/Constants.h"
#include "core/QuillmoretError.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/appplatform/Analytics.h"
#include "platform/chat/Messenger.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URLCache.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/userpool/UserPoolFixture.h"
#include "platform/webkit/WKWebsiteDataStore.h"

namespace {

using nlohmann::json;
using userpooltest::FakeTransport;

// The baseline phone claim is these digits behind "+1", so mixing up the user name and the phone
// number shows in a comparison.
constexpr const char* kUser = "5551230001";

// Encodes to plain base64 first, then rewrites the buffer in place to the URL alphabet. The
// rewrite returns the length without padding, and the resize cuts the rest: "a" becomes "YQ==" and
// then "YQ".
std::string base64url(const std::string& text) {
    auto encoded = jwt::base64_encode(text.data(), text.size());
    encoded.resize(jwt::base64_uri_encode(encoded.data(), encoded.size()));
    return encoded;
}

// A token shaped like the pool's ID tokens, with any claims set; the signature is never looked at.
std::string tokenWith(const json& claims) {
    // Header and third part are the same for every token made here, so two tokens differ only in
    // their payload.
    return base64url(json{{"kid", "key-1"}, {"alg", "RS256"}}.dump()) + "." + base64url(claims.dump()) +
           ".c2lnbmF0dXJl";
}

// Claims of a signed-in user of the fake pool, with the application's claims on top.
json userClaims(std::chrono::system_clock::time_point expiry, const json& extra = json::object()) {
    json claims = {
        {"cognito:username", kUser},
        {"token_use", "id"},
        {"exp", std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count()}};
    // update() overwrites equal keys, so `extra` can replace the user name or the expiry as well
    // as add claims.
    claims.update(extra);
    return claims;
}

// The names are deliberately in the wrong case: the display name must come out as "Mary Ann
// Smith", while the chat registration must pass on "mary ann SMITH".
const json kBaselineClaims = {{"custom:guid", "guid-1"},        {"custom:company", "acme"},
                              {"given_name", "mary ann"},       {"family_name", "SMITH"},
                              {"phone_number", "+15551230001"}, {"custom:fetchState", "0"}};

// Counts matches that do not overlap, since the search resumes behind each match: "aa" occurs once
// in "aaa". `part` must not be empty, or the search would never advance.
int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Tabs and codes go to separate lists, so a test can tell which of the two handlers a message came
// through.
class RecordingHomeDelegate : public UserHomeDelegate {
  public:
    void handleTab(std::int64_t tab) override { tabs.push_back(tab); }
    void handleNotification(const std::string& code) override { codes.push_back(code); }
    std::vector<std::int64_t> tabs;
    std::vector<std::string> codes;
};

// The application's pool (registered under the sign-in provider key) talking to the fake service
// of the user-pool tests, with in-memory user defaults. The service is made on first use, so a
// test can arrange the pool first.
class UserHomeServiceTest : public userpooltest::UserPoolTest {
  public:
    void SetUp() override {
        // The base set-up comes first because the lines below use its pool and its transport.
        UserPoolTest::SetUp();
        foundation::UserDefaults::setStandard(foundation::UserDefaults::inMemory());
        // Registers the fake pool's configurations again under the key the service looks up.
        // `appPool` is the pool found there, and it is the one whose store the tests fill and
        // inspect.
        userpool::UserPool::registerPool(pool->configuration(), pool->poolConfiguration(),
                                         Config::AWSCognitoUserPoolsSignInProviderKey());
        appPool = userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey());
        // Sign-out sends this request, so it gets a default answer here and the single tests need
        // not script it.
        transport->on("RevokeToken", [](const json&) { return FakeTransport::ok(); });
    }
    void TearDown() override {
        foundation::UserDefaults::setStandard(nullptr);
        UserPoolTest::TearDown();
    }

    std::shared_ptr<UserHomeServiceImpl> service() { return UserHomeServiceImpl::sharedInstance(); }

    // `kUser` signed in, with a session whose ID token is `idToken`.
    void storeSession(const std::string& idToken, std::optional<std::string> refreshToken = "refresh-1") {
        // Writes straight into the store without any sign-in request. The session is filed under
        // client and user name, and the last known name is kept apart from it, so both entries are
        // needed to make `kUser` the person signed in.
        appPool->store().setSession(kClientId, kUser, {idToken, "access-1", refreshToken, now()});
        appPool->store().setLastKnownUsername(kClientId, kUser);
    }
    // A session whose ID token has lapsed, so every token request refreshes it; the fake pool answers
    // each refresh with `idToken`.
    void refreshEachTimeTo(const std::string& idToken) {
        storeSession(tokenWith(userClaims(now() - std::chrono::hours(2))));
        answerRefreshWith(idToken);
    }
    void answerRefreshWith(const std::string& idToken) {
        // The token is captured by value because the handler runs after this function has
        // returned. The answer carries no refresh token, so a second refresh depends on the one
        // stored with the session.
        transport->on("InitiateAuth", [idToken](const json&) {
            return FakeTransport::ok(
                {{"AuthenticationResult", {{"IdToken", idToken}, {"AccessToken", "access-2"}}}});
        });
    }
    // The wrapper selects the pool's current user, as the launch does.
    void selectCurrentUser() { AWSCognitoHandler::sharedInstance()->initUser(); }

    std::vector<appplatform::Analytics::Event> eventsNamed(const std::string& name) const {
        std::vector<appplatform::Analytics::Event> out;
        for (const auto& event : appplatform::Analytics::shared()->events()) {
            // Recorded names carry the environment prefix; callers pass the bare name.
            if (event.name == Config::EnvironmentPrefix() + name) out.push_back(event);
        }
        return out;
    }

    std::shared_ptr<userpool::UserPool> appPool;
};

// --- The identity token ---

TEST_F(UserHomeServiceTest, TokenComesFromTheSignedInUsersSessionAndNeverReachesTheConsole) {
    // The token has an hour left, so both reads can be met from the stored session, and no refresh
    // answer is scripted.
    const auto token = tokenWith(userClaims(now() + std::chrono::hours(1), kBaselineClaims));
    storeSession(token);

    testing::internal::CaptureStdout();
    EXPECT_EQ(service()->getIDToken(), token);
    EXPECT_EQ(service()->getIDToken(), token);
    const auto console = testing::internal::GetCapturedStdout();

    // One labelled line for each of the two reads: the log says that a token was read, not what it
    // was.
    EXPECT_EQ(countOf(console, "ID Token2: "), 2) << console;
    EXPECT_EQ(console.find(token), std::string::npos) << "the token was printed";
    // Searching for the whole token would miss a shortened print. This looks for the first 20
    // characters behind the first dot, where the payload starts; the header is no use for it,
    // being alike in all tokens.
    EXPECT_EQ(console.find(token.substr(token.find('.') + 1, 20)), std::string::npos)
        << "part of the token was printed";
}

TEST_F(UserHomeServiceTest, EveryReadAsksThePoolAgain) {
    // The refreshed token is itself an hour past its expiry. The second read therefore finds a
    // lapsed session again and has to send its own request, which makes two calls for two reads.
    refreshEachTimeTo(tokenWith(userClaims(now() - std::chrono::hours(1), kBaselineClaims)));

    service()->getIDToken();
    service()->getFetchState();
    EXPECT_EQ(transport->calls("InitiateAuth").size(), 2u);
}

struct NoTokenCase {
    const char* name;
    // Receives the fixture itself, whose helpers are public so that these free lambdas can call
    // them.
    std::function<void(UserHomeServiceTest&)> arrange;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in failure
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const NoTokenCase& c, std::ostream* os) {
    *os << c.name;
}

class UserHomeServiceNoTokenTest : public UserHomeServiceTest,
                                   public testing::WithParamInterface<NoTokenCase> {};

TEST_P(UserHomeServiceNoTokenTest, GivesTheEmptyText) {
    GetParam().arrange(*this);
    // The expected value is an optional that holds an empty string. It does not compare equal to
    // nullopt, so a service that returned no value would fail here.
    EXPECT_EQ(service()->getIDToken(), std::optional<std::string>(""));
}

INSTANTIATE_TEST_SUITE_P(
    Pools, UserHomeServiceNoTokenTest,
    testing::Values(NoTokenCase{"NoPoolRegistered",
                                [](UserHomeServiceTest&) {
                                    // `appPool` still holds the pool object; what the service
                                    // loses is the entry under its key, so the lookup is what has
                                    // to fail softly.
                                    userpool::UserPool::removePool(
                                        Config::AWSCognitoUserPoolsSignInProviderKey());
                                }},
                    // No session and nobody to ask for a password: the request fails at once.
                    NoTokenCase{"NoSession", [](UserHomeServiceTest&) {}},
                    NoTokenCase{"RefreshFailsForLackOfNetwork",
                                [](UserHomeServiceTest& t) {
                                    t.storeSession(tokenWith(userClaims(t.now() - std::chrono::hours(2))));
                       t.transport->hold("InitiateAuth");
                                    t.transport->onFail(
                                        "InitiateAuth",
                                        foundation::makeError(foundation::kURLErrorDomain,
                                                              foundation::URLErrorTimedOut, "timed out"));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The blocking read gives up on a pool that does not answer (a short wait here), and at once when
// the pool turns to a sign-in: the token would only come after the sign-in screen, which needs the
// thread the read blocks.
struct GiveUpCase {
    const char* name;
    double wait;
    std::function<void(UserHomeServiceTest&)> arrange;
    // Both cases give the same empty text, so this piece of console output is what tells the two
    // reasons apart.
    const char* line;
};
void PrintTo(const GiveUpCase& c, std::ostream* os) {
    *os << c.name;
}

class UserHomeServiceGiveUpTest : public UserHomeServiceTest, public testing::WithParamInterface<GiveUpCase> {};

TEST_P(UserHomeServiceGiveUpTest, GivesTheEmptyTextAndSaysWhy) {
    auto delegate = std::make_shared<userpooltest::RecordingDelegate>();
    // With a delegate set, a pool that has no session has somebody to ask for a password and turns
    // to a sign-in. Without one, as in the NoSession case above, the request fails at once.
    appPool->setDelegate(delegate);
    GetParam().arrange(*this);
    // Has to be set before the read, which blocks the test's own thread until it has a token or
    // gives up.
    service()->setTokenWaitForTesting(GetParam().wait);
    testing::internal::CaptureStdout();
    EXPECT_EQ(service()->getIDToken(), std::optional<std::string>(""));
    const auto said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find(GetParam().line), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Pools, UserHomeServiceGiveUpTest,
    testing::Values(
        // The refresh of a lapsed session is sent, and never answered.
        GiveUpCase{"RefreshUnanswered", 0.3,
                   [](UserHomeServiceTest& t) {
                       t.storeSession(tokenWith(userClaims(t.now() - std::chrono::hours(2))));
                       t.transport->hold("InitiateAuth");
                   },
                   "the user pool did not answer in time"},
        // No session: the pool asks for a password, as after a refused refresh. The wait is longer
        // than the test could take.
        GiveUpCase{"SignInAsked", 200, [](UserHomeServiceTest&) {}, "the user pool asks for a sign-in"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Claims ---

struct DecodeCase {
    const char* name;
    // A function and not a finished token, because the expiry depends on the fixture's now() and
    // the parameters are created before any fixture exists.
    std::function<std::string(std::chrono::system_clock::time_point now)> token;
    bool decodes;
    // What the readers give afterwards; every field starts from the baseline claims.
    std::string guid;
    std::string company;
    // What getGivenName returns: both names joined by a blank and capitalised, not the given_name
    // claim alone.
    std::string givenName;
};
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class UserHomeServiceDecodeTest : public UserHomeServiceTest,
                                  public testing::WithParamInterface<DecodeCase> {};

TEST_P(UserHomeServiceDecodeTest, TakesOnlyStringClaims) {
    const auto& c = GetParam();
    service()->decodeToken(tokenWith(userClaims(now() + std::chrono::hours(1), kBaselineClaims)));

    // The capture starts after the baseline decode, so the line count below belongs to the token
    // under test alone. It is read behind the catch, which ends the capture whether or not the
    // decode threw.
    testing::internal::CaptureStdout();
    bool threw = false;
    try {
        service()->decodeToken(c.token(now()));
    } catch (QuillmoretError error) {
        // Exceptions of another type are not caught and fail the test, so whatever is wrong with
        // the token has to surface as this one error.
        threw = true;
        EXPECT_EQ(error, QuillmoretError::DecodeTokenError);
    }
    const auto console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(threw, !c.decodes);
    EXPECT_EQ(countOf(console, "\n"), c.decodes ? 0 : 1) << "one console line per failure: " << console;
    // After a failed decode these three must still give the baseline values, which shows that a
    // bad token changes nothing, not even in part.
    EXPECT_EQ(service()->getGuid(), c.guid);
    EXPECT_EQ(service()->getCompany(), c.company);
    EXPECT_EQ(service()->getGivenName(), c.givenName);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, UserHomeServiceDecodeTest,
    testing::Values(
        DecodeCase{"NewStringClaimsReplaceOldOnes",
                   [](auto now) {
                       return tokenWith(userClaims(now + std::chrono::hours(1), {{"custom:guid", "guid-2"},
                                                                                 {"custom:company", "globex"},
                                                                                 {"given_name", "jo"},
                                                                                 {"family_name", "BLOGGS"}}));
                   },
                   true, "guid-2", "globex", "Jo Bloggs"},
        DecodeCase{"MissingClaimsKeepEarlierValues",
                   [](auto now) {
                       // The payload has a guid and no other application claim. Claims are merged
                       // one by one, so the guid changes while the company and both names stay.
                       return tokenWith(userClaims(now + std::chrono::hours(1), {{"custom:guid", "guid-3"}}));
                   },
                   true, "guid-3", "acme", "Mary Ann Smith"},
        DecodeCase{"NonStringClaimsAreIgnored",
                   [](auto now) {
                       // A number, a null, a boolean and an object stand where strings belong.
                       // They must neither overwrite the earlier strings nor make the decode fail.
                       return tokenWith(
                           userClaims(now + std::chrono::hours(1), {{"custom:guid", 42},
                                                                    {"custom:company", nullptr},
                                                                    {"given_name", true},
                                                                    {"family_name", {{"x", "y"}}},
                                                                    {"custom:fetchState", 1}}));
                   },
                   true, "guid-1", "acme", "Mary Ann Smith"},
        DecodeCase{"ExpiredButWellFormedStillDecodes",
                   [](auto) {
                       // An expiry fixed far in the past, whatever the clock says. Decoding takes
                       // the company from it all the same, so the expiry plays no part in this
                       // step.
                       return tokenWith(userClaims(
                           std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000'000)),
                           {{"custom:company", "initech"}}));
                   },
                   true, "guid-1", "initech", "Mary Ann Smith"},
        DecodeCase{"EmptyText", [](auto) { return std::string(); }, false, "guid-1", "acme",
                   "Mary Ann Smith"},
        DecodeCase{"PlainText", [](auto) { return std::string("not a token"); }, false, "guid-1", "acme",
                   "Mary Ann Smith"},
        DecodeCase{"BytesOutsideTheTokenAlphabet", [](auto) { return std::string("\xff\xfe.\x80\x81.\xc3"); },
                   false, "guid-1", "acme", "Mary Ann Smith"},
        DecodeCase{
            "PayloadIsNotJSON",
            [](auto) { return base64url(R"({"alg":"RS256"})") + "." + base64url("{not json") + ".c2ln"; },
            false, "guid-1", "acme", "Mary Ann Smith"},
        DecodeCase{"PayloadIsNotAnObject",
                   [](auto) {
                       // Valid JSON of the wrong kind: an array that merely contains a claim's
                       // name. Parsing succeeds, so the decoder must also check that the payload
                       // is an object.
                       return base64url(R"({"alg":"RS256"})") + "." + base64url(R"(["custom:guid"])") +
                              ".c2ln";
                   },
                   false, "guid-1", "acme", "Mary Ann Smith"},
        DecodeCase{"OnlyTwoParts",
                   [](auto now) {
                       auto token = tokenWith(userClaims(now, kBaselineClaims));
                       // Cuts from the last dot on, so header and payload remain intact and
                       // readable; the missing third part alone must be enough for a refusal.
                       return token.substr(0, token.rfind('.'));
                   },
                   false, "guid-1", "acme", "Mary Ann Smith"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserHomeServiceTest, GivenNameCapitalisesEachWordOfBothNames) {
    // The result is the given name, a blank and the family name. With both names empty the blank
    // is what remains, so the value is " " and not "".
    EXPECT_EQ(service()->getGivenName(), " ") << "before any token";
    EXPECT_EQ(service()->getGuid(), std::optional<std::string>(""));
    EXPECT_EQ(service()->getCompany(), std::optional<std::string>(""));

    // The accented names need case mapping by character, not by byte: é and É are two bytes each
    // in UTF-8. In the last row the tab starts a new word and is kept, while the apostrophe does
    // not start one, giving "O'neil".
    const struct {
        const char* given;
        const char* family;
        const char* expected;
    } cases[] = {
        {"mary ann", "SMITH", "Mary Ann Smith"},
        {"élodie", "DUPONT-LEFÈVRE", "Élodie Dupont-lefèvre"},  // words end only at white space
        {"jo\tbeth", "o'neil", "Jo\tBeth O'neil"},
    };
    for (const auto& c : cases) {
        // These tokens have neither a user name nor an expiry, so the decoder may not insist on
        // claims it does not serve.
        service()->decodeToken(tokenWith({{"given_name", c.given}, {"family_name", c.family}}));
        EXPECT_EQ(service()->getGivenName(), c.expected) << c.given << " " << c.family;
    }
}

// --- The fetch state ---

TEST_F(UserHomeServiceTest, FetchStateIsTheFreshTokensStringClaim) {
    // As the answered tokens have lapsed too, each getFetchState below refreshes again and sees
    // the answer scripted just before it.
    const auto expired = now() - std::chrono::hours(1);  // lapsed tokens decode all the same
    refreshEachTimeTo(tokenWith(userClaims(expired)));
    EXPECT_EQ(service()->getFetchState(), std::optional<std::string>(""))
        << "no token has carried the claim yet";

    answerRefreshWith(tokenWith(userClaims(expired, {{"custom:fetchState", "1"}})));
    EXPECT_EQ(service()->getFetchState(), "1");

    answerRefreshWith(tokenWith(userClaims(expired, {{"custom:fetchState", 0}})));
    EXPECT_EQ(service()->getFetchState(), "1") << "a number is not the claim";

    answerRefreshWith(tokenWith(userClaims(expired)));
    EXPECT_EQ(service()->getFetchState(), "1") << "a token without the claim leaves the last one";
}

// The pool refuses an answer whose ID token cannot be read, so such a token never reaches the home:
// it is no token at all, and the stored session stays for the next try.
TEST_F(UserHomeServiceTest, AnUndecodableTokenNeverReachesTheHomeAndTheSessionIsKept) {
    // Gives the service known fields first, so that the guid check below can show they survived
    // the unreadable answer.
    service()->decodeToken(tokenWith(kBaselineClaims));
    refreshEachTimeTo("this-is-not-a-token");
    selectCurrentUser();

    // The baseline claims carried the fetch state "0", yet the empty text is expected. When no
    // token can be had, the read does not fall back on the remembered value; it does so only when
    // a token arrives without the claim.
    EXPECT_EQ(service()->getFetchState(), std::optional<std::string>(""));
    EXPECT_TRUE(eventsNamed("decode_token_error").empty());
    EXPECT_TRUE(appPool->store().session(kClientId, kUser)) << "a malformed answer signed the user out";
    EXPECT_TRUE(transport->calls("RevokeToken").empty());
    EXPECT_EQ(service()->getGuid(), "guid-1");
    // The same text given directly to the decoder does throw. That shows the pool held it back
    // earlier, and not that the decoder put up with it.
    EXPECT_THROW(service()->decodeToken("this-is-not-a-token"), QuillmoretError);
}

TEST_F(UserHomeServiceTest, NoTokenAtAllKeepsTheSession) {
    storeSession(tokenWith(userClaims(now() - std::chrono::hours(2))));
    transport->onFail("InitiateAuth",
                      foundation::makeError(foundation::kURLErrorDomain,
                                            foundation::URLErrorCannotConnectToHost, "offline"));
    // Selects a user so that a mistaken sign-out would have somebody to act on; otherwise the
    // checks on the session and the revoke request would prove little.
    selectCurrentUser();

    EXPECT_EQ(service()->getFetchState(), std::optional<std::string>(""));
    EXPECT_TRUE(eventsNamed("decode_token_error").empty());
    EXPECT_TRUE(appPool->store().session(kClientId, kUser)) << "a network failure signed the user out";
    EXPECT_TRUE(transport->calls("RevokeToken").empty());
}

// The pool never hands over a token it cannot read, so the service is made to fail its decoding.
class UnreadableTokenService : public UserHomeServiceImpl {
  public:
    // getFetchState decodes through this virtual method, so overriding it makes a token that the
    // pool accepts fail in the service.
    void decodeToken(const std::string& /*token*/) override { throw QuillmoretError::DecodeTokenError; }
};

// Two people on one installation: the first is signed out because their token cannot be read, and
// the second, who signs in next, finds nothing the first one left.
TEST_F(UserHomeServiceTest, ForcedSignOutLeavesNothingOfThePersonForTheNext) {
    // The token is valid for another hour, so the pool hands it over without a refresh and the
    // failure can only come from decoding.
    storeSession(tokenWith(userClaims(now() + std::chrono::hours(1), kBaselineClaims)));
    selectCurrentUser();
    auto defaults = foundation::UserDefaults::standard();
    // From here on, one trace is left in each place that outlives a session: the defaults, the
    // chat, the web pages' data and the cookies. Each is checked separately after the sign-out.
    defaults->set("chat", true);
    defaults->set("RegisteredForIntercom", "1");
    defaults->set("RegisteredForNotification", true);
    auto messenger = chat::Messenger::shared();
    messenger->registerUser(kUser);
    messenger->sendMessage("My salary is 4,200 a month");
    auto store = webkit::WKWebsiteDataStore::defaultDataStore();
    store->recordData("127.0.0.1", webkit::WKWebsiteDataStore::kLocalStorage);
    foundation::HTTPCookieStorage::shared()->setCookie({"session", "first", "127.0.0.1"});

    // A separate object, not the shared instance. Its clean-up shows below because it acts on
    // process-wide objects: the pool's store, the chat, the defaults, the page data and the
    // cookies.
    auto forced = std::make_shared<UnreadableTokenService>();
    EXPECT_EQ(forced->getFetchState(), std::optional<std::string>(""));

    EXPECT_EQ(eventsNamed("decode_token_error").size(), 1u);
    EXPECT_FALSE(appPool->store().session(kClientId, kUser)) << "the pool user stayed signed in";
    const auto chat = messenger->state();
    EXPECT_FALSE(chat.userId) << "the chat user stayed registered";
    EXPECT_TRUE(chat.conversation.empty()) << "the conversation stayed in memory";
    for (const char* key : {"chat", "RegisteredForIntercom", "RegisteredForNotification"})
        EXPECT_FALSE(defaults->object(key)) << key;
    EXPECT_TRUE(store->dataRecords().empty()) << "the pages' data stayed";
    EXPECT_TRUE(foundation::HTTPCookieStorage::shared()->cookies().empty());
    EXPECT_FALSE(defaults->object("signout")) << "only the home screen's sign-out marks itself";

    // The next person signs in and gets only their own.
    const json second = {{"cognito:username", "5551230002"},
                         {"token_use", "id"},
                         {"exp", std::chrono::duration_cast<std::chrono::seconds>(
                                     (now() + std::chrono::hours(1)).time_since_epoch())
                                     .count()},
                         {"custom:guid", "guid-2"},
                         {"custom:fetchState", "0"}};
    // storeSession is tied to `kUser`, so the second person's two entries are written out here.
    // Their token is good for an hour, and the reads below need no refresh.
    appPool->store().setSession(kClientId, "5551230002", {tokenWith(second), "access-2", "refresh-2", now()});
    appPool->store().setLastKnownUsername(kClientId, "5551230002");
    // The wrapper keeps its selection through a sign-out, so it has to be pointed at the new
    // person explicitly.
    selectCurrentUser();
    EXPECT_EQ(service()->getFetchState(), "0");
    EXPECT_EQ(service()->getGuid(), "guid-2");
    EXPECT_TRUE(messenger->state().conversation.empty());
}

// --- Tab relay ---

TEST_F(UserHomeServiceTest, TabsAreStoredAndRelayedUnchanged) {
    EXPECT_EQ(service()->getTab(), std::optional<std::int64_t>(Constants::TAB_HOME));
    // A value outside the known codes would expose any mapping or range check; it also differs
    // from the default, so the later reads prove that it was stored.
    service()->setTab(7);  // not a tab code; passed on all the same
    EXPECT_EQ(service()->getTab(), 7);
    EXPECT_EQ(service()->getTab(), 7) << "reading does not clear it";

    // Without a home screen the messages are dropped, and not replayed to a later one.
    service()->handleNotificationMessage("refresh-cards");
    auto home = std::make_shared<RecordingHomeDelegate>();
    service()->registerDelegate(home);
    EXPECT_TRUE(home->codes.empty());

    // Each entry point has its own way out: a deep link arrives at handleTab as a number, a
    // notification at handleNotification as its text.
    service()->handleDeepLinkMessage(Constants::SHOW_BUDGET);
    service()->handleNotificationMessage("show-referral-screen");
    EXPECT_EQ(home->tabs, std::vector<std::int64_t>{Constants::SHOW_BUDGET});
    EXPECT_EQ(home->codes, std::vector<std::string>{"show-referral-screen"});
    EXPECT_EQ(service()->getTab(), 7) << "relaying a link does not store its tab";

    // The screen is held weakly: once released, messages go nowhere.
    std::weak_ptr<RecordingHomeDelegate> released = home;
    home.reset();
    // The weak pointer expires only when no owner is left, so this would fail if the service held
    // a shared pointer to the screen.
    EXPECT_TRUE(released.expired()) << "the service kept the screen alive";
    // No receiver is left to inspect. The point is that the call returns normally although its
    // delegate has been destroyed.
    service()->handleDeepLinkMessage(Constants::TAB_HOME);
}

// --- Chat and analytics registration ---

struct IntercomCase {
    const char* name;
    json claims;
    // Whether the wrapper has a current user, which is where the chat's user id comes from. A
    // session is stored in both cases, so a session alone does not count as a known user.
    bool userSelected;
    bool registers;
};
void PrintTo(const IntercomCase& c, std::ostream* os) {
    *os << c.name;
}

class UserHomeServiceIntercomTest : public UserHomeServiceTest,
                                    public testing::WithParamInterface<IntercomCase> {};

TEST_P(UserHomeServiceIntercomTest, RegistersOnlyAFullyKnownUser) {
    const auto& c = GetParam();
    // This token has the pool's own claims and none of the application's, so what the service
    // knows comes from `c.claims`, decoded two lines below.
    storeSession(tokenWith(userClaims(now() + std::chrono::hours(1))));
    if (c.userSelected) selectCurrentUser();
    service()->decodeToken(tokenWith(c.claims));

    service()->registerIntercom();

    auto messenger = chat::Messenger::shared();
    // Registration is all or nothing. With one item missing, no call at all may reach the
    // messenger, not even registerUser without its attributes.
    if (!c.registers) {
        EXPECT_TRUE(messenger->calls().empty());
        return;
    }
    // The order is part of the check: the user is registered before the attributes are sent.
    EXPECT_EQ(messenger->calls(), (std::vector<std::string>{"registerUser", "updateUser"}));
    auto state = messenger->state();
    EXPECT_EQ(state.userId, kUser) << "the chat user is the pool user, not the guid";
    EXPECT_EQ(state.attributes.name, "mary ann SMITH") << "the claims' own case";
    EXPECT_EQ(state.attributes.phone, "+15551230001");
    EXPECT_FALSE(state.attributes.email);
    EXPECT_EQ(state.attributes.customAttributes, (std::map<std::string, std::string>{{"guid", "guid-1"}}));
}

// Takes the claims by value, so the shared baseline stays as it is for the other cases.
json without(json claims, const std::string& name) {
    claims.erase(name);
    return claims;
}
// Works on a copy too, and replaces the claim if it is there or adds it if it is not.
json with(json claims, const std::string& name, const json& value) {
    claims[name] = value;
    return claims;
}

// Each refused case differs from the accepted one in a single point, so a failure names the
// condition that broke. EmptyGuid shows that a claim that is present but empty counts as unknown.
INSTANTIATE_TEST_SUITE_P(
    Claims, UserHomeServiceIntercomTest,
    testing::Values(IntercomCase{"AllFourKnown", kBaselineClaims, true, true},
                    IntercomCase{"NoPhone", without(kBaselineClaims, "phone_number"), true, false},
                    IntercomCase{"NoGuid", without(kBaselineClaims, "custom:guid"), true, false},
                    IntercomCase{"NoGivenName", without(kBaselineClaims, "given_name"), true, false},
                    IntercomCase{"NoFamilyName", without(kBaselineClaims, "family_name"), true, false},
                    IntercomCase{"EmptyGuid", with(kBaselineClaims, "custom:guid", ""), true, false},
                    IntercomCase{"NoSignedInUserName", kBaselineClaims, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserHomeServiceTest, AnalyticsUserIsTheGuidOnceOneIsKnown) {
    auto analytics = appplatform::Analytics::shared();
    // An id that is already set makes the difference visible between leaving the user id alone and
    // overwriting it with an empty guid.
    analytics->setUserID("earlier");

    service()->registerAnalytics();
    EXPECT_EQ(analytics->userID(), "earlier") << "an empty guid must not replace the user id";

    service()->decodeToken(tokenWith(kBaselineClaims));
    service()->registerAnalytics();
    EXPECT_EQ(analytics->userID(), "guid-1");
}

// --- Sign-out ---

TEST_F(UserHomeServiceTest, SigningOutTwiceCleansUpBothTimesAndForgetsThePerson) {
    storeSession(tokenWith(userClaims(now() + std::chrono::hours(1))));
    selectCurrentUser();
    service()->decodeToken(tokenWith(kBaselineClaims));
    service()->setTab(Constants::TAB_REFERRAL);
    auto defaults = foundation::UserDefaults::standard();
    defaults->set("username", kUser);
    defaults->set("hidenav", true);
    auto cookies = foundation::HTTPCookieStorage::shared();
    auto cache = foundation::URLCache::shared();
    // Two domains, and a path on the second: sign-out has to empty the whole cookie storage, not
    // just the entries of one site.
    cookies->setCookie({"session", "abc", "app.example.test"});
    cookies->setCookie({"pref", "dark", "other.example.test", "/settings"});
    cache->storeCachedResponse("https://app.example.test/feed", {1, 2, 3});
    // Services that hold something of the user hear of each sign-out, once the session is gone.
    auto listener = std::make_shared<int>(0);
    // Gets one entry for each notice, true if the session was still stored at that moment. {false}
    // thus stands for a single notice, sent after the session was removed.
    std::vector<bool> sessionAtNotice;
    foundation::NotificationCenter::defaultCenter()->addObserver(
        listener, UserHomeServiceImpl::kSignedOutNotification, [&](const foundation::Notification&) {
            sessionAtNotice.push_back(appPool->store().session(kClientId, kUser).has_value());
        });

    service()->signOut();
    EXPECT_EQ(sessionAtNotice, std::vector<bool>{false});
    EXPECT_FALSE(appPool->store().session(kClientId, kUser));
    EXPECT_EQ(appPool->store().lastKnownUsername(kClientId), std::nullopt);
    // The session is already gone from the store at this point; the revoke request is waited for,
    // because it may reach the transport after signOut has returned.
    EXPECT_TRUE(transport->waitForCalls("RevokeToken", 1));
    EXPECT_TRUE(cookies->cookies().empty());
    EXPECT_EQ(cache->cachedResponseCount(), 0u);
    EXPECT_EQ(cache->memoryCapacity(), 0u);
    EXPECT_EQ(cache->diskCapacity(), 0u);

    // No session is left by now, yet the second call must clear this new cookie and send another
    // notice. The clean-up may not depend on somebody being signed in.
    cookies->setCookie({"session", "def", "app.example.test"});
    service()->signOut();
    EXPECT_TRUE(cookies->cookies().empty());
    cache->storeCachedResponse("https://app.example.test/feed", {4});
    EXPECT_EQ(cache->cachedResponseCount(), 0u) << "the cache stays without capacity";
    EXPECT_EQ(sessionAtNotice.size(), 2u);

    // Nothing of the person who left is filled in for the next one: a claim their token lacks, the
    // tab a link chose, their name and the page's bar setting.
    EXPECT_EQ(service()->getGuid(), "");
    EXPECT_EQ(service()->getCompany(), "");
    EXPECT_EQ(service()->getGivenName(), " ");
    EXPECT_EQ(service()->getTab(), Constants::TAB_HOME);
    EXPECT_FALSE(defaults->object("username"));
    EXPECT_FALSE(defaults->object("hidenav"));
    EXPECT_EQ(service()->getUserName(), kUser) << "the wrapper keeps its selection";
    EXPECT_FALSE(defaults->object("signout"));
}

TEST_F(UserHomeServiceTest, DidSignOutOnlyForTheExactMark) {
    auto defaults = foundation::UserDefaults::standard();
    // The stored text is compared whole: "1 " with a trailing blank does not count as the mark,
    // and neither does an empty text.
    const struct {
        std::optional<std::string> stored;
        bool expected;
    } cases[] = {{std::nullopt, false}, {"0", false}, {"1", true}, {"1 ", false}, {"", false}};
    for (const auto& c : cases) {
        if (c.stored) {
            defaults->set("signout", *c.stored);
        } else {
            // Removes the key explicitly, so the absent case holds wherever it stands in the list
            // and whatever an earlier row stored.
            defaults->removeObject("signout");
        }
        // The answer is an optional that holds a value each time: a missing mark gives false, not
        // nullopt.
        EXPECT_EQ(service()->didSignOut(), std::optional<bool>(c.expected)) << c.stored.value_or("(none)");
    }
}

}  // namespace
