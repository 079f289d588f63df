/*
 * A small value type for colours, usable in constant expressions. It has no setters:
 * withAlphaComponent returns a new colour and leaves the original as it was. Components are not
 * clamped or rounded, so callers must keep them in range.
 */
#pragma once

namespace uikit {

// An sRGB colour with components from 0 to 1, kept exactly as given.
class UIColor {
  public:
    constexpr UIColor(double red, double green, double blue, double alpha = 1.0)
        : red_(red), green_(green), blue_(blue), alpha_(alpha) {}
    static constexpr UIColor fromWhite(double white, double alpha = 1.0) {
        return {white, white, white, alpha};
    }

    static constexpr UIColor black() { return {0, 0, 0, 1}; }
    static constexpr UIColor white() { return {1, 1, 1, 1}; }
    // Black with no opacity, so clear().withAlphaComponent(1) equals black().
    static constexpr UIColor clear() { return {0, 0, 0, 0}; }
    static constexpr UIColor gray() { return fromWhite(0.5); }
    static constexpr UIColor lightGray() { return fromWhite(2.0 / 3.0); }
    static constexpr UIColor darkGray() { return fromWhite(1.0 / 3.0); }

    constexpr double red() const { return red_; }
    constexpr double green() const { return green_; }
    constexpr double blue() const { return blue_; }
    constexpr double alpha() const { return alpha_; }
    constexpr UIColor withAlphaComponent(double alpha) const { return {red_, green_, blue_, alpha}; }

    // Compares the doubles exactly: fromWhite(0.333) is not equal to darkGray().
    bool operator==(const UIColor&) const = default;

  private:
    double red_, green_, blue_, alpha_;
};

}  // namespace uikit
