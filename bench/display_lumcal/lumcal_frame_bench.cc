// A 300-frame composer script of four layers (SDR on the DMA pipe, HDR10 and
// HLG on VIG pipes, a game layer) through StageLayers, UpdateStatus and
// RetrieveConfig of the colour adapter over the real HDR library. The HDR10
// layer's histogram changes every 60 frames; the other frames are unchanged.
// Counters: "frame_us" per frame, "cache_hit_rate" (retrievals answered
// without a tone-mapping call), "ratio_to_uncached" (the same script with
// a cache that never answers, measured in alternation in the same run) and
// "tone_maps_on_unchanged_frames" (0 expected).
#include <android/log_capture.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "hdr/hdr_algorithm.h"
#include "lumcal/lumcal_algorithm_adapter.h"
#include "vek_bench/drives.h"

// Plays the same script twice per iteration, first with the adapter's cache as it comes and then
// with one that returns no results, each time on a new adapter. The library handed to the adapter
// passes calls on and counts the tone-mapping ones in a global. Frame compares that global before
// and after a step to tell which retrievals needed a tone-mapping call. Frame time comes from both
// runs, while hit rate and calls on unchanged frames come from the cached run alone.
VEK_BENCH_DRIVES(
    "a 300-frame composer script of four layers through the colour adapter's StageLayers, "
    "UpdateStatus and RetrieveConfig over the HDR library",
    "the same script with a cache that never answers");

namespace {

using namespace lumcal;
using Clock = std::chrono::steady_clock;
constexpr int kFrames = 300;

// Global because the adapter makes the library through a static factory that takes no argument. It
// is never reset and both runs add to it, so only differences between two readings mean anything.
int g_tone_maps = 0;

// The real library with its tone-mapping calls counted.
class CountingHdrLib : public HdrLibInterface {
 public:
  static HdrLibInterface* Create() { return new CountingHdrLib(); }
  int Init() override { return real_->Init(); }
  // The object deletes itself here, and the private destructor leaves outside code no other way to
  // destroy it. The wrapped library has to be released first, while real_ can still be read.
  int Release() override {
    real_->Release();
    delete this;
    return 0;
  }
  int SetProperty(const HdrPropertyPayload& p) override { return real_->SetProperty(p); }
  int GetProperty(HdrPropertyPayload& p) override { return real_->GetProperty(p); }
  int Call(HdrCall call, const HdrPropertyPayload& in, HdrPropertyPayload& out) override {
    // Metadata checks are forwarded but not counted; any other call counts as a tone mapping.
    if (call != HdrCall_CheckMetadata) {
      ++g_tone_maps;
    }
    return real_->Call(call, in, out);
  }

 private:
  ~CountingHdrLib() override = default;
  HdrLibInterface* real_ = GetHdrLibInterface();
};

// A cache that keeps layers but never answers with results.
class BypassCache : public CachedDataManager {
 public:
  static CachedDataManager* Create() { return new BypassCache(); }
  // This is the only override, so storing and the rest of the cache's work still cost what they do
  // in the cached run.
  std::shared_ptr<CachedLutData> GetLut(uint32_t) override { return nullptr; }
};

// T appears only in the return type, so callers must name it. The record belongs to the payload,
// and the pointer is good only as long as the payload lives.
template <typename T>
T* Fill(tdmx::GenericPayload& payload) {
  T* record = nullptr;
  payload.CreatePayload(record);
  return record;
}

template <typename T>
T* AddBlock(LumcalDataBlockList& blocks, uint32_t id) {
  T* record = nullptr;
  LumcalDataBlock& block = blocks.emplace_back();
  block.id = id;
  block.payload.CreatePayload(record);
  return record;
}

// Size, range and luminance metadata are the same for all layers; they differ in id, primaries,
// transfer, pipe and type.
std::shared_ptr<LumcalLayerDetails> Layer(uint32_t id, uint32_t primaries, uint32_t transfer,
                                          LumcalPipeType pipe, uint32_t type = 0) {
  auto layer = std::make_shared<LumcalLayerDetails>();
  layer->layer_id = id;
  layer->frame_width = 1080;
  layer->frame_height = 2400;
  layer->pipe_type = pipe;
  layer->layer_type = type;
  auto* meta = AddBlock<ColorMetaData>(layer->blocks, kLumcalDataColorMetaData);
  meta->colorPrimaries = primaries;
  meta->transfer = transfer;
  meta->range = 1;
  meta->mastering.present = 1;
  meta->mastering.max_luminance = 1000;
  meta->content_light.present = 1;
  meta->content_light.max_cll = 1000;
  return layer;
}

struct Script {
  std::unique_ptr<LumcalAlgorithmAdapter> adapter;
  std::shared_ptr<LumcalLayerDetails> layers[4];
  int retrievals = 0;
  int hits = 0;
  int unchanged_tone_maps = 0;

