// The game colour enhancement module's double: a saturation boost around
// the grey axis as a 17-point 3D LUT, detail-enhancer settings that follow
// the boost, and an optional local-tone-mapping ambient command. Its
// configuration blob is text, "gain=<float>;ltm=<lux>" (either part may be
// missing; gain 1.0 to 2.0, default 1.2).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumcal/game_lib.h"

// Builds a saturation lut from a gain that SetProperty parsed earlier, and adds the enhancer and
// ambient words at fixed byte offsets in the same output. Init must come before Call, while
// properties can be set or read at any time. The exported pair creates and deletes the object.
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class SceneBoost : public lumcal::LumcalGameLib {
 public:
  int Init() override {
    ready_ = true;
    return 0;
  }
  int Deinit() override {
    ready_ = false;
    return 0;
  }
  // Parses into locals and stores them only after every check, so a bad blob leaves the previous
  // settings in force. A part missing from the new blob returns to its default: "gain=1.5" alone
  // also switches ltm off.
  int SetProperty(const HdrPropertyPayload& payload) override {
    if (payload.type != lumcal::kGameBlobProperty || (payload.data == 0 && payload.size != 0)) {
      return -22;
    }
    std::string blob(reinterpret_cast<const char*>(payload.data), payload.size);
    float gain = 1.2f;
    int ltm = -1;
    for (size_t start = 0; start < blob.size();) {
      size_t end = blob.find(';', start);
      std::string item =
          blob.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (item.rfind("gain=", 0) == 0) {
        gain = strtof(item.c_str() + 5, nullptr);
      } else if (item.rfind("ltm=", 0) == 0) {
        ltm = atoi(item.c_str() + 4);
      } else if (!item.empty()) {
        return -22;
      }
      start = end == std::string::npos ? blob.size() : end + 1;
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Text
    // that isn't a number parses as 0 and fails here as well.
    if (!(gain >= 1.0f && gain <= 2.0f)) {
      return -22;
    }
    blob_ = blob;
    gain_ = gain;
    ltm_ = ltm;
    return 0;
  }
  int GetProperty(HdrPropertyPayload& payload) override {
    if (payload.type == lumcal::kGameVersionProperty) {
      if (payload.size != 4 || payload.data == 0) {
        return -22;
      }
      uint32_t version = 0x10200;
      memcpy(reinterpret_cast<void*>(payload.data), &version, 4);
      return 0;
    }
    if (payload.type != lumcal::kGameBlobProperty) {
      return -22;
    }
    // A null address asks for the size, so a caller can query first, allocate, and then call again
    // for the bytes.
    if (payload.data == 0) {
      return static_cast<int>(blob_.size());
    }
    if (payload.size < blob_.size()) {
      return -22;
    }
    memcpy(reinterpret_cast<void*>(payload.data), blob_.data(), blob_.size());
    return 0;
  }
  int Call(uint32_t call, const HdrPropertyPayload& in, HdrPropertyPayload& out) override {
    if (!ready_ || call != lumcal::kGame3DLutCall || in.size != sizeof(TmLutsInput) ||
        out.size != sizeof(Tm3DLutsOutput) || in.data == 0 || out.data == 0) {
      return -22;
    }
    auto* lut = reinterpret_cast<Tm3DLutsOutput*>(out.data);
    constexpr int n = kLutGridPoints;
    lut->lut_size = n;
    uint32_t checksum = 0;
    for (int b = 0; b < n; ++b) {
      for (int g = 0; g < n; ++g) {
        for (int r = 0; r < n; ++r) {
          float rgb[3] = {r / 16.0f, g / 16.0f, b / 16.0f};
          float grey = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
          uint32_t* entry = lut->entries[(b * n + g) * n + r];
          for (int c = 0; c < 3; ++c) {
            // Moves each channel away from grey by the gain, then clamps. Pure red has grey
            // 0.2126; at gain 1.2 its red reaches about 1.16 and is held at 1, stored as 1023,
            // while green falls below 0 and is stored as 0.
            float v = grey + (rgb[c] - grey) * gain_;
            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            entry[c] = static_cast<uint32_t>(v * 1023.0f + 0.5f);
            checksum += entry[c];
          }
          entry[3] = 0;
        }
      }
    }
    lut->grid_enable = 1;
    lut->custom_grid = 0;
    lut->valid = 1;
    lut->checksum = checksum;
    auto* raw = reinterpret_cast<uint8_t*>(lut);
    // An ltm of 0 is a real command with value 0; only a negative value means no command.
    uint32_t ltm_present = ltm_ >= 0 ? 1 : 0;
    uint32_t ltm = ltm_ >= 0 ? static_cast<uint32_t>(ltm_) : 0;
    // memcpy writes at byte offsets without needing the address to be aligned for a 32-bit word.
    memcpy(raw + lumcal::kGameLtmAlsOffset, &ltm, 4);
    memcpy(raw + lumcal::kGameLtmCommandOffset, &ltm_present, 4);
    uint32_t de_valid = 1;
    memcpy(raw + lumcal::kGameDeValidOffset, &de_valid, 4);
    // Sharpening strength and the clip and thresholds words that follow.
    uint32_t params[17] = {};
    // Gain 1.0 gives strength 0, and 1.5 gives 50.
    params[0] = static_cast<uint32_t>((gain_ - 1.0f) * 100.0f);
    params[1] = 64;
    for (int i = 2; i < 17; ++i) {
      params[i] = static_cast<uint32_t>(i);
    }
    memcpy(raw + lumcal::kGameDeParamsOffset, params, sizeof(params));
    return 0;
  }

 private:
  bool ready_ = false;
  float gain_ = 1.2f;
  int ltm_ = -1;
  std::string blob_;
};

}  // namespace

MODULE_EXPORT lumcal::LumcalGameLib* GetGameLibInterface() { return new SceneBoost(); }

// Clears the caller's pointer after the delete, so a second call with it does nothing.
MODULE_EXPORT void PutGameLibInterface(lumcal::LumcalGameLib** intf) {
  if (intf != nullptr) {
    delete *intf;
    *intf = nullptr;
  }
}
