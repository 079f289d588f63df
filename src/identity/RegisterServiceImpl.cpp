/*
 * Takes a person's details through the registration checks, then turns the answers of the backend
 * and the user pool into calls on the registered delegates. The personal-details and birth-date
 * checks end in a pre-check request, the phone and user-name checks in a sign-up; both return
 * before the answer is handled. A sign-up refused because the user exists takes one more round
 * trip, a request for a new code, before the screen hears of it. Registered objects and the last
 * unconfirmed sign-up share one mutex, which is released before a registered delegate is called.
 */
#include "identity/RegisterServiceImpl.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>

#include "core/HDAPIHandler.h"
#include "core/QuillmoretError.h"
#include "core/RegisterError.h"
#include "core/ValidatorUtil.h"
#include "identity/PasswordGenerator.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/userpool/User.h"

namespace {

// Exception names are compared for equality, so they must match the pool's spelling exactly.
constexpr const char* kLambdaRejection = "UserLambdaValidationException";
constexpr const char* kUsernameExists = "UsernameExistsException";
// The pool's answer to a request for a new sign-up code for a user who has confirmed already.
constexpr const char* kInvalidParameter = "InvalidParameterException";
// Looked for inside the message, because the pool answers with the same exception for other bad
// parameters too.
constexpr const char* kAlreadyConfirmed = "already confirmed";
// The markers are searched as substrings. Neither of the two ALREADY_REGISTERED ones contains the
// other, so the order of the tests does not matter for a message with one marker.
constexpr const char* kMarkerUnconfirmed = "ALREADY_REGISTERED_UNCONFIRMED";
constexpr const char* kMarkerConfirmed = "ALREADY_REGISTERED_CONFIRMED";
constexpr const char* kMarkerNotFound = "USER_NOT_FOUND";
constexpr const char* kReferredByKey = "referredby";

// Characters as the person sees them: "é" typed as e + combining accent is one, as is an emoji
// made of several code points. ICU's grapheme clusters give exactly that.
std::size_t visibleLength(const std::string& text) {
    // Malformed UTF-8 becomes replacement characters here instead of failing, so a count comes
    // back for such text too.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the count falls back to code points: e + combining accent then counts as
    // 2 instead of 1.
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(unicode.countChar32());
    it->setText(unicode);
    std::size_t count = 0;
    // Each successful next() steps over one cluster. For "1234" the boundaries 1, 2, 3 and 4 are
    // reached before DONE, giving 4; for an empty text the first next() is DONE already, giving 0.
    for (it->first(); it->next() != icu::BreakIterator::DONE;) ++count;
    return count;
}

// An absent field fails a check like an empty one: there is nothing to register with.
bool isEmpty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

// The length is in visible characters, not bytes. An absent text has no length at all, so it fails
// even for 0.
bool hasVisibleLength(const std::optional<std::string>& text, std::size_t length) {
    return text && visibleLength(*text) == length;
}

// An absent message contains no marker, so such a failure ends at the general text.
bool contains(const std::optional<std::string>& text, const char* marker) {
    return text && text->find(marker) != std::string::npos;
}

// A sign-up that cannot be sent still ends through the usual outcome path, so the screen can take
// its progress alert down.
userpool::Task<userpool::SignUpResponse> signUpNotSent(const char* why) {
    return userpool::Task<userpool::SignUpResponse>::fromError(
        foundation::makeError("QuillmoretRegistrationErrorDomain", 1, why));
}

// A task without error and without result becomes an ERROR with no exception and no message;
// handleSignUpResponse then shows kRegistrationFailedMessage.
std::shared_ptr<RegisterResponse> responseFor(const userpool::Task<userpool::SignUpResponse>& task) {
    if (auto error = task.error()) return RegisterResponse::failure(*error);
    auto result = task.result();
    if (!result) return std::make_shared<RegisterResponse>(Status::ERROR, std::nullopt, std::nullopt);
    // The user object's own status decides when there is one; the flag in the result counts only
    // without it.
    const bool confirmed = result->user ? result->user->confirmedStatus() == userpool::UserStatus::Confirmed
                                        : result->userConfirmed;
    return std::make_shared<RegisterResponse>(confirmed ? Status::CONFIRMED : Status::UNCONFIRMED, "",
                                              RegisterServiceImpl::kRegistrationSuccessMessage);
}

}  // namespace

