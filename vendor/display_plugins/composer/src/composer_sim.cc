/*
 * Parses a script and feeds its lines one by one to a session, which picks the handler by the
 * call's name or prefix. Libraries are opened with dlopen and stay open until the session ends;
 * entry points are looked up in the one opened last. HDR calls wrap a record in a descriptor of
 * size, type and address, then print the library's result. The layer, analyze and lut3d calls
 * build on each other through metadata, derived values and backlight held by the session. A false
 * return ends the run with 1, whereas an error code from the library is only printed.
 */
#include "composer/composer_sim.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "composer/lumcal_driver.h"
#include "composer/recording_debug_handler.h"
#include "composer/script.h"
#include "hdr/hdr_records.h"
#include "vmft_calls.h"

namespace composer {
namespace {

using Args = std::vector<std::string>;

// The whole word must parse: "2.5" passes, "2.5x" and an empty word fail. On failure the value may
// still have been written, 2.5 for "2.5x".
bool ToNumber(const std::string& word, double& value) {
  char* end = nullptr;
  value = strtod(word.c_str(), &end);
  return !word.empty() && end != nullptr && *end == '\0';
}

bool ToUnsigned(const std::string& word, uint32_t& value) {
  char* end = nullptr;
  // Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so "010" is 8.
  unsigned long long parsed = strtoull(word.c_str(), &end, 0);
  // strtoull accepts a minus sign and wraps the number, hence the test of the first character. The
  // value is left untouched on failure.
  if (word.empty() || *end != '\0' || word[0] == '-' || parsed > UINT32_MAX) {
    return false;
  }
  value = static_cast<uint32_t>(parsed);
  return true;
}

// The 10-bit ST 2084 code of a light level in nits.
int PqCode10(double nits) {
  // Constants of the ST 2084 inverse EOTF. 10000 nits gives 1023, 1000 nits gives 769 and 0 gives
  // 0. The clamp below keeps a negative level from turning into NaN in pow.
  constexpr double m1 = 0.1593017578125, m2 = 78.84375;
  constexpr double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  double y = std::pow(std::fmin(std::fmax(nits / 10000.0, 0.0), 1.0), m1);
  return static_cast<int>(std::lround(1023.0 * std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2)));
}

using DumpOutputFn = int (*)(const char* prefix, const Tm3DLutsOutput* output);

// Stores only the record's address, so the record must outlive the call that gets the descriptor.
template <typename T>
HdrPropertyPayload Descriptor(uint32_t type, T* record, uint32_t size = sizeof(T)) {
  return {size, type, reinterpret_cast<uintptr_t>(record)};
}

class Session {
 public:
  Session(std::ostream& out) : out_(out), lumcal_(std::make_unique<LumcalDriver>(out)) {}
  ~Session() {
    // Objects that came from the opened libraries must go before dlclose unmaps their code, so the
    // handles are closed last.
    lumcal_.reset();
    vmft_.reset();  // the client's code is in a library closed below
    if (hdr_ != nullptr) {
      hdr_->Release();
    }
    for (void* handle : handles_) {
      dlclose(handle);
    }
  }

  // Runs one line; false ends the script.
  bool Run(const ScriptLine& line, RecordingDebugHandler* handler) {
    // Needs a line with at least one word; both this access and begin() + 1 rely on it.
    const std::string& call = line.words[0];
    Args args(line.words.begin() + 1, line.words.end());
    if (call == "open") {
      return Open(args);
    }
    if (call == "debug") {
      // The handler is null when the run was started without one; the call then prints nothing and
      // still succeeds.
      if (handler != nullptr) {
        for (const auto& entry : handler->Entries()) {
          out_ << "debug " << entry.level << ": " << entry.text << "\n";
        }
      }
      return true;
    }
    // rfind at position 0 can match only at the start, so this is a prefix test; "hdr.init" is
    // passed on as "init".
    if (call.rfind("hdr.", 0) == 0) {
      return Hdr(call.substr(4), args, line.number);
    }
    if (call.rfind("lumcal.", 0) == 0) {
      return lumcal_->Run(call.substr(7), args, handles_.empty() ? nullptr : handles_.back());
    }
    if (call.rfind("vmft.", 0) == 0) {
      return vmft_->Run(call.substr(5), args, line.number,
                        handles_.empty() ? nullptr : handles_.back());
    }
    return Fail(line.number, "unknown call " + call);
  }

