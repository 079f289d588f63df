/*
 * Checks the login service against a fake user pool: which requests it sends, which of three
 * receivers hears each outcome, and how two mode flags steer that choice. The fixture installs a
 * new pool and new recording receivers; a test then starts a login, finishes the recorded session
 * request through its completion source, and polls until the outcome has been delivered. The
 * service and its flags outlive a test, so looping tests call freshCase() for each row. Password
 * requests and step reports are made by calling the service directly, as the pool would.
 */
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/QuillmoretError.h"
#include "identity/FakeAWSCognito.h"
#include "identity/LoginServiceImpl.h"
#include "platform/dispatch/WorkerPool.h"

namespace {

using identitytest::eventually;
using identitytest::FakeAWSCognito;

// A receiver that says which optional requirements it provides, and records every call it gets,
// also of a requirement it said it does not provide (which would be a fault of the service).
class Receiver : public LoginDelegate {
  public:
    // By default a receiver takes login outcomes and declines user names, so a case about
    // updateUserName() has to ask for it with the second argument.
    explicit Receiver(bool providesComplete = true, bool providesUpdate = false)
        : providesComplete_(providesComplete), providesUpdate_(providesUpdate) {}

    bool providesHandleLoginComplete() const override { return providesComplete_; }
    // May run on a worker thread while the test thread polls completions(), so the append needs
    // the lock. The response is stored unexamined; tests read its fields later.
    void handleLoginComplete(std::shared_ptr<RegisterResponse> response) override {
        std::lock_guard lock(mutex_);
        completions_.push_back(std::move(response));
    }
    bool providesUpdateUserName() const override { return providesUpdate_; }
    // An absent name is stored as an entry of its own, which keeps a call that names no user
    // distinct from no call at all.
    void updateUserName(const std::optional<std::string>& username) override {
        std::lock_guard lock(mutex_);
        userNames_.push_back(username);
    }

    // Returns a copy made under the lock, so the caller can index it while further deliveries are
    // appended to the original.
    std::vector<std::shared_ptr<RegisterResponse>> completions() const {
        std::lock_guard lock(mutex_);
        return completions_;
    }
    std::vector<std::optional<std::string>> userNames() const {
        std::lock_guard lock(mutex_);
        return userNames_;
    }

  private:
    const bool providesComplete_;
    const bool providesUpdate_;
    // Guards the two vectors below; mutable so that the const readers can lock it. The two flags
    // above are const and need no lock.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RegisterResponse>> completions_;
    std::vector<std::optional<std::string>> userNames_;
};

using SessionSource = userpool::TaskCompletionSource<userpool::UserSession>;
using DetailsSource = userpool::TaskCompletionSource<userpool::PasswordAuthenticationDetails>;

class LoginServiceTest : public ::testing::Test {
  protected:
    // Tests without a loop rely on this call alone; the others repeat freshCase() for each row.
    void SetUp() override { freshCase(); }

    // The service lives for the whole process, so each case starts by putting it back to its
    // starting point: an ordinary login clears both mode flags at once. Its request goes to a
    // scratch pool and never completes, so nothing is delivered for it.
    void freshCase() {
        // The scratch pool has to be registered before the login, otherwise the reset request
        // would land in whichever pool was registered earlier.
        service->registerAuthenticationDelegate(std::make_shared<FakeAWSCognito>());
        service->login("reset", "reset");
        // New objects instead of cleared ones: receiver counts start at zero, and the index taken
        // by completeSession() starts again with the new pool's call list.
        pool = std::make_shared<FakeAWSCognito>();
        ordinary = std::make_shared<Receiver>();
        postRegistration = std::make_shared<Receiver>();
        migrated = std::make_shared<Receiver>();
        service->registerDelegate(ordinary);
        service->registerPostRegistrationLoginDelegate(postRegistration);
        service->registerMigratedUserLoginDelegate(migrated);
        // Registered last, so the pool that tests inspect does not see the reset login; its first
        // recorded call is the initUser that registration itself causes.
        service->registerAuthenticationDelegate(pool);
    }

