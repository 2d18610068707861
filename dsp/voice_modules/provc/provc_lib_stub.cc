// Stand-in PRO VC library: the table contract with its sizes and ids, audio
// passed through.
#include "voice/provc_lib.h"
#include "voice/vx_stub_lib.h"

namespace {

constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x9, 0x2000},    {0x1015, 0x2001}, {0x1011, 0x2002}, {0x1012, 0x2003},
    {0x1014, 0x2004}, {0x1013, 0x2005}, {0x1022, 0x2011}, {0xC, 0x2010}};

constexpr vx::stub::Config kConfig{PROVC_LIB_MEM_SIZE,   false, 0, 0, false, 4, 4, kMonitors,
                                   std::size(kMonitors), 0,     0};

}  // namespace

VX_DEFINE_STUB_LIB(provc_lib, kConfig)
