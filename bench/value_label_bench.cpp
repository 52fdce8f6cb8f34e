// TZpVariable::getValueLabel over a variable with 10,000 value labels.
//
// Input: the packed text "1 Label 1<TAB>2 Label 2 ..." up to 10,000, read by
// setValueLabels; the probes are the codes 1 .. 10,000 in a scrambled order
// plus one code in ten that has no label ("x1" ...). Expected: a code n gives
// the n-th entry of the list, a code without label gives null. Every call is
// checked; a wrong answer fails the benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zpdb/core/value_label.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/numbers.hpp"

namespace {

constexpr int kLabelCount = 10000;
constexpr int kMissEvery = 10;  // one probe in ten asks for a code without label

void BM_VariableGetValueLabel(benchmark::State& state) {
  zpdb::TZpVariable variable;
  zpdb::Text packed;
  for (int i = 1; i <= kLabelCount; ++i) packed += zpdb::ToString(i) + u" Label " + zpdb::ToString(i) + u"\t";
  variable.setValueLabels(packed);
  const zpdb::TZpList* list = variable.getValueLabels();
  if (list == nullptr || list->Count() != kLabelCount) {
    state.SkipWithError("the labels were not read");
    return;
  }

  std::vector<zpdb::Text> probes;
  std::vector<const zpdb::TZpValueLabel*> expected;
  std::uint32_t seed = 11;
  for (int i = 0; i < kLabelCount; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int n = 1 + static_cast<int>(seed % kLabelCount);
    if (i % kMissEvery == 0) {
      probes.push_back(u"x" + zpdb::ToString(n));
      expected.push_back(nullptr);
    } else {
      probes.push_back(zpdb::ToString(n));
      expected.push_back(list->at<zpdb::TZpValueLabel>(n - 1));
    }
  }

  std::size_t next = 0;
  std::int64_t wrong = 0;
  for (auto _ : state) {
    const zpdb::TZpValueLabel* entry = variable.getValueLabel(probes[next]);
    benchmark::DoNotOptimize(entry);
    wrong += entry != expected[next];
    if (++next == probes.size()) next = 0;
  }
  if (wrong != 0) state.SkipWithError("getValueLabel gave a wrong answer");
}

BENCHMARK(BM_VariableGetValueLabel);

}  // namespace
