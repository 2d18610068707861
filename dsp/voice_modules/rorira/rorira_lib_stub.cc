// Stand-in RORIRA V2 library: the table contract with its sizes and ids, audio
// passed through.
#include "voice/rorira_lib.h"
#include "voice/vx_stub_lib.h"

namespace {

constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x15, 0x2000},   {0x16, 0x2001},   {0x17, 0x2002},   {0x1012, 0x2003},
    {0x1014, 0x2004}, {0x1013, 0x2005}, {0x1022, 0x2011}, {0x1A, 0x2010}};

constexpr vx::stub::Config kConfig{RORIRA_LIB_MEM_SIZE,  true, 2048, 0, true, 1, 1, kMonitors,
                                   std::size(kMonitors), 0,    0};

}  // namespace

VX_DEFINE_STUB_LIB(rorira_lib, kConfig)
