// Front end of the BS module (voice_bs_module).
#include "voice/bs_lib.h"
#include "voice/vx_module.h"

// Constant tables describe the BS module's parameters, monitors and message texts, and the closing
// macros turn the descriptor into the module's table and entry points under the prefix
// apmi_sonvyre_bs, the entry name the host driver is given.
VX_MODULE_PROLOGUE(apmi_sonvyre_bs)

namespace {

using namespace vx::fe::access;  // NOLINT: the parameter tables' access rules

// Each row ties a parameter id to a library block and its access. Blocks don't follow id order:
// 0x80010C8 is block 0xA, 0x80010C9 block 8.
constexpr vx::fe::PidEntry kPids[] = {
    {0x80010C5, 0x2, kSetGet},         {0x80010C6, 0x4, kSetGet},
    {0x80010C7, 0x6, kSetGet},         {0x80010C8, 0xA, kSetGet},
    {0x80010C9, 0x8, kGetInitialised}, {0x80010CA, 0xC, kGetInitialised}};

constexpr uint32_t kMonitorIds[] = {0x80010C9, 0x80010AF, 0x800108D, 0x80010AD,
                                    0x80010AE, 0x80010B0, 0x80010CA};
// Paired with kMonitorIds by position, so both lists must change together: 0x80010AF goes with
// 0x2001.
constexpr int32_t kMonitorSizes[] = {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2000};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(bs_lib);

const vx::fe::ModuleDesc kDesc = VX_MODULE_DESC(
    apmi_sonvyre_bs, kBs, APMI_SONVYRE_BS_MODULE_ID, 1220, 80896, 20, false, 0, 2, kMonitorIds,
    kMonitorSizes, "Tqr VOZE", "APMI V2 SONVYRE_BS Init FAILED received bad pointer",
    "Tqr VOZE end FAILED received bad property pointer",
    "Tqr VOZE process FAILED received bad property pointer",
    "Error! Received bad pointer in Tqr VOZE set_properties",
    "Error! Received bad pointer in Tqr VOZE get_properties",
    "Tqr VOZE FAILED received bad pointer for param_id , 0x%lx",
    "Tqr VOZE FAILED received bad param pointer for param_id , 0x%lx", VX_PARAM_TEXTS("Tqr BS"),
    VX_FRAME_TEXTS("Tqr VOZE", ""));

}  // namespace

VX_DEFINE_MODULE_TABLE(apmi_sonvyre_bs, kDesc)
VX_DEFINE_MODULE_ENTRIES(apmi_sonvyre_bs, kDesc)