    // Completes the n-th session request (counting from 0) of this case's pool.
    void completeSession(std::size_t n, std::optional<foundation::Error> error = std::nullopt) {
        // The pool also records calls such as initUser, so n counts session requests alone: with
        // initUser, getSession, getSession recorded, n = 1 picks the third call.
        std::vector<FakeAWSCognito::Call> sessions;
        for (const auto& call : pool->calls())
            if (call.name == "getSession") sessions.push_back(call);
        // A failure here leaves only this helper, not the calling test, which then goes on to its
        // own wait or comparison.
        ASSERT_LT(n, sessions.size());
        // The call holds its source type-erased, and any_cast throws unless the named type is
        // exactly the stored one. The test works on a copy, so it depends on copies completing the
        // same pending task.
        auto source = std::any_cast<SessionSource>(sessions[n].source);
        if (error) {
            source.setError(*error);
        } else {
            source.setResult({"id-token", "access-token", "refresh-token", {}});
        }
    }

    // Sums all three receivers, so a wait on it also ends when an outcome reaches the wrong one,
    // and the test can then say which. Each size is read under its own lock, so the sum is not a
    // single snapshot.
    std::size_t delivered() const {
        return ordinary->completions().size() + postRegistration->completions().size() +
               migrated->completions().size();
    }

