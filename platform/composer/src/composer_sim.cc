#include "composer/composer_sim.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "composer/recording_debug_handler.h"
#include "composer/script.h"
#include "hdr/hdr_records.h"

namespace composer {
namespace {

using Args = std::vector<std::string>;

bool ToNumber(const std::string& word, double& value) {
  char* end = nullptr;
  value = strtod(word.c_str(), &end);
  return !word.empty() && end != nullptr && *end == '\0';
}

bool ToUnsigned(const std::string& word, uint32_t& value) {
  char* end = nullptr;
  unsigned long long parsed = strtoull(word.c_str(), &end, 0);
  if (word.empty() || *end != '\0' || word[0] == '-' || parsed > UINT32_MAX) {
    return false;
  }
  value = static_cast<uint32_t>(parsed);
  return true;
}

template <typename T>
HdrPropertyPayload Descriptor(uint32_t type, T* record, uint32_t size = sizeof(T)) {
  return {size, type, reinterpret_cast<uintptr_t>(record)};
}

class Session {
 public:
  Session(std::ostream& out) : out_(out) {}
  ~Session() {
    if (hdr_ != nullptr) {
      hdr_->Release();
    }
    for (void* handle : handles_) {
      dlclose(handle);
    }
  }

  // Runs one line; false ends the script.
  bool Run(const ScriptLine& line, RecordingDebugHandler* handler) {
    const std::string& call = line.words[0];
    Args args(line.words.begin() + 1, line.words.end());
    if (call == "open") {
      return Open(args);
    }
    if (call == "debug") {
      if (handler != nullptr) {
        for (const auto& entry : handler->Entries()) {
          out_ << "debug " << entry.level << ": " << entry.text << "\n";
        }
      }
      return true;
    }
    if (call.rfind("hdr.", 0) == 0) {
      return Hdr(call.substr(4), args, line.number);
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
    void* handle = dlopen(args[0].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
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
      if (hdr_ != nullptr) {
        hdr_->Release();
      }
      hdr_ = entry();
      out_ << "hdr.create rc=" << (hdr_ != nullptr ? 0 : -12) << "\n";
      return hdr_ != nullptr;
    }
    if (hdr_ == nullptr) {
      return Fail(number, "no HDR library object");
    }
    if (op == "init") {
      out_ << "hdr.init rc=" << hdr_->Init() << "\n";
      return true;
    }
    if (op == "release") {
      int rc = hdr_->Release();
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
      control.enable = enable != 0;
      auto payload = Descriptor(HdrProperty_TmFeatureControl, &control);
      out_ << "hdr.set feature rc=" << hdr_->SetProperty(payload) << "\n";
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
      BacklightLuminanceQuery query{static_cast<uint16_t>(level), static_cast<uint16_t>(max_level),
                                    0.0f};
      auto payload = Descriptor(HdrProperty_BacklightLuminance, &query);
      int rc = hdr_->GetProperty(payload);
      out_ << "hdr.get backlight rc=" << rc << " nits=" << query.nits << "\n";
      return true;
    }
    if (what == "metadata" && args.size() == 2) {
      const std::string& hex = args[1];
      if (hex.size() % 2 != 0) {
        return Fail(number, "bad metadata");
      }
      std::vector<uint8_t> bytes;
      for (size_t i = 0; i < hex.size(); i += 2) {
        uint32_t byte = 0;
        if (!ToUnsigned("0x" + hex.substr(i, 2), byte)) {
          return Fail(number, "bad metadata");
        }
        bytes.push_back(static_cast<uint8_t>(byte));
      }
      DynMetaDataCheck check{};
      check.length = static_cast<uint32_t>(bytes.size());
      check.bytes = bytes.data();
      auto payload = Descriptor(HdrProperty_DynMetaDataValidation, &check);
      int rc = hdr_->GetProperty(payload);
      out_ << "hdr.get metadata rc=" << rc << " valid=" << int{check.valid} << "\n";
      return true;
    }
    return Fail(number, "bad hdr.get " + what);
  }

  std::ostream& out_;
  std::vector<void*> handles_;
  HdrLibInterface* hdr_ = nullptr;
  std::string panel_name_;
};

}  // namespace

int RunComposerScript(const std::string& text, std::ostream& out, bool install_debug_handler) {
  ParsedScript script = ParseScript(text);
  if (!script.error.empty()) {
    out << "error: " << script.error << "\n";
    return 1;
  }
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
