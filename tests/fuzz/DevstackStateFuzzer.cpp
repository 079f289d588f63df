// The local stack's state file as found at start: refused, or taken and then used by every
// operation of the stack (which must not meet a value of a shape it does not expect).
#include <stdexcept>

#include "FuzzEnvironment.h"
#include "JsonText.h"
#include "StackState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    const auto path = environment.file("state.json", data, size);
    std::optional<devstack::StackState> state;
    try {
        state.emplace(path, devstack::StackState::SurveyIds{{"q1", "q2"}});
    } catch (const std::runtime_error&) {
        return 0;
    }
    const auto snapshot = state->snapshot();
    // The people on file and the first roster entry and legacy account, as the routes reach them.
    std::vector<std::string> people = {"5550100001"};
    for (const auto& [name, record] : snapshot["users"].items()) people.push_back(name);
    const nlohmann::json employee = snapshot["roster"].empty() ? nlohmann::json::object() : snapshot["roster"][0];
    const nlohmann::json attributes = {{"given_name", devstack::textOf(employee, "firstName")},
                                       {"family_name", devstack::textOf(employee, "lastName")},
                                       {"custom:ssn", devstack::textOf(employee, "ssn")},
                                       {"birthdate", devstack::textOf(employee, "birthdate")},
                                       {"phone_number", "+15550100001"}};
    state->terms();
    if (!snapshot["legacy"].empty()) {
        if (auto account = state->legacyAccount(devstack::textOf(snapshot["legacy"][0], "oldUsername")))
            state->adoptLegacyAccount(*account);
    }
    for (const auto& person : people) {
        state->findEmployee(devstack::textOf(employee, "firstName"), devstack::textOf(employee, "lastName"),
                            devstack::textOf(employee, "ssn"), devstack::textOf(employee, "birthdate"));
        state->admitSignUp(person, attributes);
        state->confirmSignUp(person);
        state->tokenClaims(person, attributes);
        state->startCheckin(person);
        state->mobileState(person);
        state->submitSurvey(person, nlohmann::json::array({{{"id", "q1"}, {"entered_value", "Yes"}}}));
        state->budget(person);
        state->submitBudget(person, {{"questions", nlohmann::json::array()}});
        state->addDevicePushId(person, "push-id");
    }
    state->reset();
    return 0;
}