 private:
  bool Fail(int number, const std::string& what) {
    out_ << "error: line " << number << ": " << what << "\n";
    return false;
  }

  bool Open(const Args& args) {
    if (args.size() != 1) {
      return Fail(0, "open needs a file name");
    }
    // RTLD_NOW makes an unresolved function fail here instead of at its first use; RTLD_LOCAL
    // keeps a plug-in's symbols out of the lookups of libraries loaded later.
    void* handle = dlopen(args[0].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // dlerror may return null, which must not be streamed as a C string.
      const char* error = dlerror();
      out_ << "error: open " << args[0] << ": " << (error ? error : "failed") << "\n";
      return false;
    }
    handles_.push_back(handle);
    out_ << "open " << args[0] << " rc=0\n";
    return true;
  }

  bool Hdr(const std::string& op, const Args& args, int number) {
    if (op == "create") {
      if (handles_.empty()) {
        return Fail(number, "no library open");
      }
      auto entry =
          reinterpret_cast<GetHdrLibInterfaceFn>(dlsym(handles_.back(), "GetHdrLibInterface"));
      if (entry == nullptr) {
        return Fail(number, "GetHdrLibInterface not found");
      }
      // The entry point is already resolved here, so a missing symbol leaves the old object in
      // place. Otherwise the old object is released before its pointer is overwritten.
      if (hdr_ != nullptr) {
        hdr_->Release();
      }
      hdr_ = entry();
      out_ << "hdr.create rc=" << (hdr_ != nullptr ? 0 : -12) << "\n";
      return hdr_ != nullptr;
    }
    // Create is the one call that works without an object; everything below dereferences hdr_.
    if (hdr_ == nullptr) {
      return Fail(number, "no HDR library object");
    }
    if (op == "init") {
      out_ << "hdr.init rc=" << hdr_->Init() << "\n";
      return true;
    }
    if (op == "release") {
      int rc = hdr_->Release();
      // Cleared so that neither a later create nor the destructor releases the object again. Other
      // hdr calls then fail until the next create.
      hdr_ = nullptr;
      out_ << "hdr.release rc=" << rc << "\n";
      return true;
    }
    if (op == "set" && !args.empty()) {
      return HdrSet(args, number);
    }
    if (op == "get" && !args.empty()) {
      return HdrGet(args, number);
    }
    // The argument count is part of the match, so a known name with the wrong count ends up as an
    // unknown call at the bottom.
    if (op == "layer" && args.size() == 4) {
      return HdrLayer(args, number);
    }
    if (op == "analyze" && args.size() == 2) {
      return HdrAnalyze(args, number);
    }
    if (op == "lut3d" && args.size() == 3) {
      return HdrLut3D(args, number);
    }
    if (op == "dump_output" && args.size() == 1) {
      // Resolved in the library opened last, so opening another one after hdr.create changes where
      // this looks. Before the first hdr.lut3d the function gets a value-initialised output.
      auto dump = reinterpret_cast<DumpOutputFn>(dlsym(handles_.back(), "dump_output"));
      if (dump == nullptr) {
        return Fail(number, "dump_output not found");
      }
      out_ << "hdr.dump_output rc=" << dump(args[0].c_str(), lut_.get()) << "\n";
      return true;
    }
    if (op == "call" && args.size() == 1) {
      uint32_t id = 0;
      if (!ToUnsigned(args[0], id)) {
        return Fail(number, "bad call id");
      }
      HdrPropertyPayload in{}, out{};
      out_ << "hdr.call " << id << " rc=" << hdr_->Call(static_cast<HdrCall>(id), in, out) << "\n";
      return true;
    }
    return Fail(number, "unknown hdr call " + op);
  }

