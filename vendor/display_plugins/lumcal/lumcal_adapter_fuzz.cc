// The colour adapter driven by a program of composer calls read from the
// input: capabilities, display, blend and target state, feature controls,
// layer stacks with any metadata (dynamic-metadata lengths included), drops,
// update analysis and retrieval, and calls of any id with a payload of the
// wrong type or none. Every call must answer 0, -12, -22 or -95.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lumcal/lumcal_algorithm_adapter.h"

namespace lumcal {
namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  // Past the end it yields 0 instead of failing, so a program cut short at any byte still runs to
  // a defined finish.
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      // Lowest byte first: 01 02 00 00 reads as 513. Widening before the shift keeps a high byte
      // moved by 24 bits out of signed arithmetic.
      v |= uint32_t{Byte()} << (8 * i);
    }
    return v;
  }
  float Float() {
    uint32_t bits = Word();
    float f;
    // Takes over any bit pattern, so infinities and NaN can come out as well.
    memcpy(&f, &bits, sizeof(f));
    return f;
  }
  std::string Text(size_t max) {
    // The extra 1 makes max itself reachable and keeps the divisor above zero: with max 16, a byte
    // of 20 gives 3 characters.
    size_t n = Byte() % (max + 1);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      s.push_back(static_cast<char>(Byte()));
    }
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Creates a single T and returns a pointer into the payload, which must outlive the use of that
// pointer.
template <typename T>
T* Fill(tdmx::GenericPayload& payload) {
  T* record = nullptr;
  payload.CreatePayload(record);
  return record;
}

// The id and the type are chosen independently, so a caller can build a block whose record is not
// the one its id implies.
template <typename T>
T* AddBlock(LumcalDataBlockList& blocks, uint32_t id) {
  T* record = nullptr;
  LumcalDataBlock& block = blocks.emplace_back();
  block.id = id;
  block.payload.CreatePayload(record);
  return record;
}

void Check(int rc) {
  // Aborting turns an unexpected return code into a crash, which the fuzzer records together with
  // its input.
  if (rc != 0 && rc != -12 && rc != -22 && rc != -95) {
    abort();
  }
}

// Colour codes: mostly ones the tables know, sometimes any.
uint32_t Primaries(Reader& in) {
  static constexpr uint32_t kKnown[] = {1, 9, 12, 5, 6, 11, 2};
  uint8_t b = in.Byte();
  // 224 is 7 times 32, so each table entry is equally likely: byte 8 picks index 1, code 9. The
  // other 32 byte values read a free word.
  return b < 224 ? kKnown[b % 7] : in.Word();
}
uint32_t Transfer(Reader& in) {
  static constexpr uint32_t kKnown[] = {4, 16, 18, 1, 8, 6, 7};
  uint8_t b = in.Byte();
  return b < 224 ? kKnown[b % 7] : in.Word();
}

// Adds up to three blocks with ids 0 to 19, a range that includes ids no block uses, and picks the
// record type without regard to the id.
void AddBlocks(Reader& in, LumcalDataBlockList& blocks) {
  int n = in.Byte() % 4;
  for (int i = 0; i < n; ++i) {
    uint32_t id = in.Byte() % 20;
    switch (in.Byte() % 3) {
      case 0: {
        // A braced list is evaluated left to right, so the primaries are read from the input
        // before the transfer. Function arguments have no such fixed order, and the same input
        // could then replay differently.
        auto* cs = AddBlock<LumcalColorSpaceInfo>(blocks, id);
        *cs = {Primaries(in), Transfer(in)};
        break;
      }
      case 1: {
        auto* cap = AddBlock<LumcalLutCapability>(blocks, id);
        *cap = {in.Word(), in.Byte() % 5u, in.Byte() % 300u};
        break;
      }
      default:
        *AddBlock<uint32_t>(blocks, id) = in.Word();
        break;
    }
  }
}