std::shared_ptr<RegisterServiceImpl> RegisterServiceImpl::sharedInstance() {
    // The pointer is allocated once and never deleted, so the service outlives static destruction
    // and a late answer on a worker thread still finds it. Ownership by a shared_ptr is also what
    // makes weak_from_this() usable.
    static auto* instance = new std::shared_ptr<RegisterServiceImpl>(new RegisterServiceImpl());
    return *instance;
}

void RegisterServiceImpl::registerAlert(std::shared_ptr<AlertDelegate> alert) {
    // Passing null unregisters the object. The replaced one may be destroyed while the lock is
    // held, so its destructor must not call back into the service.
    std::lock_guard lock(mutex_);
    alert_ = std::move(alert);
}

void RegisterServiceImpl::registerDelegate(std::shared_ptr<RegistrationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void RegisterServiceImpl::registerAuthenticationDelegate(
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) {
    std::lock_guard lock(mutex_);
    awscognitoDelegate_ = std::move(awscognitoDelegate);
}

void RegisterServiceImpl::registerPreCheckDelegate(
    std::shared_ptr<RegisterPreCheckDelegate> preCheckDelegate) {
    std::lock_guard lock(mutex_);
    preCheckDelegate_ = std::move(preCheckDelegate);
}

void RegisterServiceImpl::setDeviceToken(const std::string& deviceToken) {
    std::lock_guard lock(mutex_);
    deviceToken_ = deviceToken;
}

std::optional<std::string> RegisterServiceImpl::getDeviceToken() {
    std::lock_guard lock(mutex_);
    return deviceToken_;
}

void RegisterServiceImpl::setUser(std::shared_ptr<User> user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
}

std::shared_ptr<User> RegisterServiceImpl::getUser() {
    std::lock_guard lock(mutex_);
    return user_;
}

void RegisterServiceImpl::generatePassword(const std::shared_ptr<User>& user) {
    // The leading :: selects the free function; the plain name would find this member, which takes
    // an argument.
    if (user) user->password = ::generatePassword();
}

void RegisterServiceImpl::validatePII(const std::shared_ptr<User>& user) {
    // The four tests run independently and collect their flags, so an empty last name together
    // with a three-character ssn is reported in one throw. A null record fails all four, and the
    // || keeps it from being dereferenced.
    RegisterError errors;
    if (!user || isEmpty(user->firstname)) errors |= RegisterError::invalidFirstNameError;
    if (!user || isEmpty(user->lastname)) errors |= RegisterError::invalidLastNameError;
    if (!user || !hasVisibleLength(user->ssn, 4)) errors |= RegisterError::invalidSSNError;
    if (!user || isEmpty(user->email) || !ValidatorUtil::validateEmail(*user->email))
        errors |= RegisterError::invalidEmailError;
    if (!errors.isEmpty()) throw errors;

    setUser(user);
    // The alert must be up before the request goes out; otherwise a quick answer could try to end
    // an alert that is not shown yet.
    showAlert();
    sendPreCheck(user);
}

void RegisterServiceImpl::validateDOB(const std::shared_ptr<User>& user) {
    if (!user || isEmpty(user->birthdate)) throw QuillmoretError::InvalidDOBError;
    setUser(user);
    showAlert();
    sendPreCheck(user);
}

void RegisterServiceImpl::validatePhone(const std::shared_ptr<User>& user) {
    // Ten characters, because signUpAttributes puts the country prefix in front: "2025550143" is
    // sent as "+12025550143".
    if (!user || !hasVisibleLength(user->phone, 10)) throw QuillmoretError::InvalidPhoneNumberError;
    registerUser(user);
}

void RegisterServiceImpl::validateUser(const std::shared_ptr<User>& user) {
    if (!user || isEmpty(user->username)) throw QuillmoretError::InvalidUserNameError;
    setUser(user);
    registerUser(user);
}

void RegisterServiceImpl::showAlert() {
    std::shared_ptr<AlertDelegate> alert;
    {
        // The pointer is copied under the lock and called after it is released. The mutex is not
        // recursive, so a delegate that called a setter from inside the call would otherwise
        // deadlock.
        std::lock_guard lock(mutex_);
        alert = alert_;
    }
    if (alert) alert->showAlert();
}

void RegisterServiceImpl::sendPreCheck(const std::shared_ptr<User>& user) {
    // Dereferences the record, so callers must have ruled out null, as both checks do before they
    // throw or go on. The error argument is ignored: a missing response already tells that no
    // answer came.
    HDAPIHandler::sharedInstance()->precheck(
        *user, [weak = weak_from_this()](std::optional<foundation::Data> data,
                                         std::optional<foundation::HTTPURLResponse> response,
                                         std::optional<foundation::Error>) {
            if (auto self = weak.lock()) self->handlePreCheckAnswer(data, response);
        });
}

// Status 200 with data is an acceptance; 404, or 200 without data, is a refusal; no response at
// all is neither.
void RegisterServiceImpl::handlePreCheckAnswer(const std::optional<foundation::Data>& data,
                                               const std::optional<foundation::HTTPURLResponse>& response) {
    std::shared_ptr<RegisterPreCheckDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = preCheckDelegate_;
    }
    if (!delegate) return;
    // No HTTP answer means the request never got through: the screen is told, so that it does not
    // wait for ever behind its progress alert, but not as a refusal of the person.
    if (!response) {
        delegate->handleRegistrationPreCheckUnreachable();
    } else if (data && response->statusCode == 200) {
        delegate->handleRegistrationPreCheck();
    } else {
        delegate->handleRegistrationPreCheckError();
    }
}