  // A null factory gives the cached run, BypassCache::Create the other. Pipe capabilities and
  // output colour space are set here once, before the first Frame stages any layer.
  explicit Script(LumcalAlgorithmAdapter::CacheFactory cache) {
    adapter = std::make_unique<LumcalAlgorithmAdapter>(&CountingHdrLib::Create, cache);
    adapter->Init();
    tdmx::GenericPayload hw;
    LumcalPipeCaps* pipes = nullptr;
    hw.CreatePayload(pipes, 2);
    pipes[0].pipe_type = kLumcalPipeDma;
    // The reference to a new entry is finished with before the next emplace_back, which could move
    // the entries.
    for (uint32_t f : {2u, 4u}) {
      LumcalFeatureEntry& e = pipes[0].features.emplace_back();
      e.id = f;
      *AddBlock<LumcalLutCapability>(e.blocks, kLumcalDataHwLutCap) = {12, 1, 256};
    }
    LumcalFeatureEntry& csc = pipes[0].features.emplace_back();
    csc.id = 3;
    *AddBlock<LumcalMatrixCapability>(csc.blocks, kLumcalDataHwMatrixCap) = {10, 3, 3};
    pipes[1].pipe_type = kLumcalPipeVig;
    LumcalFeatureEntry& lut = pipes[1].features.emplace_back();
    lut.id = 5;
    *AddBlock<LumcalLutCapability>(lut.blocks, kLumcalDataHwLutCap) = {10, 3, 17};
    adapter->SetParameter(kLumcalPropHwCapabilities, hw);
    tdmx::GenericPayload blend;
    auto* blocks = Fill<LumcalDataBlockList>(blend);
    *AddBlock<LumcalColorSpaceInfo>(*blocks, kLumcalDataOutputColorSpace) = {12, 4};
    adapter->SetParameter(kLumcalPropBlendInfo, blend);
    layers[0] = Layer(1, 1, 4, kLumcalPipeDma);
    layers[1] = Layer(2, 9, 16, kLumcalPipeVig);
    layers[2] = Layer(3, 9, 18, kLumcalPipeVig);
    layers[3] = Layer(4, 1, 4, kLumcalPipeVig, 3);
    // Frame writes the bins by index without resizing, so the histogram must get its full length
    // here.
    layers[1]->histogram.assign(kHistogramBins, 0);
  }
  ~Script() { adapter->Deinit(); }

  void Frame(int frame) {
    // True for frames 0, 60, 120, 180 and 240, so 5 of the 300 frames bring a new histogram.
    bool changed = frame % 60 == 0;
    layers[1]->histogram_changed = changed;
    if (changed) {
      for (int i = 0; i < kHistogramBins; ++i) {
        // The frame number shifts the pattern, so the contents really change: bin 1 holds 7 in
        // frame 0 and 67 in frame 60.
        layers[1]->histogram[static_cast<size_t>(i)] = static_cast<uint32_t>((i * 7 + frame) % 97);
      }
    }
    // Read before staging, so that tone mappings made while staging or updating count against an
    // unchanged frame too, not only those made in a retrieval.
    int before = g_tone_maps;
    tdmx::GenericPayload stage;
    // The same four layer objects are staged each frame; apart from the histogram and its flag
    // nothing in them changes here.
    Fill<LumcalLayerStack>(stage)->assign(std::begin(layers), std::end(layers));
    adapter->SetParameter(kLumcalPropStageLayers, stage);
    tdmx::GenericPayload status;
    Fill<LumcalUpdateStatus>(status);
    adapter->GetParameter(kLumcalPropUpdateStatus, &status);
    for (const auto& layer : layers) {
      tdmx::GenericPayload input;
      tdmx::GenericPayload output;
      *Fill<uint32_t>(input) = layer->layer_id;
      Fill<LumcalColorConfiguration>(output);
      int calls = g_tone_maps;
      int rc = adapter->ProcessOps(kLumcalOpRetrieveConfig, input, &output);
      if (rc == 0) {
        ++retrievals;
        // A hit is a successful retrieval during which the counter stood still. A layer that needs
        // no tone mapping at all therefore counts as a hit, and a failed retrieval counts in
        // neither figure.
        hits += g_tone_maps == calls ? 1 : 0;
      }
    }
    if (!changed && frame > 0) {
      unchanged_tone_maps += g_tone_maps - before;
    }
  }
};

void BM_LumcalFrameScript(benchmark::State& state) {
  vek::android_log::ScopedCapture quiet;
  double cached_s = 0.0;
  double bypass_s = 0.0;
  double hit_rate = 0.0;
  int unchanged = 0;
  for (auto _ : state) {
    {
      Script script(nullptr);
      auto start = Clock::now();
      for (int frame = 0; frame < kFrames; ++frame) {
        script.Frame(frame);
      }
      // The clock is read before the script goes out of scope, and was started after its
      // construction, so the adapter's set-up and Deinit stay out of the frame time.
      cached_s += std::chrono::duration<double>(Clock::now() - start).count();
      // Overwritten each iteration, so the last one is reported, whereas the count on the next
      // line adds up over the iterations.
      hit_rate = script.retrievals > 0 ? double(script.hits) / script.retrievals : 0.0;
      unchanged += script.unchanged_tone_maps;
    }
    {
      Script script(&BypassCache::Create);
      auto start = Clock::now();
      for (int frame = 0; frame < kFrames; ++frame) {
        script.Frame(frame);
      }
      bypass_s += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  // With the two fixed iterations this is 2 * 300 = 600 frames, so 0.06 s in all would be reported
  // as 100 us per frame.
  const double frames = double(state.iterations()) * kFrames;
  state.counters["frame_us"] = cached_s / frames * 1e6;
  state.counters["uncached_frame_us"] = bypass_s / frames * 1e6;
  state.counters["ratio_to_uncached"] = bypass_s > 0 ? cached_s / bypass_s : 0.0;
  state.counters["cache_hit_rate"] = hit_rate;
  state.counters["tone_maps_on_unchanged_frames"] = unchanged;
}
BENCHMARK(BM_LumcalFrameScript)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
