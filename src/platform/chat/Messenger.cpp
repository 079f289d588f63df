#include "platform/chat/Messenger.h"

namespace chat {

std::shared_ptr<Messenger> Messenger::shared() {
    static auto* instance = new std::shared_ptr<Messenger>(std::make_shared<Messenger>());
    return *instance;
}

void Messenger::change(const char* call, const std::function<void(State&)>& apply) {
    std::function<void(const State&)> observer;
    State snapshot;
    {
        // The change, its record and the observer's snapshot are taken together, so that calls()
        // and what observers see follow the order in which changes took effect.
        std::lock_guard lock(mutex_);
        apply(state_);
        calls_.push_back(call);
        observer = observer_;
        snapshot = state_;
    }
    if (observer) observer(snapshot);
}

void Messenger::setApiKey(const std::string& apiKey, const std::string& appId) {
    change("setApiKey", [&](State& state) {
        state.apiKey = apiKey;
        state.appId = appId;
    });
}

void Messenger::registerUser(const std::string& userId) {
    change("registerUser", [&](State& state) {
        if (state.userId != userId) state.attributes = {};
        state.userId = userId;
    });
}

void Messenger::updateUser(const UserAttributes& attributes) {
    change("updateUser", [&](State& state) {
        if (attributes.name) state.attributes.name = attributes.name;
        if (attributes.phone) state.attributes.phone = attributes.phone;
        if (attributes.email) state.attributes.email = attributes.email;
        if (attributes.userId) state.attributes.userId = attributes.userId;
        for (const auto& [key, value] : attributes.customAttributes)
            state.attributes.customAttributes[key] = value;
    });
}

void Messenger::setDeviceToken(const foundation::Data& token) {
    change("setDeviceToken", [&](State& state) { state.deviceToken = token; });
}

void Messenger::presentMessenger() {
    change("presentMessenger", [](State& state) { state.messengerVisible = true; });
}

void Messenger::hideMessenger() {
    change("hideMessenger", [](State& state) { state.messengerVisible = false; });
}

void Messenger::logout() {
    change("logout", [](State& state) {
        state.userId.reset();
        state.attributes = {};
        state.messengerVisible = false;
    });
}

Messenger::State Messenger::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<std::string> Messenger::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void Messenger::setObserver(std::function<void(const State&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace chat