// Builds one layer, with a single flags byte deciding which parts are present or extreme. It can
// yield layers that staging must refuse as well as ordinary ones.
std::shared_ptr<LumcalLayerDetails> Layer(Reader& in) {
  auto layer = std::make_shared<LumcalLayerDetails>();
  // Only eight ids, so that later steps often restage, drop or retrieve a layer that is already
  // cached.
  layer->layer_id = in.Byte() % 8;
  layer->frame_width = in.Byte();
  layer->frame_height = in.Byte();
  layer->layer_type = in.Byte() % 4;
  // Value 3 has no name in LumcalPipeType, so an unknown pipe type is tried too.
  layer->pipe_type = static_cast<LumcalPipeType>(in.Byte() % 4);
  uint8_t flags = in.Byte();
  layer->histogram_changed = (flags & 1) != 0;
  layer->content_metadata_changed = (flags & 2) != 0;
  layer->layer_brightness_changed = (flags & 4) != 0;
  layer->layer_brightness = (flags & 8) != 0 ? in.Float() : 1.0f;
  layer->sequence = in.Byte();
  if ((flags & 16) != 0) {
    layer->histogram.resize(in.Byte() % 65);
    for (uint32_t& bin : layer->histogram) {
      bin = in.Byte();
    }
  }
  // This bit works the other way round: when set, the layer has no metadata block, and StageLayers
  // answers with an error.
  if ((flags & 32) == 0) {
    auto* meta = AddBlock<ColorMetaData>(layer->blocks, kLumcalDataColorMetaData);
    meta->colorPrimaries = Primaries(in);
    meta->transfer = Transfer(in);
    meta->range = in.Byte() % 3;
    meta->mastering.present = in.Byte() & 1;
    meta->mastering.max_luminance = in.Word() % 10001;
    meta->content_light.present = in.Byte() & 1;
    meta->content_light.max_cll = in.Word() % 10001;
    meta->dynamicMetaDataValid = (flags & 64) != 0 ? 1 : 0;
    // With bit 128 the length can be any 32-bit value, which reaches the cut at 1024 bytes in
    // staging; otherwise it is at most 255. The payload bytes below are limited to 31 either way,
    // so length and content need not agree.
    meta->dynamicMetaDataLen = (flags & 128) != 0 ? in.Word() : in.Byte();
    size_t n = in.Byte() % 32;
    for (size_t i = 0; i < n; ++i) {
      meta->dynamicMetaDataPayload[i] = in.Byte();
    }
  }
  return layer;
}

}  // namespace
}  // namespace lumcal

using namespace lumcal;