std::vector<userpool::AttributeType> RegisterServiceImpl::signUpAttributes(const User& user) const {
    std::vector<userpool::AttributeType> attributes;
    // Absent fields are sent as empty text, so the attribute is still there; birthdate is the
    // exception and is left out.
    attributes.push_back({"given_name", user.firstname.value_or("")});
    attributes.push_back({"family_name", user.lastname.value_or("")});
    if (user.birthdate) attributes.push_back({"birthdate", *user.birthdate});
    attributes.push_back({"custom:ssn", user.ssn.value_or("")});
    attributes.push_back({"email", user.email.value_or("")});
    attributes.push_back({"phone_number", "+1" + user.phone.value_or("")});

    // Only a text counts as a referrer; the link handling never stores anything else there.
    if (auto referrer = foundation::UserDefaults::standard()->object(kReferredByKey);
        referrer && referrer->is_string()) {
        attributes.push_back({"custom:referringGuid", referrer->get<std::string>()});
    }
    // Taken only for the token, and by this method itself, so registerUser must call it without
    // holding the mutex.
    std::lock_guard lock(mutex_);
    if (deviceToken_ && !deviceToken_->empty())
        attributes.push_back({"custom:device_push_id", *deviceToken_});
    return attributes;
}

void RegisterServiceImpl::registerUser(const std::shared_ptr<User>& user) {
    std::shared_ptr<AWSCognitoDelegate> pool;
    {
        std::lock_guard lock(mutex_);
        pool = awscognitoDelegate_;
    }
    std::optional<std::vector<userpool::AttributeType>> attributes;
    if (user) attributes = signUpAttributes(*user);

    showAlert();
    if (pool) pool->clearLastKnownUser();

    // The alert is up by now, so these two cases must still produce an outcome. The null user and
    // pool keep the continuation from asking for a new code or remembering a password.
    if (!user) return processSignUpResponse(nullptr, nullptr, signUpNotSent("No person to register"));
    if (!pool) return processSignUpResponse(nullptr, nullptr, signUpNotSent("No user pool"));
    // User and pool are copied, not moved: arguments are evaluated in no fixed order, and a move
    // could empty them before signup reads them. The record needs its password by this point, as
    // an absent one is sent as empty text.
    processSignUpResponse(
        user, pool,
        pool->signup(user->username.value_or(""), user->password.value_or(""), attributes, std::nullopt));
}

