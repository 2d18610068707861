// Front end of the PRO VR module (voice_provr_module).
#include "voice/provr_lib.h"
#include "voice/vx_module.h"

// Describes the PRO VR module to the shared voice front end through constant tables and one
// descriptor, which the closing macros take to define the module's table and entries.
VX_MODULE_PROLOGUE(apmi_sonvyre_pro_vr)

namespace {

using namespace vx::fe::access;  // NOLINT: the parameter tables' access rules

// Module parameter id, library id, access rule. The rows for 0x9 and 0xD, also listed as monitors
// below, take kGetInitialised instead of kSetGet.
constexpr vx::fe::PidEntry kPids[] = {
    {0x8001140, 0x2, kSetGet},        {0x8001141, 0x4, kSetGet}, {0x8001142, 0x6, kSetGet},
    {0x8001143, 0xB, kSetGet},        {0x8001144, 0x8, kSetGet}, {0x8001145, 0x9, kGetInitialised},
    {0x8001146, 0xD, kGetInitialised}};

constexpr uint32_t kMonitorIds[] = {0x8001145, 0x80010AF, 0x800108D, 0x80010AD,
                                    0x80010AE, 0x80010B0, 0x8001146};
// Paired with kMonitorIds by position, so keep both in step: 0x8001145 (library id 0x9) goes with
// 0x2000, 0x8001146 (0xD) with 0x2010.
constexpr int32_t kMonitorSizes[] = {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2010};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(provr_lib);

const vx::fe::ModuleDesc kDesc = VX_MODULE_DESC(
    apmi_sonvyre_pro_vr, kProVr, APMI_SONVYRE_PRO_VR_MODULE_ID, 1260, 50176, 20, false, 0, 4,
    kMonitorIds, kMonitorSizes, "Tqr XMVR", "APMI V2 Tqr XMVR Init FAILED received bad pointer",
    "Tqr XMVR end FAILED received bad property pointer",
    " Tqr XMVR process FAILED received bad property pointer",
    "Error! Received bad pointer in xmvr set_properties",
    "Error! Received bad pointer in xmvr get_properties", VX_BAD_PARAM_POINTER,
    VX_BAD_PARAM_POINTER, VX_PARAM_TEXTS("Tqr XMVR"), VX_FRAME_TEXTS("Tqr XMVR", "Tx "));

}  // namespace

// The prologue, the descriptor and both macros here share one name prefix, so a rename has to
// change all four.
VX_DEFINE_MODULE_TABLE(apmi_sonvyre_pro_vr, kDesc)
VX_DEFINE_MODULE_ENTRIES(apmi_sonvyre_pro_vr, kDesc)
