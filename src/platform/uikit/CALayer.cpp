/*
 * Holds a layer's drawing properties and its place in the layer tree, reporting changes by name
 * through didChange. Property setters share one compare-and-assign helper, so setting an equal
 * value reports nothing. Tree edits keep the parent's list and the child's weak back pointer in
 * step.
 */
#include "platform/uikit/CALayer.h"

#include <algorithm>

namespace uikit {
namespace {

template <class T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

void CALayer::setFrame(CGRect frame) {
    if (assign(frame_, frame)) didChange("frame");
}
void CALayer::setBackgroundColor(std::optional<UIColor> color) {
    if (assign(backgroundColor_, color)) didChange("backgroundColor");
}
void CALayer::setBorderWidth(double width) {
    if (assign(borderWidth_, width)) didChange("borderWidth");
}
void CALayer::setBorderColor(UIColor color) {
    if (assign(borderColor_, color)) didChange("borderColor");
}
void CALayer::setCornerRadius(double radius) {
    if (assign(cornerRadius_, radius)) didChange("cornerRadius");
}
void CALayer::setMasksToBounds(bool masks) {
    if (assign(masksToBounds_, masks)) didChange("masksToBounds");
}
void CALayer::setShadowColor(UIColor color) {
    if (assign(shadowColor_, color)) didChange("shadowColor");
}
void CALayer::setShadowOpacity(float opacity) {
    if (assign(shadowOpacity_, opacity)) didChange("shadowOpacity");
}
void CALayer::setShadowOffset(CGSize offset) {
    if (assign(shadowOffset_, offset)) didChange("shadowOffset");
}
void CALayer::setShadowRadius(double radius) {
    if (assign(shadowRadius_, radius)) didChange("shadowRadius");
}

void CALayer::addSublayer(std::shared_ptr<CALayer> layer) {
    insertSublayer(std::move(layer), sublayers_.size());
}

void CALayer::insertSublayer(std::shared_ptr<CALayer> layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this very list. Re-adding one of three
    // sublayers asks for index 3, but only two remain, so it goes in at 2.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    // shared_from_this needs this layer to be owned by a shared_ptr already, as make() ensures.
    layer->superlayer_ = std::static_pointer_cast<CALayer>(shared_from_this());
    didChange("sublayers");
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& list = parent->sublayers_;
    // The list may hold the last strong reference to this layer, so after the erase only the
    // parent is used.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }),
               list.end());
    parent->didChange("sublayers");
}

}  // namespace uikit