void RegisterServiceImpl::processSignUpResponse(std::shared_ptr<User> user, std::shared_ptr<AWSCognitoDelegate> pool,
                                                const userpool::Task<userpool::SignUpResponse>& response) {
    // The service is held weakly, while the record and the pool are held strongly until the answer
    // has been handled.
    response.continueWith([weak = weak_from_this(), user = std::move(user), pool = std::move(pool)](
                              const userpool::Task<userpool::SignUpResponse>& task) {
        auto self = weak.lock();
        if (!self) return;
        auto response = responseFor(task);
        if (user && pool && response->status == Status::ERROR && response->exception == kUsernameExists)
            return self->offerNewCode(*pool, user);
        if (user && response->status == Status::UNCONFIRMED) {
            // Remembered before the delegate is told. The lock must end with this block, since
            // handleSignUpResponse takes the same mutex.
            std::lock_guard lock(self->mutex_);
            self->unconfirmedSignUp_ = {user->username.value_or(""), user->password.value_or("")};
        }
        self->handleSignUpResponse(*response);
    });
}

// The phone number is a pool user already. A person who backed out of the code screen, or left the
// app there, never confirmed; the pool tells by its answer to a request for a new sign-up code:
// sent, and the person goes on to the code screen with it; refused as confirmed, and the person is
// told to sign in instead.
void RegisterServiceImpl::offerNewCode(AWSCognitoDelegate& pool, const std::shared_ptr<User>& user) {
    // Copied, so that editing the shared record meanwhile cannot change which sign-up the answer
    // is matched with.
    const auto username = user->username.value_or("");
    pool.resendConfirmationCode(username).continueWith(
        [weak = weak_from_this(), user, username](
            const userpool::Task<userpool::ResendConfirmationCodeResponse>& task) {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<RegistrationDelegate> delegate;
            {
                // Say the first sign-up used password A and a second attempt wrote B into the
                // record. The pool refuses the second, and once the new code is sent the record
                // gets A back, before the delegate moves the screen on.
                std::lock_guard lock(self->mutex_);
                delegate = self->delegate_;
                // The pool keeps the password of the first sign-up; the code screen signs in with
                // it once the code is confirmed. Known when that sign-up was made by this run.
                if (!task.error() && self->unconfirmedSignUp_ && self->unconfirmedSignUp_->first == username)
                    user->password = self->unconfirmedSignUp_->second;
            }
            if (!delegate) return;
            if (auto error = task.error()) {
                const auto failure = RegisterResponse::failure(*error);
                // Both parts are needed: the exception alone does not say the user is confirmed.
                // Any other failure shows its own message, or the general one if it has none.
                const bool confirmed = failure->exception == kInvalidParameter && failure->message &&
                                       failure->message->find(kAlreadyConfirmed) != std::string::npos;
                delegate->handleRegistrationError(
                    kRegistrationErrorTitle,
                    confirmed ? kAlreadyRegisteredMessage : failure->message.value_or(kRegistrationFailedMessage));
                return;
            }
            delegate->handleAlreadyRegisteredUnConfirmedUser();
        });
}

void RegisterServiceImpl::handleSignUpResponse(const RegisterResponse& response) {
    std::shared_ptr<RegistrationDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
    }
    if (!delegate || !response.status) return;

    switch (*response.status) {
        case Status::ERROR:
            // For this exception the pool's text is replaced by one written for the person; other
            // errors pass their message on.
            if (response.exception == kLambdaRejection) {
                // The pool's pre-sign-up check names its reason with a marker inside the message.
                if (contains(response.message, kMarkerUnconfirmed)) {
                    delegate->handleAlreadyRegisteredUnConfirmedUser();
                } else if (contains(response.message, kMarkerConfirmed)) {
                    delegate->handleRegistrationError(kRegistrationErrorTitle, kAlreadyRegisteredMessage);
                } else if (contains(response.message, kMarkerNotFound)) {
                    delegate->handleRegistrationError(kRegistrationErrorTitle, kNotProvisionedMessage);
                } else {
                    delegate->handleRegistrationError(kRegistrationErrorTitle, kRegistrationFailedMessage);
                }
            } else {
                // Only an absent message is replaced; an empty one is passed on as it stands.
                delegate->handleRegistrationError(kRegistrationErrorTitle,
                                                  response.message.value_or(kRegistrationFailedMessage));
            }
            break;
        case Status::UNCONFIRMED:
            delegate->handleUnConfirmedUser();
            break;
        case Status::CONFIRMED:
            delegate->handleConfirmedUser();
            break;
        // Neither value ends a sign-up, so the delegate hears nothing. Naming them instead of
        // using a default lets the compiler warn when Status gains a value.
        case Status::SUCCESS:
        case Status::PENDING:
            break;
    }
}
