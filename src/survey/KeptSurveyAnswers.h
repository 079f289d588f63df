#pragma once

#include <memory>
#include <string>
#include <vector>

#include "survey/SurveyResults.h"

// Survey answers that have not reached the backend, kept in the user defaults under "surveyresults"
// until it has them: one record per person who answered, each sent only with that person's token.
// Answers of a run still in progress wait here too, so that they outlast the program.
//
// The record of a single person is stored as the one archived SurveyResults the key has always held;
// records of more than one person are stored as one archive of class kListClassName whose "records"
// member lists each record's seven fields. Both forms read back; anything else under the key is no
// kept answer and is dropped.
class KeptSurveyAnswers {
  public:
    KeptSurveyAnswers() = delete;

    static constexpr const char* kKey = "surveyresults";
    static constexpr const char* kListClassName = "Quillmoret.SurveyResultsList";
    static constexpr const char* kRecordsKey = "records";

    // The answers waiting for `username`; null when none wait.
    static std::shared_ptr<SurveyResults> of(const std::string& username);
    // Keeps the answers of a run that did not reach the backend. A record already waiting for the
    // same person takes them in: a question answered in both holds the later run's answer, every other
    // answer of either run stays.
    static void keep(const SurveyResults& run);
    // One answer of a run in progress, kept as it is given, so that a person who leaves part-way
    // (the window closed, the program ended) finds it again at the next start: `answer` replaces
    // `username`'s kept answer to question `n`, and "" takes it back.
    static void answered(const std::string& username, int n, const std::string& answer);
    // The backend has `sent`: the questions it answered no longer wait for its person (the backend
    // now holds a later answer to each). A record left without an answer is dropped.
    static void delivered(const SurveyResults& sent);

    // Every waiting record, oldest person first.
    static std::vector<SurveyResults> all();

  private:
    static void store(const std::vector<SurveyResults>& records);
};
