// Front end of the RORIRA V2 module (voice_rorira_module).
#include "voice/rorira_lib.h"
#include "voice/vx_module.h"

// Adapts the voice library to the module framework through constant tables: parameter ids map to
// library record ids, and one descriptor feeds the closing macros.
VX_MODULE_PROLOGUE(apmi_rorira_v2)

namespace {

using namespace vx::fe::access;  // NOLINT: the parameter tables' access rules

// The tuning records 11, 13, 15, 17 and 24 can be set and read; the other four ids are get-only.
constexpr vx::fe::PidEntry kPids[] = {
    {0x800107C, 0xB, kSetGet},          {0x800107D, 0xD, kSetGet},
    {0x800107E, 0xF, kSetGet},          {0x800107F, 0x11, kSetGet},
    {0x8001083, 0x18, kSetGet},         {0x8001080, 0x15, kGetInitialised},
    {0x8001081, 0x16, kGetInitialised}, {0x8001082, 0x17, kGetInitialised},
    {0x8001084, 0x1A, kGetInitialised}};

constexpr uint32_t kMonitorIds[] = {0x8001080, 0x8001081, 0x8001082, 0x80010AD,
                                    0x80010AE, 0x80010B0, 0x80010B1, 0x8001084};
// Paired by index with kMonitorIds, so both must keep one order: the last entry ties 0x8001084
// (library id 0x1A) to 0x2010, as the stub library does.
constexpr int32_t kMonitorSizes[] = {0x2000, 0x2001, 0x2002, 0x2003,
                                     0x2004, 0x2005, 0x2011, 0x2010};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(rorira_lib);

// 816 and 50176 are the instance and stack bytes; the module test expects both in the host log.
const vx::fe::ModuleDesc kDesc = VX_MODULE_DESC(
    apmi_rorira_v2, kRorira, APMI_SONVYRE_RORIRA_V2_MODULE_ID, 816, 50176, 10, true, 1, 1,
    kMonitorIds, kMonitorSizes, "Tqr RORIRA V2",
    "APMI V2 Tqr RO_RIRA_V2 Init FAILED received bad pointer",
    "Tqr RORIRA V2 end FAILED received bad property pointer",
    " Tqr RORIRA V2 process FAILED received bad property pointer",
    "Error! Received bad pointer in Tqr RORIRA v2 set_properties",
    "Error! Received bad pointer in Tqr RORIRA V2 get_properties", VX_BAD_PARAM_POINTER,
    VX_BAD_PARAM_POINTER, VX_PARAM_TEXTS("Tqr RORIRA V2"), VX_FRAME_TEXTS("Tqr RORIRA V2", "Tx "));

}  // namespace

// The module test passes this name as --entry.
VX_DEFINE_MODULE_TABLE(apmi_rorira_v2, kDesc)
VX_DEFINE_MODULE_ENTRIES(apmi_rorira_v2, kDesc)
