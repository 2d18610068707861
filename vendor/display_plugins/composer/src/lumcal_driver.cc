/*
 * Turns textual calls into calls on adapters obtained from an opened library, and prints the
 * outcome to the output stream. Run looks up an adapter by name, packs the arguments into typed
 * payloads and hands them to the adapter's Init, SetParameter, GetParameter or ProcessOps. State
 * keeps the adapters, four fixed test layers and the recording control object between calls. An
 * adapter must be created before other calls can name it. The write call also saves returned
 * blocks to files and renders a test picture through a returned 3D table.
 */
#include "composer/lumcal_driver.h"

#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "composer/dpps_control.h"
#include "lumcal/lumcal_entry_points.h"
#include "lumcal/lumcal_records.h"

namespace composer {
namespace {

using namespace lumcal;

// Creates a T in the payload and returns the pointer that CreatePayload set. Callers use that
// pointer while the payload is still in scope.
template <typename T>
T* Fill(tdmx::GenericPayload& payload) {
  T* record = nullptr;
  payload.CreatePayload(record);
  return record;
}

// Appends a block with the given id and returns its new record. Callers fill the record before
// they append anything else to the same list, so the pointer is not carried across a growth of the
// list.
template <typename T>
T* AddBlock(LumcalDataBlockList& blocks, uint32_t id) {
  T* record = nullptr;
  LumcalDataBlock& block = blocks.emplace_back();
  block.id = id;
  block.payload.CreatePayload(record);
  return record;
}

// Base 0 lets the prefix choose the radix: "0x10" gives 16 and "010" gives 8. On failure value is
// left untouched.
bool ToUnsigned(const std::string& word, uint32_t& value) {
  char* end = nullptr;
  unsigned long long parsed = strtoull(word.c_str(), &end, 0);
  // An empty word needs its own test, because strtoull then stops at the terminator just as it
  // does after a complete number. The minus test is there because strtoull accepts a sign and
  // wraps the result. A trailing character, as in "4x", or a value above UINT32_MAX also fails.
  if (word.empty() || *end != '\0' || word[0] == '-' || parsed > UINT32_MAX) {
    return false;
  }
  value = static_cast<uint32_t>(parsed);
  return true;
}

std::shared_ptr<LumcalLayerDetails> Layer(uint32_t id, uint32_t primaries, uint32_t transfer,
                                          LumcalPipeType pipe, uint32_t type) {
  auto layer = std::make_shared<LumcalLayerDetails>();
  layer->name = "layer" + std::to_string(id);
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

// The test frame: colour ramps across, brightness down, 10-bit codes.
constexpr int kWidth = 256;
constexpr int kHeight = 128;

// Interpolates between the eight table entries around a 10-bit colour. With 4913 entries n is 17,
// so a code of 512 lands at 512 / 1023 * 16 = 8.008: cell 8, fraction 0.008.
void Apply3DLut(const Lumcal3DLutConfig& lut, const uint32_t in[3], double out[3]) {
  // Rounded rather than truncated, since a cube root that comes out a hair below 17 would
  // otherwise become 16.
  const int n = static_cast<int>(std::lround(std::cbrt(static_cast<double>(lut.entry_count))));
  double pos[3];
  int i0[3];
  double f[3];
  for (int c = 0; c < 3; ++c) {
    pos[c] = in[c] / 1023.0 * (n - 1);
    // The cell stops at n - 2 so that its upper neighbour exists. For code 1023 and n = 17 the
    // position is 16, the cell 15 and the fraction 1, which puts the full weight on entry 16.
    i0[c] = std::min(static_cast<int>(pos[c]), n - 2);
    f[c] = pos[c] - i0[c];
  }
  for (int c = 0; c < 3; ++c) {
    double sum = 0.0;
    // The bits of corner choose the upper neighbour: bit 0 for red, bit 1 for green, bit 2 for
    // blue. Corner 5 is thus upper red, lower green, upper blue. The eight weights add up to 1,
    // and the output values are read from columns 3 to 5 of an entry.
    for (int corner = 0; corner < 8; ++corner) {
      int r = i0[0] + (corner & 1), g = i0[1] + ((corner >> 1) & 1), b = i0[2] + (corner >> 2);
      double w = ((corner & 1) ? f[0] : 1 - f[0]) * (((corner >> 1) & 1) ? f[1] : 1 - f[1]) *
                 ((corner >> 2) ? f[2] : 1 - f[2]);
      // Red fastest in the table.
      sum += w * lut.entries[(b * n + g) * n + r][3 + c];
    }
    out[c] = sum;
  }
}

// Expects rgb to hold kWidth * kHeight * 3 bytes, row after row from the top.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point with a nonzero result, so the cleanup
  // for failures in the calls below sits here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) {
    png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * kWidth * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed write.
  return std::fclose(file) == 0;
}

// Writes the object's bytes as they lie in memory, with padding and host byte order, so the file
// layout follows the struct definition. A path that can't be opened leaves the stream failed and
// yields false.
template <typename T>
bool WriteRecord(const std::string& path, const T& record) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(&record), sizeof(record));
  return static_cast<bool>(file);
}

