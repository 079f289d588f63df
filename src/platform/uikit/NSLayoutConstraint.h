/*
 * Holds one adjustable number with an optional name and an on/off flag, and reports changes
 * through ModelObject's didChange. The two setters that report compare first, so storing the value
 * already held stays silent.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ModelObject.h"

namespace uikit {

// A layout constraint whose constant screens adjust (a height, a spacing). The model does no
// layout; the presenter reads the constants.
class NSLayoutConstraint : public ModelObject {
  public:
    explicit NSLayoutConstraint(double constant = 0, std::optional<std::string> identifier = std::nullopt)
        : constant_(constant), identifier_(std::move(identifier)) {}
    static std::shared_ptr<NSLayoutConstraint> make(double constant = 0,
                                                    std::optional<std::string> identifier = std::nullopt) {
        return std::make_shared<NSLayoutConstraint>(constant, std::move(identifier));
    }

    double constant() const { return constant_; }
    void setConstant(double constant) {
        // Exact comparison: 8 to 8 reports nothing, 8 to 8.5 does. A NaN never equals itself, so
        // setting NaN reports each time.
        if (constant_ == constant) return;
        constant_ = constant;
        didChange("constant");
    }
    const std::optional<std::string>& identifier() const { return identifier_; }
    // Unlike the constant and the active flag, a new identifier is stored without a didChange
    // call.
    void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }
    bool isActive() const { return active_; }
    void setActive(bool active) {
        if (active_ == active) return;
        active_ = active;
        didChange("active");
    }

  private:
    double constant_;
    std::optional<std::string> identifier_;
    bool active_ = true;
};

}  // namespace uikit
