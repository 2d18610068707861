// The DSP link of the image: the board's.

#include "vek/device/palvine/adsp_channels.h"
#include "xrb/board.h"

namespace vek::hardware::adsp {

Adsp& GetAdsp() { return xrb::Board::Instance().adsp(); }

}  // namespace vek::hardware::adsp