  bool HdrSet(const Args& args, int number) {
    const std::string& what = args[0];
    if (what == "display_info" && args.size() == 4) {
      HdrDisplayInfo info{};
      if (!ToUnsigned(args[1], info.display_id) || !ToUnsigned(args[2], info.display_kind)) {
        return Fail(number, "bad display info");
      }
      // The record carries only a pointer to the name. Keeping the text in a member leaves that
      // pointer valid until the next display_info or the end of the session.
      panel_name_ = args[3];
      info.panel_name = panel_name_.c_str();
      auto payload = Descriptor(HdrProperty_DisplayInfo, &info);
      out_ << "hdr.set display_info rc=" << hdr_->SetProperty(payload) << "\n";
      return true;
    }
    if (what == "panel" && args.size() == 6) {
      PanelCharacteristics panel{};
      double peak, black, gamma;
      if (!ToUnsigned(args[1], panel.panel_color_mode) || !ToNumber(args[2], peak) ||
          !ToNumber(args[3], black) || !ToUnsigned(args[4], panel.output_gamma) ||
          !ToNumber(args[5], gamma)) {
        return Fail(number, "bad panel");
      }
      panel.peak_luminance = static_cast<float>(peak);
      panel.black_level = static_cast<float>(black);
      panel.gamma_value = static_cast<float>(gamma);
      auto payload = Descriptor(HdrProperty_PanelParameters, &panel);
      out_ << "hdr.set panel rc=" << hdr_->SetProperty(payload) << "\n";
      return true;
    }
    if (what == "feature" && args.size() == 3) {
      TmFeatureControl control{};
      uint32_t enable = 0;
      if (!ToUnsigned(args[1], control.feature) || !ToUnsigned(args[2], enable)) {
        return Fail(number, "bad feature");
      }
      // Any non-zero number turns the feature on.
      control.enable = enable != 0;
      auto payload = Descriptor(HdrProperty_TmFeatureControl, &control);
      out_ << "hdr.set feature rc=" << hdr_->SetProperty(payload) << "\n";
      return true;
    }
    if (what == "xml_file" && args.size() == 2) {
      std::ifstream file(args[1], std::ios::binary);
      if (!file) {
        return Fail(number, "cannot read " + args[1]);
      }
      std::ostringstream text;
      text << file.rdbuf();
      std::string xml = text.str();
      // The size includes the terminating NUL: 100 characters are passed as 101 bytes.
      HdrPropertyPayload payload{static_cast<uint32_t>(xml.size() + 1), HdrProperty_Xml,
                                 reinterpret_cast<uintptr_t>(xml.c_str())};
      out_ << "hdr.set xml_file rc=" << hdr_->SetProperty(payload) << "\n";
      return true;
    }
    if (what == "xml" && args.size() == 2) {
      std::string text = args[1];
      HdrPropertyPayload payload{static_cast<uint32_t>(text.size() + 1), HdrProperty_Xml,
                                 reinterpret_cast<uintptr_t>(text.c_str())};
      out_ << "hdr.set xml rc=" << hdr_->SetProperty(payload) << "\n";
      return true;
    }
    return Fail(number, "bad hdr.set " + what);
  }

