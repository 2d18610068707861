#pragma once

// The composer simulator's lumcal calls: adapters from the libraries it
// opened, driven through their generic interface like the composer does.
//
//   lumcal.create <name>            GetLumcalInterface of the last library opened
//   lumcal.init <name> | lumcal.deinit <name>
//   lumcal.hw <name>                DMA 1D LUTs (256) and 3 x 3 CSC; VIG 3D LUT (17)
//                                   and detail enhancer 0x30000
//   lumcal.blend <name> <primaries> <transfer>
//   lumcal.blob <name> <config id> <text>
//   lumcal.dpps <name>              hands over the composer's DPPS control
//   lumcal.frames <count> <name>... the four-layer script (SDR on DMA, HDR10
//                                   and HLG on VIG, a game layer) for <count>
//                                   frames through every named adapter
//   lumcal.write <name> <layer> <prefix>
//                                   retrieves the layer's configuration, writes
//                                   each packed block to <prefix>_block<id>.bin
//                                   and, with a 3D LUT, the test frame through
//                                   it as <prefix>_frame.png
//   lumcal.dpps_commands            how many commands the DPPS control got, and the last

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace composer {

class LumcalDriver {
 public:
  explicit LumcalDriver(std::ostream& out);
  ~LumcalDriver();
  // `library` is the last library opened (null when none). False ends the
  // script (a malformed line).
  bool Run(const std::string& op, const std::vector<std::string>& args, void* library);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::ostream& out_;
};

}  // namespace composer
