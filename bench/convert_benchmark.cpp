// SPDX-License-Identifier: BSD-3-Clause
// Speed of the host-sample conversion alone, in frames per second, for
// buffer sizes a host typically uses. Compare with the encoder's own rate
// (about 44100 frames per second of audio times its real-time factor).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "stream/sample_conversion.h"

namespace {

void BM_ConvertFrames(benchmark::State& state) {
  const auto frameCount = static_cast<std::int32_t>(state.range(0));
  std::vector<unsigned char> frames(static_cast<std::size_t>(frameCount) * 4);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<unsigned char>(i * 37u + 11u);
  std::vector<float> left(static_cast<std::size_t>(frameCount));
  std::vector<float> right(static_cast<std::size_t>(frameCount));
  for (auto _ : state) {
    tandrel::stream::ConvertFrames(frames.data(), frameCount, left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frameCount);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frameCount), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ConvertFrames)->Arg(588)->Arg(4096)->Arg(44100);

}  // namespace

BENCHMARK_MAIN();
