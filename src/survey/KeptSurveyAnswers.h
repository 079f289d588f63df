#pragma once

#include <memory>
#include <string>
#include <vector>

#include "identity/UserHomeServiceImpl.h"
#include "survey/SurveyResults.h"

// Survey answers that have not reached the backend, kept in the user defaults, one record per person,
// each sent only with that person's token. Two kinds are kept apart, under two keys:
// - under kKey ("surveyresults"), a finished survey whose send failed: the home screen sends it again;
// - under kInProgressKey, the answers of a run in progress, so that they outlast the program. They are
//   never sent on their own: a new run starts from them, a skip drops them, and the sign-out forgets
//   them (identity removes the key).
// A file of an older build kept both kinds under kKey; what is there reads as a finished survey, as
// that build read it.
//
// A question gone past with nothing chosen is an answer here like any other (SurveyResults::answer):
// it is kept, it answers its question while it waits, and the backend's having it settles it.
//
// The records under a key are stored as the one archived SurveyResults that key has always held when
// there is one; records of more than one person as one archive of class kListClassName whose
// "records" member lists each record's seven fields (and the questions gone past with nothing
// chosen, as the record's archive lists them). Both forms read back; anything else under the key is
// no kept answer and is dropped.
class KeptSurveyAnswers {
  public:
    KeptSurveyAnswers() = delete;

    static constexpr const char* kKey = "surveyresults";
    static constexpr const char* kInProgressKey = UserHomeServiceImpl::kSurveyInProgressKey;
    static constexpr const char* kListClassName = "Quillmoret.SurveyResultsList";
    static constexpr const char* kRecordsKey = "records";

    // The finished survey of `username` waiting to be sent; null when none waits.
    static std::shared_ptr<SurveyResults> of(const std::string& username);
    // Keeps a finished run that did not reach the backend. A record already waiting for the same
    // person takes it in: a question answered in both holds the later run's answer, every other
    // answer of either run stays. The run's answers given part-way are now in it and are dropped.
    static void keep(const SurveyResults& run);
    // The backend has `sent`: the questions it answered no longer wait for its person (the backend
    // now holds a later answer to each). A record left without an answer is dropped.
    static void delivered(const SurveyResults& sent);
    // Every finished survey waiting to be sent, oldest person first.
    static std::vector<SurveyResults> all();

    // The answers `username` gave part-way in a run not finished; null when none are kept.
    static std::shared_ptr<SurveyResults> partWay(const std::string& username);
    // One answer of a run in progress, kept as it is given, so that a person who leaves part-way
    // (the window closed, the program ended) finds it again at the next start: `answer` replaces
    // `username`'s kept answer to question `n`; "" is the question gone past with nothing chosen.
    static void answered(const std::string& username, int n, const std::string& answer);
    // The run of `username` has ended without its answers going anywhere (a skip): they are dropped.
    static void dropPartWay(const std::string& username);

  private:
    static std::vector<SurveyResults> records(const char* key);
    static std::shared_ptr<SurveyResults> recordFor(const char* key, const std::string& username);
    static void store(const char* key, const std::vector<SurveyResults>& records);
};
