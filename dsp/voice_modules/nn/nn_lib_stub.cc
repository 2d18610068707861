// Stand-in NN library: the table contract with its sizes and ids, audio
// passed through.
#include "voice/nn_lib.h"
#include "voice/vx_stub_lib.h"

namespace {

// Each pair joins a monitor record with the PID that reports its size, as 0x14 with 0x2000. The
// second ids are the ones nn_get_param answers through nn_monitor_size.
constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x14, 0x2000},   {0x37, 0x2020},   {0x1015, 0x2001}, {0x1013, 0x2005},
    {0x1011, 0x2002}, {0x1012, 0x2003}, {0x1022, 0x2011}, {0x1023, 0x2021},
    {0x38, 0x2022},   {0x39, 0x2023},   {0x1030, 0x2024}};

// The initialisers are positional, so their order matters. 30720 equals word 2 of nn_get_mem_req's
// answer.
constexpr vx::stub::Config kConfig{NN_LIB_MEM_SIZE,
                                   true,
                                   30720,
                                   0,
                                   true,
                                   2,
                                   2,
                                   kMonitors,
                                   std::size(kMonitors),
                                   NN_LIB_PID_ACCEL_HANDLE,
                                   NN_LIB_PID_MODEL};

}  // namespace

VX_DEFINE_STUB_LIB(nn_lib, kConfig)
