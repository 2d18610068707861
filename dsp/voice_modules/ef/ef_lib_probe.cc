// The EF library's table contract for the adapter's and the front end's
// tests: its sizes and ids, a probe the tests script and count, audio passed
// through. The module itself runs the library (lib/).
#include "voice/ef_lib.h"
#include "voice/vx_stub_lib.h"

namespace {

constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x8, 0x2000},    {0x1015, 0x2001}, {0x1011, 0x2002}, {0x1012, 0x2003}, {0x1014, 0x2004},
    {0x1013, 0x2005}, {0x9, 0x2012},    {0x1022, 0x2011}, {0xC, 0x2010},    {0x10, 0x2018},
    {0x1C, 0x201F},   {0x15, 0x2020},   {0x1023, 0x2021},
};

constexpr vx::stub::Config kConfig{
    EF_LIB_MEM_SIZE,         false,           0, 0, false, 4, 3, kMonitors, std::size(kMonitors),
    EF_LIB_PID_ACCEL_HANDLE, EF_LIB_PID_MODEL};

}  // namespace

VX_DEFINE_STUB_LIB(ef_lib, kConfig)
