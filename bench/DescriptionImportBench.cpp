// Times the import of a budget question's description (HTML from the backend) into the attributed
// text the screen shows, for a description of 1 MB: formatted lines, lists and paragraphs, each
// adding runs to the text. The goal is well under a second; work that grew with the square of the
// length took minutes here. A second line times a document's own style sheet of many rules over
// many elements.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/uikit/HTMLTextImport.h"
#include "snapshot/BudgetCheckupViewController.h"

namespace {

constexpr std::size_t kDescriptionBytes = 1 << 20;

std::string description() {
    const std::string block =
        "<p>Add up <b>rent</b> or <strong>mortgage</strong>, <i>insurance</i> and <u>utilities</u> each "
        "month.<br>Leave out savings.</p><ul><li>Water</li><li>Power</li></ul><ol><li>Phone</li></ol>";
    std::string text;
    text.reserve(kDescriptionBytes + block.size());
    while (text.size() < kDescriptionBytes) text += block;
    return text;
}

void BM_DescriptionImport1MB(benchmark::State& state) {
    const std::string fragment = description();
    std::size_t runs = 0;
    for (auto _ : state) {
        auto text = BudgetCheckupViewController::htmlAttributed(fragment, 9.0);
        runs = text.runs().size();
        benchmark::DoNotOptimize(text);
    }
    if (runs == 0) state.SkipWithError("nothing imported");
    state.counters["runs"] = static_cast<double>(runs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fragment.size()));
}

BENCHMARK(BM_DescriptionImport1MB)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A document whose own style sheet holds 2,000 rules for the element that it uses 2,000 times
// (about 80 KB): the cascade must not apply every rule to every element.
std::string styledDocument(int rules, int elements) {
    std::string text = "<html><body><style>";
    for (int i = 0; i < rules; ++i) {
        text += "p { font-size: " + std::to_string(10 + i % 7) + "px; color: #" + std::to_string(100 + i % 900) + " }\n";
    }
    text += "</style>";
    for (int i = 0; i < elements; ++i) text += "<p>x</p>";
    return text + "</body></html>";
}

void BM_DescriptionStyleSheet2000Rules2000Elements(benchmark::State& state) {
    const std::string document = styledDocument(2000, 2000);
    std::size_t runs = 0;
    for (auto _ : state) {
        auto text = uikit::HTMLTextImport::attributedString(document);
        runs = text.runs().size();
        benchmark::DoNotOptimize(text);
    }
    if (runs == 0) state.SkipWithError("nothing imported");
    state.counters["runs"] = static_cast<double>(runs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

BENCHMARK(BM_DescriptionStyleSheet2000Rules2000Elements)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
