#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

// The set of personal-data fields that failed the registration check, one bit per field.
//
// A plain value: thrown by value when not empty (`throw errors;`) and caught as
// `catch (const RegisterError& errors)`; it does not derive from std::exception, so that it stays a
// literal type whose options are compile-time constants. Bits 4 to 7 name no field.
class RegisterError {
  public:
    static const RegisterError invalidFirstNameError;  // 1
    static const RegisterError invalidLastNameError;   // 2
    static const RegisterError invalidSSNError;        // 4
    static const RegisterError invalidEmailError;      // 8

    constexpr RegisterError() = default;
    constexpr explicit RegisterError(std::uint8_t rawValue) : rawValue(rawValue) {}
    // The union of the listed options; the empty list gives the empty set.
    constexpr RegisterError(std::initializer_list<RegisterError> options) {
        for (const RegisterError& option : options) rawValue |= option.rawValue;
    }

    std::uint8_t rawValue = 0;

    constexpr bool isEmpty() const { return rawValue == 0; }
    // True when every bit of `member` is in this set.
    constexpr bool contains(RegisterError member) const { return isSuperset(member); }

    constexpr RegisterError unionWith(RegisterError other) const {
        return RegisterError(rawValue | other.rawValue);
    }
    constexpr RegisterError intersection(RegisterError other) const {
        return RegisterError(rawValue & other.rawValue);
    }
    constexpr RegisterError symmetricDifference(RegisterError other) const {
        return RegisterError(rawValue ^ other.rawValue);
    }
    constexpr RegisterError subtracting(RegisterError other) const {
        return RegisterError(rawValue & static_cast<std::uint8_t>(~other.rawValue));
    }

    constexpr void formUnion(RegisterError other) { *this = unionWith(other); }
    constexpr void formIntersection(RegisterError other) { *this = intersection(other); }
    constexpr void formSymmetricDifference(RegisterError other) { *this = symmetricDifference(other); }
    constexpr void subtract(RegisterError other) { *this = subtracting(other); }

    constexpr bool isSubset(RegisterError other) const { return subtracting(other).isEmpty(); }
    constexpr bool isSuperset(RegisterError other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(RegisterError other) const { return intersection(other).isEmpty(); }

    // Adds `newMember`. Returns whether anything was added, and the member now in the set: the new
    // one when something was added, else the part of it that was already there.
    constexpr std::pair<bool, RegisterError> insert(RegisterError newMember) {
        const RegisterError old = intersection(newMember);
        const bool inserted = old != newMember;
        if (inserted) formUnion(newMember);
        return {inserted, inserted ? newMember : old};
    }
    // Removes `member`; returns the part of it that was in the set, or nothing when none was.
    constexpr std::optional<RegisterError> remove(RegisterError member) {
        const RegisterError present = intersection(member);
        if (present.isEmpty()) return std::nullopt;
        subtract(member);
        return present;
    }
    // Adds `newMember`; returns the part of it that was already in the set, or nothing when none was.
    constexpr std::optional<RegisterError> update(RegisterError newMember) {
        const RegisterError present = intersection(newMember);
        formUnion(newMember);
        if (present.isEmpty()) return std::nullopt;
        return present;
    }

    friend constexpr bool operator==(RegisterError a, RegisterError b) { return a.rawValue == b.rawValue; }
    friend constexpr RegisterError operator|(RegisterError a, RegisterError b) { return a.unionWith(b); }
    friend constexpr RegisterError operator&(RegisterError a, RegisterError b) { return a.intersection(b); }
    friend constexpr RegisterError operator^(RegisterError a, RegisterError b) {
        return a.symmetricDifference(b);
    }
    constexpr RegisterError& operator|=(RegisterError other) {
        formUnion(other);
        return *this;
    }
};

inline constexpr RegisterError RegisterError::invalidFirstNameError = RegisterError(std::uint8_t{1});
inline constexpr RegisterError RegisterError::invalidLastNameError = RegisterError(std::uint8_t{2});
inline constexpr RegisterError RegisterError::invalidSSNError = RegisterError(std::uint8_t{4});
inline constexpr RegisterError RegisterError::invalidEmailError = RegisterError(std::uint8_t{8});
