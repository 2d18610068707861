// Stand-in BS library: the table contract with its sizes and ids, audio
// passed through.
#include "voice/bs_lib.h"
#include "voice/vx_stub_lib.h"

namespace {

constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x8, 0x2000},    {0x1015, 0x2001}, {0x1011, 0x2002}, {0x1012, 0x2003},
    {0x1014, 0x2004}, {0x1013, 0x2005}, {0xC, 0x2000}};

constexpr vx::stub::Config kConfig{BS_LIB_MEM_SIZE,      false, 0, 0, false, 2, 3, kMonitors,
                                   std::size(kMonitors), 0,     0};

}  // namespace

VX_DEFINE_STUB_LIB(bs_lib, kConfig)