// Block 13 as a flat file: the flags and checksums, then the three tables.
bool Write1D(const std::string& path, const Lumcal1DCsc1DConfig& block) {
  std::ofstream file(path, std::ios::binary);
  // Values go out in host byte order, 4 bytes each except the csc entries, which take 8. Each
  // table follows its own count, so a reader can step over it: three igc entries take 4 + 12
  // bytes.
  auto word = [&file](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
  word(block.valid);
  word(block.checksum);
  word(block.igc_valid);
  word(block.igc_checksum);
  word(static_cast<uint32_t>(block.igc.size()));
  for (uint32_t v : block.igc) word(v);
  word(block.csc_valid);
  word(static_cast<uint32_t>(block.csc.size()));
  for (int64_t v : block.csc) file.write(reinterpret_cast<const char*>(&v), 8);
  word(block.gc_valid);
  word(block.gc_checksum);
  word(static_cast<uint32_t>(block.gc.size()));
  for (uint32_t v : block.gc) word(v);
  return static_cast<bool>(file);
}

}  // namespace

struct LumcalDriver::State {
  // The pointers are owned here and deleted by the driver's destructor, which is why create
  // refuses a name already in the map: overwriting it would lose the old adapter.
  std::map<std::string, LumcalIntf*> adapters;
  RecordingDppsControl dpps;
  // The same four layer objects are offered in each frame, so their content does not change from
  // one frame to the next.
  std::shared_ptr<LumcalLayerDetails> layers[4] = {
      Layer(1, 1, 4, kLumcalPipeDma, 0), Layer(2, 9, 16, kLumcalPipeVig, 0),
      Layer(3, 9, 18, kLumcalPipeVig, 0), Layer(4, 1, 4, kLumcalPipeVig, 3)};
};

LumcalDriver::LumcalDriver(std::ostream& out) : state_(std::make_unique<State>()), out_(out) {}

// This body runs before state_ is destroyed, so the dpps object, whose address an adapter may have
// been given, is still alive during Deinit and delete. The library must still be loaded too,
// because the adapters' code comes from it.
LumcalDriver::~LumcalDriver() {
  for (auto& [name, adapter] : state_->adapters) {
    adapter->Deinit();
    delete adapter;
  }
}