  bool HdrGet(const Args& args, int number) {
    const std::string& what = args[0];
    if (what == "version" && args.size() == 1) {
      HdrLibVersion version{};
      auto payload = Descriptor(HdrProperty_Version, &version);
      int rc = hdr_->GetProperty(payload);
      out_ << "hdr.get version rc=" << rc << " branch=" << version.branch
           << " minor=" << version.minor << " patch=" << version.patch << "\n";
      return true;
    }
    if (what == "capabilities" && args.size() == 1) {
      HdrLibCapabilities caps{};
      auto payload = Descriptor(HdrProperty_Capabilities, &caps);
      int rc = hdr_->GetProperty(payload);
      // int{} makes the stream print a number even for a byte-sized field, which would otherwise
      // come out as a character.
      out_ << "hdr.get capabilities rc=" << rc << " tm_block_mask=" << caps.tm_block_mask
           << " hdr10plus=" << int{caps.hdr10plus}
           << " color_feature_1=" << int{caps.color_feature_1}
           << " color_feature_5=" << caps.color_feature_5 << "\n";
      return true;
    }
    if (what == "backlight" && args.size() == 3) {
      uint32_t level = 0, max_level = 0;
      if (!ToUnsigned(args[1], level) || !ToUnsigned(args[2], max_level) || level > UINT16_MAX ||
          max_level > UINT16_MAX) {
        return Fail(number, "bad backlight");
      }
      // Both values were checked against UINT16_MAX above, so the casts lose nothing.
      BacklightLuminanceQuery query{static_cast<uint16_t>(level), static_cast<uint16_t>(max_level),
                                    0.0f};
      auto payload = Descriptor(HdrProperty_BacklightLuminance, &query);
      int rc = hdr_->GetProperty(payload);
      out_ << "hdr.get backlight rc=" << rc << " nits=" << query.nits << "\n";
      return true;
    }
    if (what == "metadata" && args.size() == 2) {
      const std::string& hex = args[1];
      // Two digits make one byte, so "b500" becomes 0xb5 and 0x00; an odd count cannot be split
      // and is refused.
      if (hex.size() % 2 != 0) {
        return Fail(number, "bad metadata");
      }
      std::vector<uint8_t> bytes;
      for (size_t i = 0; i < hex.size(); i += 2) {
        uint32_t byte = 0;
        // The added 0x makes the base-0 parser read the pair as hexadecimal; without it "10" would
        // give 10 instead of 16.
        if (!ToUnsigned("0x" + hex.substr(i, 2), byte)) {
          return Fail(number, "bad metadata");
        }
        bytes.push_back(static_cast<uint8_t>(byte));
      }
      DynMetaDataCheck check{};
      // An empty text gives length 0, and data() may then be null.
      check.length = static_cast<uint32_t>(bytes.size());
      check.bytes = bytes.data();
      auto payload = Descriptor(HdrProperty_DynMetaDataValidation, &check);
      int rc = hdr_->GetProperty(payload);
      out_ << "hdr.get metadata rc=" << rc << " valid=" << int{check.valid} << "\n";
      return true;
    }
    return Fail(number, "bad hdr.get " + what);
  }

  // hdr.layer <transfer> <primaries> <range> <peak nits>: the layer's colour
  // metadata, with mastering and content light levels at the peak.
  bool HdrLayer(const Args& args, int number) {
    uint32_t transfer = 0, primaries = 0, range = 0, peak = 0;
    if (!ToUnsigned(args[0], transfer) || !ToUnsigned(args[1], primaries) ||
        !ToUnsigned(args[2], range) || !ToUnsigned(args[3], peak) || peak == 0 || peak > 10000) {
      return Fail(number, "bad layer");
    }
    *meta_ = {};
    meta_->transfer = transfer;
    meta_->colorPrimaries = primaries;
    meta_->range = range;
    meta_->mastering.present = 1;
    meta_->mastering.max_luminance = peak;
    meta_->mastering.min_luminance = 50;
    meta_->content_light.present = 1;
    meta_->content_light.max_cll = peak;
    // Integer division: a peak of 1000 gives 250, and so does 1003.
    meta_->content_light.max_fall = peak / 4;
    *derived_ = {};
    // Kept for hdr.analyze, whose histogram ends at this level. The derived values were cleared
    // just above because they belong to the previous layer.
    peak_nits_ = peak;
    out_ << "hdr.layer rc=0\n";
    return true;
  }

  // hdr.analyze <backlight> <max backlight>: the metadata analysis of a frame
  // whose luma histogram spreads evenly from black to the layer's peak.
  bool HdrAnalyze(const Args& args, int number) {
    uint32_t level = 0, max_level = 0;
    if (!ToUnsigned(args[0], level) || !ToUnsigned(args[1], max_level) || level > UINT16_MAX ||
        max_level > UINT16_MAX) {
      return Fail(number, "bad analyze");
    }
    // Zeroes every bin, so codes filled for an earlier, brighter layer do not linger.
    bins_.assign(kHistogramBins, 0);
    int top = PqCode10(peak_nits_);
    // At a peak of 1000 nits top is 769, so codes 0 to 769 get equal counts, as far as there are
    // bins; the second condition keeps the index inside the vector.
    for (int code = 0; code <= top && code < kHistogramBins; ++code) {
      bins_[static_cast<size_t>(code)] = 2400;
    }
    // Points into bins_, which must not be resized while the histogram is in use.
    histogram_ = {bins_.data(), static_cast<uint32_t>(kHistogramBins), 1080, 2400};
    TmMetaDataInput input{};
    input.buffered = derived_.get();
    input.meta = meta_.get();
    input.histogram = &histogram_;
    input.backlight = {static_cast<uint16_t>(level), static_cast<uint16_t>(max_level)};
    // Kept so that hdr.lut3d runs with the same backlight; it is value-initialised until the first
    // hdr.analyze.
    backlight_ = input.backlight;
    auto in = Descriptor(HdrProperty_AnalyzeMetadata, &input);
    // The result lands in the same object that the input names as buffered. hdr.lut3d passes that
    // object on, which is how the analysis reaches it.
    auto out = Descriptor(HdrProperty_ProcessedMetadata, &derived_->pending);
    int rc = hdr_->Call(HdrCall_CheckMetadata, in, out);
    const DerivedContentParams& d = derived_->pending;
    out_ << "hdr.analyze rc=" << rc << " flags=" << d.flags << " peak=" << d.content_peak
         << " mean=" << d.content_mean << "\n";
    return true;
  }

