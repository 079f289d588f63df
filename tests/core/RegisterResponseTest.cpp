/*
 * Checks how a failed call's error becomes a registration response. One table varies the user
 * information and follows its two texts into the exception and message fields; the other varies
 * domain and code and follows them into the unreached flag. Together they show that the texts and
 * the flag come from separate parts of the error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/RegisterResponse.h"

namespace {

TEST(RegisterResponse, FailureTakesOnlyTextsUnderTypeAndMessage) {
    struct Case {
        const char* what;
        // Held as general JSON because the cases also pass an array, numbers, null and nested
        // values, none of which may end up as a text.
        nlohmann::json userInfo;
        // An empty optional means the text is absent, which differs from a present but empty
        // string; callers can tell the two apart.
        std::optional<std::string> exception;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"both texts",
         {{"__type", "UserNotFoundException"}, {"message", "User does not exist."}},
         "UserNotFoundException",
         "User does not exist."},
        {"empty dictionary", nlohmann::json::object(), std::nullopt, std::nullopt},
        {"empty texts stay present", {{"__type", ""}, {"message", ""}}, "", ""},
        {"non-texts are absent", {{"__type", 400}, {"message", nullptr}}, std::nullopt, std::nullopt},
        {"nested values are absent",
         {{"__type", {"x"}}, {"message", {{"text", "m"}}}},
         std::nullopt,
         std::nullopt},
        {"no other key stands in",
         {{"NSLocalizedDescription", "The operation failed"}, {"message", "Invalid code"}},
         std::nullopt,
         "Invalid code"},
        {"user information that is not a dictionary", nlohmann::json::array({"__type"}), std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto response =
            RegisterResponse::failure(foundation::Error{"com.amazonaws.cognito", 17, c.userInfo});
        // A fatal assertion, since the next lines dereference the pointer; on null it leaves the
        // whole test, including the cases still to come.
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->status, Status::ERROR);
        EXPECT_EQ(response->exception, c.exception);
        EXPECT_EQ(response->message, c.message);
    }
}

TEST(RegisterResponse, TheTextsIgnoreDomainAndCodeAndOnlyTheConnectionsErrorsAreUnreached) {
    const nlohmann::json info{{"__type", "CodeMismatchException"}};
    // Both errors carry the same information and differ in domain and code, so equal texts and
    // status show that neither affects them.
    const auto a = RegisterResponse::failure(foundation::Error{"NSURLErrorDomain", -1001, info});
    const auto b = RegisterResponse::failure(foundation::Error{"", 0, info});
    EXPECT_EQ(a->exception, b->exception);
    EXPECT_EQ(a->message, b->message);
    EXPECT_EQ(a->status, b->status);

    struct Case {
        const char* domain;
        long code;
        bool unreached;
    };
    const std::vector<Case> cases = {
        {"NSURLErrorDomain", -1004, true},  // nothing listens
        {"NSURLErrorDomain", -1001, true},  // timed out
        {"NSURLErrorDomain", -1202, true},  // a certificate the session does not trust
        {"com.amazonaws.cognito", 17, false},  // the pool's own refusal
        {"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain + std::string(" ") + std::to_string(c.code));
        // The information is left empty here, so the expected flag can rest on domain and code
        // alone.
        EXPECT_EQ(RegisterResponse::failure(foundation::Error{c.domain, c.code, {}})->unreached, c.unreached);
    }
    // A response made directly through the constructor, with no error behind it, does not count as
    // unreached.
    EXPECT_FALSE(RegisterResponse(Status::SUCCESS, "", "sent").unreached);
}

}  // namespace
