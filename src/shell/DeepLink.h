#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

// A link target: a screen by name, or a tabbed screen (by its restoration identifier) with the tab
// code (Constants::TAB_HOME ...) it is to show.
class DeepLink {
  public:
    struct Simple {
        std::string name;
        bool operator==(const Simple&) const = default;
    };
    struct TabbedController {
        std::string name;
        std::int64_t tab = 0;
        bool operator==(const TabbedController&) const = default;
    };

    // Implicit, so a target converts where a DeepLink is expected.
    DeepLink(Simple target) : value_(std::move(target)) {}
    DeepLink(TabbedController target) : value_(std::move(target)) {}

    static DeepLink simple(std::string name);
    static DeepLink tabbedController(std::string name, std::int64_t tab);

    // The payload of the case the link holds, or nullptr for the other case.
    const Simple* asSimple() const { return std::get_if<Simple>(&value_); }
    const TabbedController* asTabbedController() const { return std::get_if<TabbedController>(&value_); }

    const std::variant<Simple, TabbedController>& value() const { return value_; }
    bool operator==(const DeepLink&) const = default;

  private:
    std::variant<Simple, TabbedController> value_;
};
