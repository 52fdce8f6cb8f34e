// TRange::isInRangeNumeric over ranges of 1, 5 and 50 items.
//
// Input: item i (0-based) is the closed interval 10i .. 10i+5; the probes are
// the integers 0 .. 10n-1 taken in a scrambled order, so hits and misses mix
// and a miss walks every item. Expected: x is in range exactly when
// x mod 10 <= 5. Every call is checked against that rule; a wrong answer
// fails the benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zpdb/core/range.hpp"

namespace {

constexpr int kItemStep = 10;   // distance between the lower bounds of two items
constexpr int kItemWidth = 5;   // each item spans lower .. lower + 5

void BM_RangeIsInRangeNumeric(benchmark::State& state) {
  const int itemCount = static_cast<int>(state.range(0));
  zpdb::TRange range;
  for (int i = 0; i < itemCount; ++i)
    range.addItem(zpdb::kSetClosed, double(i * kItemStep), double(i * kItemStep + kItemWidth), 0.0);

  const int probeCount = itemCount * kItemStep;
  std::vector<double> probes;
  std::vector<bool> expected;
  std::uint32_t seed = 7;
  for (int i = 0; i < probeCount; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int x = static_cast<int>(seed % static_cast<std::uint32_t>(probeCount));
    probes.push_back(double(x));
    expected.push_back(x % kItemStep <= kItemWidth);
  }

  std::size_t next = 0;
  std::int64_t wrong = 0;
  for (auto _ : state) {
    const bool hit = range.isInRangeNumeric(probes[next]);
    benchmark::DoNotOptimize(hit);
    wrong += hit != expected[next];
    if (++next == probes.size()) next = 0;
  }
  if (wrong != 0) state.SkipWithError("isInRangeNumeric gave a wrong answer");
  state.counters["items"] = itemCount;
}

BENCHMARK(BM_RangeIsInRangeNumeric)->Arg(1)->Arg(5)->Arg(50);

}  // namespace
