// Stand-in PRO VR library: the table contract with its sizes and ids, audio
// passed through.
#include "voice/provr_lib.h"
#include "voice/vx_stub_lib.h"

namespace {

constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x9, 0x2000},    {0x1015, 0x2001}, {0x1011, 0x2002}, {0x1012, 0x2003},
    {0x1014, 0x2004}, {0x1013, 0x2005}, {0xD, 0x2010}};

constexpr vx::stub::Config kConfig{PROVR_LIB_MEM_SIZE,   false, 0, 30780, false, 4, 4, kMonitors,
                                   std::size(kMonitors), 0,     0};

}  // namespace

VX_DEFINE_STUB_LIB(provr_lib, kConfig)
