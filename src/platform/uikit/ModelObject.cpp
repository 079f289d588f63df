#include "platform/uikit/ModelObject.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace uikit {
namespace {

struct Registry {
    std::vector<std::pair<ModelObject::ObserverToken, ModelObject::ChangeObserver>> observers;
    ModelObject::ObserverToken next = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

ModelObject::ObserverToken ModelObject::addChangeObserver(ChangeObserver observer) {
    auto& r = registry();
    const auto token = r.next++;
    r.observers.emplace_back(token, std::move(observer));
    return token;
}

void ModelObject::removeChangeObserver(ObserverToken token) {
    auto& observers = registry().observers;
    observers.erase(
        std::remove_if(observers.begin(), observers.end(), [&](const auto& e) { return e.first == token; }),
        observers.end());
}

void ModelObject::didChange(std::string_view property) const {
    const auto& observers = registry().observers;
    if (observers.empty()) return;
    // An object still being built (not yet owned) is unknown to every observer.
    if (weak_from_this().expired()) return;
    // A copy: an observer may add or remove observers while it is told.
    const auto snapshot = observers;
    for (const auto& [token, observer] : snapshot) observer(*this, property);
}

}  // namespace uikit