    std::shared_ptr<LoginServiceImpl> service = LoginServiceImpl::sharedInstance();
    std::shared_ptr<FakeAWSCognito> pool;
    // Has to be owned here: the service holds its ordinary receiver weakly, so a temporary would
    // be gone before any outcome arrived.
    std::shared_ptr<Receiver> ordinary;
    std::shared_ptr<Receiver> postRegistration;
    std::shared_ptr<Receiver> migrated;
};

enum class Start { Login, PostRegistration, Migrated };

// Turns a table value into the matching service call. An exception from the service passes
// straight through, which the test of empty credentials depends on.
void start(LoginService& service, Start kind, const std::string& username, const std::string& password) {
    switch (kind) {
        case Start::Login:
            return service.login(username, password);
        case Start::PostRegistration:
            return service.postRegistrationLogin(username, password);
        case Start::Migrated:
            return service.migratedUserLogin(username, password);
    }
}

const char* nameOf(Start kind) {
    switch (kind) {
        case Start::Login:
            return "login";
        case Start::PostRegistration:
            return "postRegistrationLogin";
        case Start::Migrated:
            return "migratedUserLogin";
    }
    // Reached only by a value outside the three enumerators; it gives the function a result on
    // every path.
    return "";
}

// With both flags set isSignIn() is false, so finding it still false after the refused call shows
// that the flags were left alone. The unchanged call count shows the same for the pool.
TEST_F(LoginServiceTest, BothTextsEmptyIsRefusedBeforeAnyFlagOrRequest) {
    for (Start kind : {Start::Login, Start::PostRegistration, Start::Migrated}) {
        SCOPED_TRACE(nameOf(kind));
        freshCase();
        // Both special logins pending, so a refused login() that still cleared the flags shows.
        service->migratedUserLogin("5551230001", "Old-Pass-1");
        service->postRegistrationLogin("5551230001", "New-Pass-1");
        // The pool already holds calls from the setup and from the two pending logins, hence a
        // saved count instead of zero.
        const auto requestsBefore = pool->calls().size();

        try {
            start(*service, kind, "", "");
            ADD_FAILURE() << "empty credentials were accepted";
        } catch (QuillmoretError error) {
            EXPECT_EQ(error, QuillmoretError::LoginInputValidationError);
        }
        EXPECT_FALSE(service->isSignIn());
        EXPECT_EQ(pool->calls().size(), requestsBefore);
    }
}

// Three ways to start times three credential pairs give nine cases. Reading last() without a wait
// also requires the service to ask the pool before it returns.
TEST_F(LoginServiceTest, OneEmptyTextIsNotRefusedAndCredentialsGoToThePoolAsGiven) {
    const std::vector<std::pair<std::string, std::string>> credentials = {
        {"5551230001", "Gen3rated1"}, {"5551230001", ""}, {"", "Gen3rated1"}};
    for (Start kind : {Start::Login, Start::PostRegistration, Start::Migrated}) {
        for (const auto& [username, password] : credentials) {
            SCOPED_TRACE(std::string(nameOf(kind)) + " '" + username + "' / '" + password + "'");
            freshCase();
            start(*service, kind, username, password);
            // No validation data: the third field is empty.
            EXPECT_EQ(pool->last("getSession").args, (std::vector<std::string>{username, password, ""}));
        }
    }
}

// Runs a sequence of logins and reads isSignIn() once at the end. It is false only while both
// special logins are pending: one alone leaves it true, and either an ordinary login or the
// delivery of one outcome makes it true again.
TEST_F(LoginServiceTest, IsSignInFollowsTheModeFlags) {
    // ReportLatest completes the newest session request; the other steps start a login and leave
    // it pending.
    enum class Step { Login, Post, Migrated, ReportLatest };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool isSignIn;
    };
    const std::vector<Case> cases = {
        {"at creation", {}, true},
        {"post-registration alone", {Step::Post}, true},
        {"migrated alone", {Step::Migrated}, true},
        {"migrated then post-registration", {Step::Migrated, Step::Post}, false},
        {"post-registration then migrated", {Step::Post, Step::Migrated}, false},
        {"both, then an ordinary login", {Step::Migrated, Step::Post, Step::Login}, true},
        {"both, then one reports", {Step::Post, Step::Migrated, Step::ReportLatest}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        // Counts this row's requests, so the newest has index sessions - 1: after Post and
        // Migrated it is 2, and ReportLatest completes request 1. A ReportLatest step needs a
        // login ahead of it, since 0 - 1 would wrap around.
        std::size_t sessions = 0;
        for (Step step : c.steps) {
            switch (step) {
                case Step::Login:
                    service->login("5551230001", "pw");
                    ++sessions;
                    break;
                case Step::Post:
                    service->postRegistrationLogin("5551230001", "pw");
                    ++sessions;
                    break;
                case Step::Migrated:
                    service->migratedUserLogin("5551230001", "pw");
                    ++sessions;
                    break;
                case Step::ReportLatest: {
                    // Read before completing, because the outcome may already be delivered when
                    // completeSession() returns.
                    const auto before = delivered();
                    completeSession(sessions - 1);
                    ASSERT_TRUE(eventually([&] { return delivered() > before; }));
                    break;
                }
            }
        }
        EXPECT_EQ(service->isSignIn(), c.isSignIn);
    }
}

// Starts all logins of a row, completes their requests in the listed order and compares how much
// each receiver's count grew. The flags at arrival decide, not the way a request began: in the
// last row request 1 comes from the migrated login yet reaches the post-registration receiver, and
// request 0 then reaches the migrated one.
TEST_F(LoginServiceTest, OutcomeGoesToTheReceiverTheFlagsChooseWhenItArrives) {
    struct Case {
        const char* name;
        std::vector<Start> starts;
        // Requests completed, in this order, and the receiver each outcome must reach.
        std::vector<std::pair<std::size_t, std::string>> reports;
    };
    const std::vector<Case> cases = {
        {"ordinary login", {Start::Login}, {{0, "ordinary"}}},
        {"post-registration, with an ordinary receiver registered too",
         {Start::PostRegistration},
         {{0, "post"}}},
        {"migrated user", {Start::Migrated}, {{0, "migrated"}}},
        // login() cleared the pending migrated flag, so both outcomes are ordinary ones.
        {"ordinary login while a migrated one is pending",
         {Start::Migrated, Start::Login},
         {{0, "ordinary"}, {1, "ordinary"}}},
        // The post-registration flag wins whichever request answers first, and clears on delivery.
        {"both special logins, the later one answering first",
         {Start::PostRegistration, Start::Migrated},
         {{1, "post"}, {0, "migrated"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        for (Start kind : c.starts) start(*service, kind, "5551230001", "Gen3rated1");
        for (const auto& [request, expected] : c.reports) {
            SCOPED_TRACE("report of request " + std::to_string(request));
            // The order ordinary, post, migrated must match that of the two lists below, since the
            // three are compared by index.
            const std::vector<std::size_t> before = {ordinary->completions().size(),
                                                     postRegistration->completions().size(),
                                                     migrated->completions().size()};
            completeSession(request);
            ASSERT_TRUE(eventually([&] { return delivered() > before[0] + before[1] + before[2]; }));
            const std::vector<std::size_t> after = {ordinary->completions().size(),
                                                    postRegistration->completions().size(),
                                                    migrated->completions().size()};
            const std::vector<std::string> names = {"ordinary", "post", "migrated"};
            // Looks at all three receivers, so an outcome delivered twice or to a second receiver
            // fails too: for "post" the differences must be 0, 1, 0.
            for (std::size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(after[i] - before[i], names[i] == expected ? 1u : 0u) << names[i];
        }
    }
}

// Checks how a finished session becomes a response. Success carries an empty exception text,
// whereas a pool error without texts leaves exception and message absent, and the optionals keep
// these two apart.
TEST_F(LoginServiceTest, ResponseOfTheSession) {
    struct Case {
        const char* name;
        std::optional<foundation::Error> error;
        std::optional<Status> status;
        std::optional<std::string> exception;
        std::optional<std::string> message;
    };
    // Wraps a JSON object as the user info of a pool error; the response's exception comes from
    // its "__type" and the message from its "message".
    auto poolError = [](nlohmann::json userInfo) {
        return foundation::Error{"com.amazonaws.AWSCognitoIdentityProviderErrorDomain", 0,
                                 std::move(userInfo)};
    };
    const std::vector<Case> cases = {
        {"session opened", std::nullopt, Status::SUCCESS, "", "Successful Login"},
        {"wrong password",
         poolError({{"__type", "NotAuthorizedException"}, {"message", "Incorrect username or password."}}),
         Status::ERROR, "NotAuthorizedException", "Incorrect username or password."},
        {"error without the pool's texts", poolError(nlohmann::json::object()), Status::ERROR, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        service->login("5551230001", "Gen3rated1");
        completeSession(0, c.error);
        // Ends the test on a timeout, because front() below needs at least one completion.
        ASSERT_TRUE(eventually([&] { return !ordinary->completions().empty(); }));
        auto response = ordinary->completions().front();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->exception, c.exception);
        EXPECT_EQ(response->message, c.message);
    }
}

// No receiver hears anything in these rows, so there is no delivery to wait for and the test waits
// on isSignIn() instead. The outcome must not fall through to the ordinary or the migrated
// receiver either.
TEST_F(LoginServiceTest, SpecialOutcomeWithoutAWillingReceiverIsDroppedAndItsFlagStillClears) {
    struct Case {
        const char* name;
        std::shared_ptr<Receiver> postReceiver;
    };
    const std::vector<Case> cases = {
        {"no post-registration receiver registered", nullptr},
        {"receiver that does not provide handleLoginComplete", std::make_shared<Receiver>(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        // Replaces the willing receiver that freshCase() registered; in the first row the null
        // pointer takes it away.
        service->registerPostRegistrationLoginDelegate(c.postReceiver);
        // With both flags set isSignIn is false; it turns true once the post-registration flag clears.
        service->migratedUserLogin("5551230001", "Old-Pass-1");
        service->postRegistrationLogin("5551230001", "New-Pass-1");
        // Without a false value here the wait below would be satisfied at once and prove nothing.
        ASSERT_FALSE(service->isSignIn());

        // Request 1 is the post-registration login, the second of the two started above.
        completeSession(1);
        ASSERT_TRUE(eventually([&] { return service->isSignIn(); }));
        if (c.postReceiver) {
            EXPECT_TRUE(c.postReceiver->completions().empty());
        }
        EXPECT_TRUE(ordinary->completions().empty());
        EXPECT_TRUE(migrated->completions().empty());
    }
}

// Gives up the test's own pointer after registering and asks a weak one whether the service kept
// the object. Whoever registers the ordinary receiver must therefore own it, while the two special
// ones live on through the service.
TEST_F(LoginServiceTest, OnlyTheOrdinaryReceiverIsHeldWeakly) {
    struct Case {
        const char* name;
        // The three registration methods share one signature, so a member pointer lets a single
        // loop cover them.
        void (LoginService::*registerReceiver)(std::shared_ptr<LoginDelegate>);
        bool keptAlive;
    };
    const std::vector<Case> cases = {
        {"ordinary", &LoginService::registerDelegate, false},
        {"post-registration", &LoginService::registerPostRegistrationLoginDelegate, true},
        {"migrated user", &LoginService::registerMigratedUserLoginDelegate, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        auto receiver = std::make_shared<Receiver>();
        std::weak_ptr<Receiver> watch = receiver;
        (static_cast<LoginService&>(*service).*c.registerReceiver)(receiver);
        receiver.reset();
        EXPECT_EQ(!watch.expired(), c.keptAlive);
    }
}

// The receiver is a temporary that dies with the registration statement, so the session outcome,
// the user name and the step report that follow find nobody. It would have accepted all of them,
// so a declined requirement is not what keeps them away.
TEST_F(LoginServiceTest, ReleasedOrdinaryReceiverGetsNothingAndNothingFails) {
    service->registerDelegate(std::make_shared<Receiver>(true, true));
    service->login("5551230001", "Gen3rated1");
    completeSession(0);
    service->getDetails({"5551230001"}, std::make_shared<DetailsSource>());
    service->didCompleteStepWithError(std::nullopt);
    // The continuation runs on a worker thread: wait until it has touched whatever it would touch.
    dispatch::WorkerPool::shared()->waitUntilIdle();
    EXPECT_TRUE(service->isSignIn());
}

// Compares the whole list without waiting: registration has to make exactly this one call before
// it returns.
TEST_F(LoginServiceTest, RegisteringTheWrapperMakesItSelectThePoolsCurrentUser) {
    auto wrapper = std::make_shared<FakeAWSCognito>();
    service->registerAuthenticationDelegate(wrapper);
    EXPECT_EQ(wrapper->callNames(), std::vector<std::string>{"initUser"});
}

// Asked for a password, the service passes the last known user name to the ordinary receiver and
// holds the completion source unanswered. An absent name still produces a call, so {std::nullopt}
// expects one empty entry and {} expects none.
TEST_F(LoginServiceTest, PasswordDetailsRequestIsKeptOpenAndNamesTheLastKnownUser) {
    // The launch code hands the login service to the pool through its handler side.
    auto handler =
        std::dynamic_pointer_cast<userpool::PasswordAuthentication>(std::shared_ptr<LoginService>(service));
    // The cast gives null unless the service's class implements both interfaces, and each row
    // below calls through the result.
    ASSERT_TRUE(handler);

    struct Case {
        const char* name;
        bool providesUpdate;
        std::optional<std::string> lastKnown;
        std::vector<std::optional<std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"receiver takes the name", true, "5551230001", {"5551230001"}},
        {"pool knows no user", true, std::nullopt, {std::nullopt}},
        {"receiver does not provide updateUserName", false, "5551230001", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        auto receiver = std::make_shared<Receiver>(true, c.providesUpdate);
        service->registerDelegate(receiver);
        auto source = std::make_shared<DetailsSource>();
        // Once the test drops its own pointer, a source that is still alive can only be held by
        // someone else.
        std::weak_ptr<DetailsSource> watch = source;

        handler->getDetails({c.lastKnown}, source);

        EXPECT_EQ(receiver->userNames(), c.expected);
        EXPECT_TRUE(receiver->completions().empty());
        EXPECT_FALSE(source->task().isCompleted()) << "the pool's request for a password must stay open";
        source.reset();
        EXPECT_FALSE(watch.expired()) << "the completion source was not kept";
    }
}

// Session outcomes follow the mode flags, but a step report does not: with both special logins
// pending it still reaches the ordinary receiver.
TEST_F(LoginServiceTest, StepCompletedReportGoesToTheOrdinaryReceiverWhateverTheFlags) {
    struct Case {
        const char* name;
        std::optional<foundation::Error> error;
        Status status;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"step succeeded", std::nullopt, Status::SUCCESS, "Successful Login"},
        {"step failed",
         foundation::Error{
             "com.amazonaws.AWSCognitoIdentityProviderErrorDomain",
             0,
             {{"__type", "NotAuthorizedException"}, {"message", "Incorrect username or password."}}},
         Status::ERROR, "Incorrect username or password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        service->migratedUserLogin("5551230001", "Old-Pass-1");
        service->postRegistrationLogin("5551230001", "New-Pass-1");

        service->didCompleteStepWithError(c.error);

        // No wait is needed, as the report arrives within the call; the assertion also guards the
        // indexing below.
        ASSERT_EQ(ordinary->completions().size(), 1u);
        EXPECT_EQ(ordinary->completions()[0]->status, c.status);
        EXPECT_EQ(ordinary->completions()[0]->message, c.message);
        EXPECT_TRUE(postRegistration->completions().empty());
        EXPECT_TRUE(migrated->completions().empty());
        EXPECT_FALSE(service->isSignIn()) << "the report must leave the mode flags alone";
    }
}

// Declines outcomes but accepts user names, the reverse of the default, so the service has to ask
// about the very requirement it is going to use. The local pointer keeps the weakly held receiver
// alive, so its silence is not due to its being gone.
TEST_F(LoginServiceTest, StepCompletedReportSkipsAReceiverThatDoesNotProvideIt) {
    auto receiver = std::make_shared<Receiver>(false, true);
    service->registerDelegate(receiver);
    service->didCompleteStepWithError(std::nullopt);
    EXPECT_TRUE(receiver->completions().empty());
}

}  // namespace
