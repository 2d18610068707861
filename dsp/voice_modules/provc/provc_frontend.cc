// Front end of the PRO VC module (voice_provc_module).
#include "voice/provc_lib.h"
#include "voice/vx_module.h"

// Describes the PRO VC module as constant tables: parameter ids with their access rules, monitor
// ids with a value each, and a descriptor built from them. No processing happens here; the two
// closing macros turn the descriptor into the module's table and entry points.
VX_MODULE_PROLOGUE(apmi_sonvyre_pro_vc)

namespace {

using namespace vx::fe::access;  // NOLINT: the parameter tables' access rules

constexpr vx::fe::PidEntry kPids[] = {
    {0x8001076, 0x2, kSetGet},         {0x8001077, 0x4, kSetGet},
    {0x8001078, 0x6, kSetGet},         {0x8001079, 0xA, kSetGet},
    {0x800107A, 0x9, kGetInitialised}, {0x800107B, 0xC, kGetInitialised}};

// Entry i belongs with kMonitorSizes[i], so both lists must keep the same order and length:
// 0x800108D at index 2 goes with 0x2002.
constexpr uint32_t kMonitorIds[] = {0x800107A, 0x80010AF, 0x800108D, 0x80010AD,
                                    0x80010AE, 0x80010B0, 0x80010B1, 0x800107B};
constexpr int32_t kMonitorSizes[] = {0x2000, 0x2001, 0x2002, 0x2003,
                                     0x2004, 0x2005, 0x2011, 0x2010};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(provc_lib);

const vx::fe::ModuleDesc kDesc = VX_MODULE_DESC(
    apmi_sonvyre_pro_vc, kProVc, APMI_SONVYRE_PRO_VC_MODULE_ID, 1272, 50176, 20, false, 0, 4,
    kMonitorIds, kMonitorSizes, "Tqr XMVC", "APMI V2 Tqr XMVC Init FAILED received bad pointer",
    "Tqr XMVC end FAILED received bad property pointer",
    " Tqr XMVC process FAILED received bad property pointer",
    "Error! Received bad pointer in xmvc set_properties",
    "Error! Received bad pointer in xmvc get_properties", VX_BAD_PARAM_POINTER,
    VX_BAD_PARAM_POINTER, VX_PARAM_TEXTS("Tqr XMVC"), VX_FRAME_TEXTS("Tqr XMVC", "Tx "));

}  // namespace

// The host picks the module by this name through --entry, so renaming it breaks loading.
VX_DEFINE_MODULE_TABLE(apmi_sonvyre_pro_vc, kDesc)
VX_DEFINE_MODULE_ENTRIES(apmi_sonvyre_pro_vc, kDesc)
