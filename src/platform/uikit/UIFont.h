/*
 * Describes a font as a plain value: the constructor stores what it is given, without checking it
 * or looking the family up. The system font makers go through that constructor with a fixed name,
 * and a change of size gives a new font.
 */
#pragma once

#include <string>

namespace uikit {

// A font by family name, size in points and weight (the platform's weight scale, -1 to 1).
class UIFont {
  public:
    // The platform's named weights.
    struct Weight {
        static constexpr double ultraLight = -0.8;
        static constexpr double thin = -0.6;
        static constexpr double light = -0.4;
        static constexpr double regular = 0.0;
        static constexpr double medium = 0.23;
        static constexpr double semibold = 0.3;
        static constexpr double bold = 0.4;
        static constexpr double heavy = 0.56;
        static constexpr double black = 0.62;
    };
    static constexpr const char* kSystemFontName = "system";

    UIFont(std::string name, double pointSize, double weight = Weight::regular)
        : name_(std::move(name)), pointSize_(pointSize), weight_(weight) {}
    static UIFont systemFont(double pointSize, double weight = Weight::regular) {
        return UIFont(kSystemFontName, pointSize, weight);
    }
    static UIFont boldSystemFont(double pointSize) { return systemFont(pointSize, Weight::bold); }

    const std::string& name() const { return name_; }
    double pointSize() const { return pointSize_; }
    double weight() const { return weight_; }
    // Goes by the name alone, so a font constructed directly with the name "system" counts too.
    bool isSystemFont() const { return name_ == kSystemFontName; }
    UIFont withSize(double pointSize) const { return UIFont(name_, pointSize, weight_); }

    // Compares the doubles exactly: at 17 points, semibold (0.3) and bold (0.4) are different
    // fonts.
    bool operator==(const UIFont&) const = default;

  private:
    std::string name_;
    double pointSize_;
    double weight_;
};

}  // namespace uikit
