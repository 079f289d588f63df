// The kept survey answers: an archive read back from the user defaults, as the home screen's
// re-send and a new survey run read it.
#include <cstdlib>

#include "FuzzEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "survey/SurveyResults.h"
#include "survey/SurveyServiceImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzEnvironment::shared();
    const auto bytes = fuzz::bytes(data, size);
    if (auto record = SurveyResults::unarchived(bytes)) {
        // What was read is archived again unchanged.
        auto again = SurveyResults::unarchived(record->archivedData());
        if (!again || !(*again == *record)) std::abort();
    }
    foundation::UserDefaults::standard()->set(SurveyServiceImpl::kSurveyResultsKey, bytes);
    auto kept = SurveyServiceImpl::sharedInstance()->keptSurveyResults("5551230001");
    if (kept && kept->username() != "5551230001") std::abort();
    foundation::UserDefaults::standard()->removeObject(SurveyServiceImpl::kSurveyResultsKey);
    return 0;
}
