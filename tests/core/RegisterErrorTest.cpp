/*
 * Pins down how a set of registration errors behaves when it is kept as a bit mask. The first test
 * fixes the bit of the four named options, and the later ones rely on those numbers, so a raw
 * value of 13 reads as 1 + 4 + 8. A table of bit pairs then checks the set operations in their
 * returning and in-place forms. The last test carries one set through a chain of insertions,
 * removals and updates, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/RegisterError.h"

namespace {

constexpr RegisterError kFirst = RegisterError::invalidFirstNameError;
constexpr RegisterError kLast = RegisterError::invalidLastNameError;
constexpr RegisterError kSSN = RegisterError::invalidSSNError;
constexpr RegisterError kEmail = RegisterError::invalidEmailError;

// Builds a set straight from its bits, which lets a case hold bits that no named option owns, such
// as 0xF0.
RegisterError raw(std::uint8_t bits) {
    return RegisterError(bits);
}

TEST(RegisterError, OptionsAreSingleBitsAndListsCombineThem) {
    EXPECT_EQ(kFirst.rawValue, 1);
    EXPECT_EQ(kLast.rawValue, 2);
    EXPECT_EQ(kSSN.rawValue, 4);
    EXPECT_EQ(kEmail.rawValue, 8);

    // The bits are 1 and 8, so the list gives 9, and the bits 2 and 4 must stay clear.
    const RegisterError firstAndEmail{kFirst, kEmail};
    EXPECT_EQ(firstAndEmail.rawValue, 9);
    EXPECT_TRUE(firstAndEmail.contains(kFirst));
    EXPECT_TRUE(firstAndEmail.contains(kEmail));
    EXPECT_FALSE(firstAndEmail.contains(kLast));
    EXPECT_FALSE(firstAndEmail.contains(kSSN));
    EXPECT_EQ(firstAndEmail, raw(9));

    const RegisterError none{};
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.rawValue, 0);
    EXPECT_EQ(RegisterError({}), none);
    // Bits without an option still make the set non-empty and survive the round trip.
    EXPECT_FALSE(raw(0xF0).isEmpty());
    EXPECT_EQ(raw(0xF0).rawValue, 0xF0);
}

TEST(RegisterError, SetAlgebraFollowsTheBits) {
    struct Case {
        RegisterError a, b;
        // Expected bits are written out instead of being computed from a and b, so a wrong
        // operator cannot repeat its mistake here. Subtracting depends on the order: 3 without 0
        // is 3, but 0 without 3 is 0.
        std::uint8_t unionBits, intersectionBits, symmetricBits, subtractingBits;
        bool subset, superset, disjoint, containsB;
    };
    // Take 9 against 1, in binary 1001 and 0001: the union is 1001, the intersection 0001, and
    // both differences are 1000. The shared bit makes disjoint false. An empty b is disjoint from,
    // and contained in, whatever a holds.
    const std::vector<Case> cases = {
        {raw(0), raw(0), 0, 0, 0, 0, true, true, true, true},
        {raw(0), raw(3), 3, 0, 3, 0, true, false, true, false},
        {raw(3), raw(0), 3, 0, 3, 3, false, true, true, true},
        {raw(9), raw(1), 9, 1, 8, 8, false, true, false, true},
        {raw(1), raw(3), 3, 1, 2, 0, true, false, false, false},  // contains needs every bit of the member
        {raw(5), raw(10), 15, 0, 15, 5, false, false, true, false},
        {raw(15), raw(15), 15, 15, 0, 0, true, true, false, true},
        {raw(0xF0), raw(0x0F), 0xFF, 0, 0xFF, 0xF0, false, false, true, false},
    };
    for (const Case& c : cases) {
        // The casts make the trace print numbers, because a one-byte value would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << int(c.a.rawValue) << " vs " << int(c.b.rawValue));
        EXPECT_EQ(c.a.unionWith(c.b).rawValue, c.unionBits);
        EXPECT_EQ((c.a | c.b).rawValue, c.unionBits);
        EXPECT_EQ(c.a.intersection(c.b).rawValue, c.intersectionBits);
        EXPECT_EQ(c.a.symmetricDifference(c.b).rawValue, c.symmetricBits);
        EXPECT_EQ(c.a.subtracting(c.b).rawValue, c.subtractingBits);
        EXPECT_EQ(c.a.isSubset(c.b), c.subset);
        EXPECT_EQ(c.a.isSuperset(c.b), c.superset);
        EXPECT_EQ(c.a.isDisjoint(c.b), c.disjoint);
        EXPECT_EQ(c.a.contains(c.b), c.containsB);

        // The in-place calls change their receiver, so inPlace is set back to a before the next
        // one; otherwise an operation would start from the previous result.
        RegisterError inPlace = c.a;
        inPlace.formUnion(c.b);
        EXPECT_EQ(inPlace.rawValue, c.unionBits);
        inPlace = c.a;
        inPlace.formIntersection(c.b);
        EXPECT_EQ(inPlace.rawValue, c.intersectionBits);
        inPlace = c.a;
        inPlace.formSymmetricDifference(c.b);
        EXPECT_EQ(inPlace.rawValue, c.symmetricBits);
        inPlace = c.a;
        inPlace.subtract(c.b);
        EXPECT_EQ(inPlace.rawValue, c.subtractingBits);
    }
}

TEST(RegisterError, InsertRemoveAndUpdateReportWhatWasThere) {
    RegisterError set{kFirst};

    auto [inserted, member] = set.insert(kFirst);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(member, kFirst);

    // The set holds 1 and the member is 3, so bit 2 is new. The returned member is the whole 3
    // that was asked for, not just the added bit.
    std::tie(inserted, member) = set.insert(RegisterError{kFirst, kLast});
    EXPECT_TRUE(inserted);
    EXPECT_EQ(member, (RegisterError{kFirst, kLast}));
    EXPECT_EQ(set.rawValue, 3);

    // Partly present: the missing bit is added, and the whole member counts as inserted.
    RegisterError partly{kFirst};
    std::tie(inserted, member) = partly.insert(RegisterError{kFirst, kSSN});
    EXPECT_TRUE(inserted);
    EXPECT_EQ(member, (RegisterError{kFirst, kSSN}));
    EXPECT_EQ(partly.rawValue, 5);

    // Removal hands back the overlap, or nullopt if there is none. Removing 2 + 8 from 3 finds
    // just the 2, returns it and leaves 1.
    EXPECT_EQ(set.remove(kEmail), std::nullopt);
    EXPECT_EQ(set.rawValue, 3);
    EXPECT_EQ(set.remove(RegisterError{kLast, kEmail}), kLast);
    EXPECT_EQ(set, kFirst);

    // An update adds the member and returns the part that was already present. From 1, adding 4
    // gives 5 and nullopt; adding 4 + 8 then returns the 4 and gives 13.
    EXPECT_EQ(set.update(kSSN), std::nullopt);
    EXPECT_EQ(set.rawValue, 5);
    EXPECT_EQ(set.update(RegisterError{kSSN, kEmail}), kSSN);
    EXPECT_EQ(set.rawValue, 13);
}

}  // namespace
