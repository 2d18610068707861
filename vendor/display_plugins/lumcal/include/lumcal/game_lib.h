#pragma once

// The outside game colour enhancement module "scene_boost" as the game
// colour adapter uses it: GetGameLibInterface gives its object,
// PutGameLibInterface takes it back (and nulls the caller's pointer).

#include <cstddef>
#include <cstdint>

#include "hdr/hdr_records.h"

namespace lumcal {

class LumcalGameLib {
 public:
  virtual ~LumcalGameLib() = default;
  virtual int Init() = 0;
  virtual int Deinit() = 0;
  virtual int SetProperty(const HdrPropertyPayload& payload) = 0;
  virtual int GetProperty(HdrPropertyPayload& payload) = 0;
  virtual int Call(uint32_t call, const HdrPropertyPayload& in, HdrPropertyPayload& out) = 0;
};

inline constexpr uint32_t kGameBlobProperty = 10;     // get with no data: the size
inline constexpr uint32_t kGameVersionProperty = 11;  // 4 bytes
inline constexpr uint32_t kGame3DLutCall = 2;         // TmLutsInput in, Tm3DLutsOutput out

// The game module's fields after those of Tm3DLutsOutput that the colour
// adapter packs (byte positions in the record).
inline constexpr size_t kGameLtmAlsOffset = 78908;
inline constexpr size_t kGameLtmCommandOffset = 78912;
inline constexpr size_t kGameDeValidOffset = 78916;
inline constexpr size_t kGameDeParamsOffset = 78920;  // to 78988

}  // namespace lumcal

extern "C" {
using GetGameLibInterfaceFn = lumcal::LumcalGameLib* (*)();
using PutGameLibInterfaceFn = void (*)(lumcal::LumcalGameLib** intf);
}
