/*
 * Stores a button's title, colour and image per control state, all three through the same two
 * helpers. Setters go through store, which tells whether anything changed, so didChange runs only
 * for a real change; getters go through lookup, which falls back to the normal state.
 */
#include "platform/uikit/UIButton.h"

namespace uikit {
namespace {

// A missing value erases the state's entry, so the state shows the normal value again. Erasing
// what was not there, or storing an equal value, returns false.
template <class T>
bool store(std::map<unsigned, T>& values, unsigned state, const std::optional<T>& value) {
    const auto it = values.find(state);
    if (!value) {
        if (it == values.end()) return false;
        values.erase(it);
        return true;
    }
    if (it != values.end() && it->second == *value) return false;
    values.insert_or_assign(state, *value);
    return true;
}

}  // namespace

template <class T>
std::optional<T> UIButton::lookup(const std::map<unsigned, T>& values, unsigned state) {
    // The whole bit set must match: for disabled and selected (2 | 4 = 6), a value set for
    // selected alone is not found and the normal one is used.
    if (auto it = values.find(state); it != values.end()) return it->second;
    if (auto it = values.find(normal); it != values.end()) return it->second;
    return std::nullopt;
}

void UIButton::setTitle(std::optional<std::string> title, unsigned state) {
    if (store(titles_, state, title)) didChange("title");
}

std::optional<std::string> UIButton::title(unsigned state) const {
    return lookup(titles_, state);
}

void UIButton::setTitleColor(std::optional<UIColor> color, unsigned state) {
    if (store(titleColors_, state, color)) didChange("titleColor");
}

std::optional<UIColor> UIButton::titleColor(unsigned state) const {
    return lookup(titleColors_, state);
}

void UIButton::setImage(std::optional<std::string> imageName, unsigned state) {
    if (store(images_, state, imageName)) didChange("image");
}

std::optional<std::string> UIButton::image(unsigned state) const {
    return lookup(images_, state);
}

}  // namespace uikit