// The result tells whether the call could be carried out, not whether the adapter succeeded: a
// nonzero rc from the adapter is printed and Run still returns true. False means a bad argument,
// an unknown name or call, or a failed create.
bool LumcalDriver::Run(const std::string& op, const std::vector<std::string>& args, void* library) {
  auto find = [this, &args]() -> LumcalIntf* {
    if (args.empty()) return nullptr;
    auto it = state_->adapters.find(args[0]);
    return it == state_->adapters.end() ? nullptr : it->second;
  };
  const std::string line = "lumcal." + op + (args.empty() ? "" : " " + args[0]);
  if (op == "create" && args.size() == 1) {
    if (library == nullptr || state_->adapters.count(args[0]) != 0) {
      out_ << "error: lumcal.create needs a new name and an open library\n";
      return false;
    }
    auto entry = reinterpret_cast<LumcalIntf* (*)()>(dlsym(library, "GetLumcalInterface"));
    LumcalIntf* adapter = entry != nullptr ? entry() : nullptr;
    if (adapter == nullptr) {
      out_ << "error: GetLumcalInterface not found\n";
      return false;
    }
    state_->adapters[args[0]] = adapter;
    out_ << line << " rc=0\n";
    return true;
  }
  if (op == "dpps_commands") {
    const auto& commands = state_->dpps.commands();
    out_ << "lumcal.dpps_commands count=" << commands.size();
    if (!commands.empty()) {
      out_ << " last=" << commands.back();
    }
    out_ << "\n";
    return true;
  }
  // The result is not checked yet, because for frames the first argument is a count and the
  // adapter names come after it.
  LumcalIntf* adapter = find();
  if (op == "frames" && args.size() >= 2) {
    uint32_t frames = 0;
    if (!ToUnsigned(args[0], frames)) {
      out_ << "error: bad frame count\n";
      return false;
    }
    // Adapters run one after another, so an unknown name stops the call after the lines of the
    // earlier ones have been printed.
    for (size_t a = 1; a < args.size(); ++a) {
      auto it = state_->adapters.find(args[a]);
      if (it == state_->adapters.end()) {
        out_ << "error: no adapter " << args[a] << "\n";
        return false;
      }
      int failures = 0, configs = 0, recomputes = 0;
      // A frame sets the layer stack, reads the update status, then asks for the configuration of
      // each layer. Failures counts the first two steps, at most 2 per frame; configs counts
      // retrievals that succeed with at least one block, so 10 frames give at most 40.
      for (uint32_t frame = 0; frame < frames; ++frame) {
        tdmx::GenericPayload stage;
        Fill<LumcalLayerStack>(stage)->assign(std::begin(state_->layers), std::end(state_->layers));
        failures += it->second->SetParameter(kLumcalPropStageLayers, stage) != 0;
        tdmx::GenericPayload status;
        auto* record = Fill<LumcalUpdateStatus>(status);
        failures += it->second->GetParameter(kLumcalPropUpdateStatus, &status) != 0;
        for (const auto& element : record->layers) {
          recomputes += element.status == kLumcalRecompute;
        }
        for (const auto& layer : state_->layers) {
          tdmx::GenericPayload input, output;
          *Fill<uint32_t>(input) = layer->layer_id;
          auto* config = Fill<LumcalColorConfiguration>(output);
          int rc = it->second->ProcessOps(kLumcalOpRetrieveConfig, input, &output);
          configs += rc == 0 && !config->blocks.empty();
        }
      }
      out_ << "lumcal.frames " << args[a] << " rc=0 frames=" << frames << " failures=" << failures
           << " configs=" << configs << " recomputes=" << recomputes << "\n";
    }
    return true;
  }
  if (adapter == nullptr) {
    out_ << "error: no adapter for " << line << "\n";
    return false;
  }
  int rc = 0;
  if (op == "init") {
    rc = adapter->Init();
  } else if (op == "deinit") {
    rc = adapter->Deinit();
  } else if (op == "hw") {
    // Describes two pipes in one payload. Each feature reference is finished with before the next
    // emplace_back on the same list, which could move the elements.
    tdmx::GenericPayload hw;
    LumcalPipeCaps* pipes = nullptr;
    hw.CreatePayload(pipes, 2);
    pipes[0].pipe_type = kLumcalPipeDma;
    for (uint32_t f : {2u, 4u}) {
      LumcalFeatureEntry& e = pipes[0].features.emplace_back();
      e.id = f;
      *AddBlock<LumcalLutCapability>(e.blocks, kLumcalDataHwLutCap) = {12, 1, 256};
    }
    LumcalFeatureEntry& csc = pipes[0].features.emplace_back();
    csc.id = kLumcalFeatureCsc;
    *AddBlock<LumcalMatrixCapability>(csc.blocks, kLumcalDataHwMatrixCap) = {10, 3, 3};
    pipes[1].pipe_type = kLumcalPipeVig;
    LumcalFeatureEntry& de = pipes[1].features.emplace_back();
    de.id = kLumcalFeatureDetailEnhancer;
    *AddBlock<uint32_t>(de.blocks, kLumcalDataHwDetailEnhancerCap) = 0x30000;
    LumcalFeatureEntry& lut = pipes[1].features.emplace_back();
    lut.id = kLumcalFeature3DLut;
    *AddBlock<LumcalLutCapability>(lut.blocks, kLumcalDataHwLutCap) = {10, 3, 17};
    rc = adapter->SetParameter(kLumcalPropHwCapabilities, hw);
  } else if (op == "blend" && args.size() == 3) {
    uint32_t primaries = 0, transfer = 0;
    if (!ToUnsigned(args[1], primaries) || !ToUnsigned(args[2], transfer)) {
      out_ << "error: bad colour space\n";
      return false;
    }
    tdmx::GenericPayload blend;
    auto* blocks = Fill<LumcalDataBlockList>(blend);
    *AddBlock<LumcalColorSpaceInfo>(*blocks, kLumcalDataOutputColorSpace) = {primaries, transfer};
    rc = adapter->SetParameter(kLumcalPropBlendInfo, blend);
  } else if (op == "blob" && args.size() == 3) {
    tdmx::GenericPayload payload;
    auto* config = Fill<LumcalLibraryConfig>(payload);
    config->config_id = args[1];
    // The blob is the characters of the argument itself; no file is read.
    config->blob.assign(args[2].begin(), args[2].end());
    rc = adapter->SetParameter(kLumcalPropLibraryConfig, payload);
  } else if (op == "dpps") {
    // The address travels as a 64-bit integer. The cast to the interface type comes first because
    // a base subobject can have another address than the whole object, and an integer no longer
    // carries the type needed to adjust it.
    tdmx::GenericPayload payload;
    *Fill<uint64_t>(payload) =
        reinterpret_cast<uintptr_t>(static_cast<LumcalDppsControl*>(&state_->dpps));
    rc = adapter->SetParameter(kLumcalPropDppsInterface, payload);
  } else if (op == "write" && args.size() == 3) {
    uint32_t layer = 0;
    if (!ToUnsigned(args[1], layer)) {
      out_ << "error: bad layer id\n";
      return false;
    }
    tdmx::GenericPayload input, output;
    *Fill<uint32_t>(input) = layer;
    auto* config = Fill<LumcalColorConfiguration>(output);
    rc = adapter->ProcessOps(kLumcalOpRetrieveConfig, input, &output);
    out_ << line << " " << layer << " rc=" << rc;
    const std::string& prefix = args[2];
    for (const LumcalDataBlock& block : config->blocks) {
      // With prefix "out", block 13 goes to "out_block13.bin".
      std::string path = prefix + "_block" + std::to_string(block.id) + ".bin";
      bool written = false;
      const Lumcal3DLutConfig* lut = nullptr;
      const Lumcal1DCsc1DConfig* one_d = nullptr;
      const LumcalColorSpaceInfo* cs = nullptr;
      // Treats this block as 72 plain bytes, enough to save it and to show its first byte.
      struct De {
        uint8_t bytes[72];
      };
      const De* de = nullptr;
      if (FindBlock(config->blocks, block.id, lut) == 0 && block.id == kLumcalData3DLutConfig) {
        written = WriteRecord(path, *lut);
        std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            // Hue ramp across, code value falling down the frame.
            double h = x / double(kWidth) * 6.0, v = 1.0 - y / double(kHeight);
            // Clamping these three ramps gives the hue. At x = 128, h is 3 and c is -1, 1, 1,
            // which is cyan; at y = 64, v is 0.5, so the codes are 0, 512, 512.
            double c[3] = {std::fabs(h - 3.0) - 1.0, 2.0 - std::fabs(h - 2.0),
                           2.0 - std::fabs(h - 4.0)};
            uint32_t code[3];
            for (int k = 0; k < 3; ++k) {
              code[k] = static_cast<uint32_t>(std::lround(std::clamp(c[k], 0.0, 1.0) * v * 1023));
            }
            double out[3];
            Apply3DLut(*lut, code, out);
            // Table output is taken on a 0 to 1023 scale and brought to 8 bits: 512 becomes 128,
            // and values outside the range are clamped first.
            for (int k = 0; k < 3; ++k) {
              rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + k] =
                  static_cast<uint8_t>(std::lround(std::clamp(out[k] / 1023.0, 0.0, 1.0) * 255));
            }
          }
        }
        // The picture is attempted only after the table was saved, and the block counts as written
        // only if both succeed.
        written = written && WritePng(prefix + "_frame.png", rgb);
        out_ << " lut_entries=" << lut->entry_count << " lut_checksum=" << lut->checksum;
      } else if (block.id == kLumcalData1DCsc1DConfig &&
                 FindBlock(config->blocks, block.id, one_d) == 0) {
        written = Write1D(path, *one_d);
        out_ << " igc=" << one_d->igc.size() << " csc=" << one_d->csc.size()
             << " gc=" << one_d->gc.size();
      } else if ((block.id == kLumcalDataInputColorSpace ||
                  block.id == kLumcalDataOutputColorSpace) &&
                 FindBlock(config->blocks, block.id, cs) == 0) {
        written = WriteRecord(path, *cs);
        out_ << " cs" << block.id << "=" << cs->primaries << "," << cs->transfer;
      } else if (block.id == kLumcalDataDeConfig && FindBlock(config->blocks, block.id, de) == 0) {
        written = WriteRecord(path, *de);
        // Widened to int, since a uint8_t would be printed as a character.
        out_ << " de_valid=" << int{de->bytes[0]};
      }
      // A block whose id matches no branch above gets no file and is listed as unwritten.
      out_ << " block" << block.id << (written ? "=written" : "=unwritten");
    }
    out_ << "\n";
    // Returns here because this call has already printed its own line; the shared ending below
    // would add a second one.
    return true;
  } else {
    out_ << "error: unknown lumcal call " << op << "\n";
    return false;
  }
  out_ << line << " rc=" << rc << "\n";
  return true;
}

}  // namespace composer
