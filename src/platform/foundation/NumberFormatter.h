#pragma once

#include <cstdint>
#include <string>

namespace foundation {

// Formats whole numbers as a locale writes them. A new formatter uses the machine's locale (the
// process's default); a text that leaves the device in a fixed form sets its locale explicitly,
// for instance "en_US" for "150,000" whatever the machine's language.
class NumberFormatter {
  public:
    enum class Style {
        none,     // digits only: 150000
        decimal,  // with the locale's grouping: 150,000 (en_US), 150.000 (de_DE)
    };

    NumberFormatter();

    Style numberStyle() const { return style_; }
    void setNumberStyle(Style style) { style_ = style; }
    // An ICU/BCP 47 locale identifier ("en_US", "de-DE"); "" is the machine's locale.
    const std::string& localeIdentifier() const { return locale_; }
    void setLocaleIdentifier(std::string identifier) { locale_ = std::move(identifier); }

    std::string string(std::int64_t number) const;

  private:
    Style style_ = Style::none;
    std::string locale_;
};

}  // namespace foundation