// libFuzzer calls this once per input. Each call builds its own adapter, so cached layers and
// settings do not carry over from one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  auto adapter = std::make_unique<LumcalAlgorithmAdapter>();
  if (adapter->Init() != 0) {
    return 0;
  }
  // The cap keeps a long input from running an unbounded number of composer calls.
  for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
    // Fresh for each step, so a branch that creates nothing passes a payload with no record in it.
    tdmx::GenericPayload payload;
    switch (in.Byte() % 10) {
      case 0: {
        uint32_t count = 1 + in.Byte() % 2;
        LumcalPipeCaps* pipes = nullptr;
        payload.CreatePayload(pipes, count);
        for (uint32_t p = 0; p < count; ++p) {
          pipes[p].pipe_type = static_cast<LumcalPipeType>(in.Byte() % 4);
          int features = in.Byte() % 9;
          for (int f = 0; f < features; ++f) {
            LumcalFeatureEntry& entry = pipes[p].features.emplace_back();
            entry.id = in.Byte() % 10;
            if ((in.Byte() & 3) != 0) {
              // Picks the capability block that goes with the feature: 1 gets block 3; 3 and 6
              // upwards get block 2; the rest, such as 5, get block 1.
              uint32_t id = entry.id == 1 ? 3 : (entry.id == 3 || entry.id >= 6 ? 2 : 1);
              auto* cap = AddBlock<LumcalLutCapability>(entry.blocks, id);
              *cap = {in.Byte() % 17u, in.Byte() % 9u, in.Byte() % 300u};
            }
          }
        }
        Check(adapter->SetParameter(kLumcalPropHwCapabilities, payload));
        break;
      }
      case 1: {
        auto* info = Fill<LumcalDisplayInfo>(payload);
        // Gives 0 to 4, one value beyond each end of the display types 1 to 3.
        info->display_type = in.Byte() % 5;
        info->display_id = in.Byte();
        info->panel_name = in.Text(16);
        if ((in.Byte() & 1) != 0) {
          info->ids.push_back(2);
        }
        *AddBlock<LumcalColorSpaceInfo>(info->blocks, kLumcalDataOutputColorSpace) = {Primaries(in),
                                                                                      Transfer(in)};
        *AddBlock<LumcalPanelCaps>(info->blocks, kLumcalDataPanelCaps) = {in.Word(), in.Word()};
        Check(adapter->SetParameter(kLumcalPropDisplayCapabilities, payload));
        break;
      }
      case 2: {
        auto* control = Fill<LumcalFeatureControl>(payload);
        static const char* kNames[] = {"adaptive_tm", "sdr_dimming", "ambient_hdr"};
        uint8_t b = in.Byte();
        // 200 of the 256 byte values choose a listed name; the rest make a free text of up to 16
        // characters, which may be empty.
        control->name = b < 200 ? kNames[b % 3] : in.Text(16);
        control->enable = in.Byte() & 1;
        Check(adapter->SetParameter(kLumcalPropTmFeatureControl, payload));
        break;
      }
      case 3: {
        auto* blocks = Fill<LumcalDataBlockList>(payload);
        // Three times in four a proper output colour space is sent; otherwise the list holds
        // arbitrary blocks or none.
        if ((in.Byte() & 3) != 0) {
          *AddBlock<LumcalColorSpaceInfo>(*blocks, kLumcalDataOutputColorSpace) = {Primaries(in),
                                                                                   Transfer(in)};
        } else {
          AddBlocks(in, *blocks);
        }
        Check(adapter->SetParameter(kLumcalPropBlendInfo, payload));
        break;
      }
      case 4: {
        auto* blocks = Fill<LumcalDataBlockList>(payload);
        *AddBlock<LumcalBacklightState>(*blocks, kLumcalDataBacklightState) = {in.Word(), 0,
                                                                               in.Word(), 0};
        if ((in.Byte() & 3) != 0) {
          *AddBlock<uint32_t>(*blocks, kLumcalDataAlsState) = in.Word();
        }
        Check(adapter->SetParameter(kLumcalPropTargetState, payload));
        break;
      }
      case 5: {
        auto* stack = Fill<LumcalLayerStack>(payload);
        int n = in.Byte() % 5;
        for (int i = 0; i < n; ++i) {
          stack->push_back(Layer(in));
        }
        Check(adapter->SetParameter(kLumcalPropStageLayers, payload));
        break;
      }
      case 6: {
        // A count of 0 leaves the payload empty, which DropLayers must refuse and ResetStack
        // accepts.
        uint32_t count = in.Byte() % 4;
        if (count != 0) {
          uint32_t* ids = nullptr;
          payload.CreatePayload(ids, count);
          for (uint32_t i = 0; i < count; ++i) {
            ids[i] = in.Byte() % 8;
          }
        }
        Check(adapter->SetParameter(
            (in.Byte() & 1) != 0 ? kLumcalPropDropLayers : kLumcalPropResetStack, payload));
        break;
      }
      case 7: {
        // UpdateStatus fills an existing record, so an empty one has to be created before the
        // call.
        Fill<LumcalUpdateStatus>(payload);
        Check(adapter->GetParameter(kLumcalPropUpdateStatus, &payload));
        break;
      }
      case 8: {
        tdmx::GenericPayload output;
        *Fill<uint32_t>(payload) = in.Byte() % 8;
        auto* config = Fill<LumcalColorConfiguration>(output);
        // Locked for only one byte value in 256, so most retrievals run with an unlocked
        // configuration.
        config->locked = in.Byte() == 0xFF;
        Check(adapter->ProcessOps(kLumcalOpRetrieveConfig, payload, &output));
        break;
      }
      default: {
        // Any id, with a payload of one word or none.
        uint32_t id = in.Word();
        if ((in.Byte() & 1) != 0) {
          *Fill<uint32_t>(payload) = in.Word();
        }
        tdmx::GenericPayload output;
        // The same arbitrary id can go to any of the three entry points, so an id valid for one
        // also arrives at the others.
        switch (in.Byte() % 3) {
          case 0:
            Check(adapter->SetParameter(id, payload));
            break;
          case 1:
            Check(adapter->GetParameter(id, &payload));
            break;
          default:
            Check(adapter->ProcessOps(id, payload, &output));
            break;
        }
        break;
      }
    }
  }
  // Tears down with whatever layers and settings the steps left behind, however short the program
  // was.
  adapter->Deinit();
  return 0;
}
