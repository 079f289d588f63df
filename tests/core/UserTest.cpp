/*
 * Checks that a user built from four texts stores them unchanged, and that an empty text counts as
 * given while the remaining fields have no value.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/User.h"

namespace {

TEST(User, ConstructorFillsItsFourFieldsEvenWhenEmptyAndLeavesTheRestAbsent) {
    const auto empty = std::make_shared<User>("", "", "", "");
    EXPECT_EQ(empty->firstname, "");
    EXPECT_EQ(empty->lastname, "");
    EXPECT_EQ(empty->ssn, "");
    EXPECT_EQ(empty->email, "");
    // Pointers let the loop look at the object's own fields without copying them; the list
    // compiles only while all five have the same type.
    for (const auto* field :
         {&empty->birthdate, &empty->username, &empty->password, &empty->confirmPassword, &empty->phone}) {
        EXPECT_FALSE(field->has_value());
    }

    // Texts are kept exactly as typed: no trimming or case change.
    const User typed(" Ana ", "O'Neil", "0042", "Ana@Example.COM ");
    EXPECT_EQ(typed.firstname, " Ana ");
    EXPECT_EQ(typed.lastname, "O'Neil");
    EXPECT_EQ(typed.ssn, "0042");
    EXPECT_EQ(typed.email, "Ana@Example.COM ");
}

}  // namespace