  // hdr.lut3d <blend gamut> <blend gamma> <direction>: the layer's 3D LUT.
  bool HdrLut3D(const Args& args, int number) {
    auto input = std::make_unique<TmLutsInput>();
    *input = {};
    if (!ToUnsigned(args[0], input->blend_gamut) || !ToUnsigned(args[1], input->blend_gamma) ||
        !ToUnsigned(args[2], input->tm_direction)) {
      return Fail(number, "bad lut3d");
    }
    // The metadata is copied into the request, while the derived values below go by pointer and
    // stay owned by the session.
    input->meta = *meta_;
    input->lut_bit_depth = 10;
    input->backlight = backlight_;
    input->sdr_brightness_ratio = 1.0f;
    input->hdr_presence = 1;
    input->derived = derived_.get();
    *lut_ = {};
    // The output was cleared just above, so a failed call cannot show the values of an earlier LUT
    // in the printed line.
    auto in = Descriptor(HdrProperty_TmLutsInput, input.get());
    auto out = Descriptor(HdrProperty_TmLutsOutput, lut_.get());
    int rc = hdr_->Call(HdrCall_Tm3DLuts, in, out);
    out_ << "hdr.lut3d rc=" << rc << " valid=" << lut_->valid << " size=" << lut_->lut_size
         << " custom_grid=" << int{lut_->custom_grid} << " checksum=" << lut_->checksum << "\n";
    return true;
  }

  // Must stay ahead of vmft_, whose initialiser uses it: members are initialised in declaration
  // order.
  std::ostream& out_;
  std::unique_ptr<LumcalDriver> lumcal_;
  std::unique_ptr<ColorMetaData> meta_ = std::make_unique<ColorMetaData>();
  std::unique_ptr<DerivedBuffered> derived_ = std::make_unique<DerivedBuffered>();
  std::unique_ptr<Tm3DLutsOutput> lut_ = std::make_unique<Tm3DLutsOutput>();
  std::vector<uint32_t> bins_;
  HdrHistogram histogram_{};
  BackLightLevel backlight_{};
  // The default serves an hdr.analyze that runs before any hdr.layer.
  uint32_t peak_nits_ = 1000;
  // In opening order; back() is the library in which entry points are looked up.
  std::vector<void*> handles_;
  HdrLibInterface* hdr_ = nullptr;
  std::string panel_name_;
  std::unique_ptr<VmFtCalls> vmft_ = std::make_unique<VmFtCalls>(out_);
};

}  // namespace

int RunComposerScript(const std::string& text, std::ostream& out, bool install_debug_handler) {
  // The whole text is parsed first, so a malformed line stops the run before any call is made.
  ParsedScript script = ParseScript(text);
  if (!script.error.empty()) {
    out << "error: " << script.error << "\n";
    return 1;
  }
  // The order of these locals matters. The session is destroyed first, while the handler is still
  // installed for messages during teardown; then the previous handler is restored, and only then
  // does this one go.
  auto handler = std::make_unique<RecordingDebugHandler>(/*echo=*/true);
  std::unique_ptr<ScopedDebugHandler> installed;
  if (install_debug_handler) {
    installed = std::make_unique<ScopedDebugHandler>(handler.get());
  }
  Session session(out);
  for (const ScriptLine& line : script.lines) {
    if (!session.Run(line, install_debug_handler ? handler.get() : nullptr)) {
      return 1;
    }
  }
  return 0;
}

}  // namespace composer
