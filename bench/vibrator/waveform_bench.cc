// The vibrator service's waveform content on the paths the driver runs:
// converting a PWLE description of 1787 tokens (the most it may hold) into
// OWT words, against one strtok/strtod pass over the same text; and loading
// the installed haptic waveform table (parse and render), against as many
// sinf calls as its renderings make. Both sides copy the text first. Debug
// messages are below the log's lowest priority, as on a device. Prints the
// time of each and their ratio.
#include <android/log.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "cirrus_owt/cirrus_owt.h"
#include "cs40l26_vibrator/hwt.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

VEK_BENCH_DRIVES(
    "a 1787-token PWLE description converted into OWT words, and the installed haptic waveform "
    "table loaded",
    "one strtok/strtod pass over the same text, and as many sinf calls as its renderings make");

namespace {

std::string PwleText() {
  std::string text = "S:0,WF:6,RP:0,WT:0,M:3,K:0,EM:-1,ET:0,EC:0";
  int tokens = 9;
  for (int i = 0; tokens + 9 <= cirrus_owt::kMaxPwleTokens; ++i, tokens += 9) {
    const std::string n = std::to_string(i);
    text += ",T" + n + ":" + std::to_string(1 + i % 7) + ",L" + n + ":0.5,F" + n + ":" +
            std::to_string(100 + i) + ",C" + n + ":1,B" + n + ":0,AR" + n + ":0,PO" + n + ":0,R" +
            n + ":0,V" + n + ":0";
  }
  for (; tokens < cirrus_owt::kMaxPwleTokens; ++tokens) text += ",F:150";
  return text;
}

const std::string& Pwle() {
  static const std::string text = PwleText();
  return text;
}

void BM_OwtConversion(benchmark::State& state) {
  std::vector<char> text(Pwle().size() + 1);
  std::vector<uint8_t> buffer(cirrus_owt::kOwtBufferSize);
  for (auto _ : state) {
    std::memcpy(text.data(), Pwle().c_str(), text.size());
    std::memset(buffer.data(), 0, buffer.size());
    const int bytes = cirrus_owt::get_owt_data(text.data(), buffer.data());
    if (bytes <= 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_OwtConversion);

void BM_StrtokStrtodPass(benchmark::State& state) {
  std::vector<char> text(Pwle().size() + 1);
  for (auto _ : state) {
    std::memcpy(text.data(), Pwle().c_str(), text.size());
    double sum = 0;
    char* save = nullptr;
    for (char* token = strtok_r(text.data(), ",\n", &save); token != nullptr;
         token = strtok_r(nullptr, ",\n", &save)) {
      const char* value = std::strchr(token, ':');
      if (value != nullptr) sum += std::strtod(value + 1, nullptr);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_StrtokStrtodPass);

std::string g_table;
size_t g_sines = 0;

void BM_LoadTable(benchmark::State& state) {
  for (auto _ : state) {
    auto effects = cs40l26_vibrator::hwt::ParseHwt(g_table, 170.0f);
    if (!effects.ok()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(effects);
  }
}
BENCHMARK(BM_LoadTable)->Unit(benchmark::kMillisecond);

void BM_AsManySines(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = g_table;
    benchmark::DoNotOptimize(copy.data());
    float x = 0, sum = 0;
    for (size_t i = 0; i < g_sines; ++i) {
      sum += sinf(x);
      x += 0.013f;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_AsManySines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  __android_log_set_minimum_priority(ANDROID_LOG_INFO);
  std::ifstream in(HWT_TABLE_PATH, std::ios::binary);
  g_table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const auto effects = cs40l26_vibrator::hwt::ParseHwt(g_table, 170.0f);
  if (!effects.ok()) {
    std::fprintf(stderr, "cannot load %s: %s\n", HWT_TABLE_PATH,
                 effects.error().ToString().c_str());
    return 1;
  }
  // One sine per main sample and three per harmonic one.
  for (const auto& effect : effects.value()) {
    if (const auto* pwle = effect ? std::get_if<pcm_gen::PwleType>(&*effect) : nullptr) {
      g_sines += pwle->harmonic_samples.size() * 4;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  auto ratio = [&](const char* a, const char* b, const char* what) {
    if (ns.count(a) != 0 && ns.count(b) != 0 && ns.at(b) > 0) {
      std::printf("%s: %.0f ns against %.0f ns, ratio %.2f\n", what, ns.at(a), ns.at(b),
                  ns.at(a) / ns.at(b));
    }
  };
  ratio("BM_OwtConversion", "BM_StrtokStrtodPass",
        "get_owt_data on 1787 tokens / one strtok-strtod pass");
  ratio("BM_LoadTable", "BM_AsManySines", "loading the table / as many sinf calls");
  std::printf("(%zu sines)\n", g_sines);
  return 0;
}
