// Front end of the EF module (voice_ef_module).
#include "voice/ef_lib.h"
#include "voice/vx_module.h"

// Describes the EF module to the shared front end through constant tables, with no processing code
// of its own. The parameter and monitor tables map outside ids to library values, kDesc gathers
// the module's settings and texts, and the closing macros take kDesc under the same module prefix
// as this line.
VX_MODULE_PROLOGUE(apmi_sonvyre_ef)

namespace {

using namespace vx::fe::access;  // NOLINT: the parameter tables' access rules

// Each row pairs an outside id with the library's id and an access rule; 0x08001072, for example,
// becomes library id 0x8.
constexpr vx::fe::PidEntry kPids[] = {
    {0x0800106E, 0x4, kSetGet},
    {0x0800106F, 0x6, kSetGet},
    {0x08001070, 0xA, kSetGet},
    {0x08001071, 0xD, kSetGet},
    {0x08001072, 0x8, kGetInitialised},
    {0x08001073, 0xC, kGetInitialised},
    {0x08001074, 0x10, kGetInitialised},
    {0x08001075, 0x9, kGetInitialised},
    {0x080010B9, 0x2, kSetGet},
    {0x080011C9, 0x1C, kGetInitialised},
    {0x080011CA, 0x1B, kSetGet},
    {0x080011CB, 0x12, kSetGet},
    {0x080011CC, 0x14, kGet},
    {0x080011CD, 0x15, kGetInitialised},
    {0x080011D7, 0x1D, kSetGet},
    {vx::fe::kEfModelParam, vx::fe::kEfModelLibParam, kSet},
};

constexpr uint32_t kMonitorIds[] = {0x08001072, 0x080010AF, 0x0800108D, 0x080010AD, 0x080010AE,
                                    0x080010B0, 0x08001075, 0x080010B1, 0x08001073, 0x08001074,
                                    0x080011C9, 0x080011CD, 0x080011DA};
// Entries pair by position with kMonitorIds, so both arrays must keep the same length and order:
// 0x08001075 at index 6 goes with 0x2012.
constexpr int32_t kMonitorSizes[] = {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2012,
                                     0x2011, 0x2010, 0x2018, 0x201F, 0x2020, 0x2021};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(ef_lib);

const vx::fe::ModuleDesc kDesc = VX_MODULE_DESC(
    apmi_sonvyre_ef, kEf, APMI_SONVYRE_EF_MODULE_ID, 1232, 50176, 20, false, 0, 4, kMonitorIds,
    kMonitorSizes, "TqrA RADU", "APMI V2 TqrA RADU Init FAILED received bad pointer",
    "TqrA RADU end FAILED received bad property pointer",
    " TqrA RADU process FAILED received bad property pointer",
    "Error! Received bad pointer in radu set_properties",
    "Error! Received bad pointer in radu get_properties", VX_BAD_PARAM_POINTER,
    VX_BAD_PARAM_POINTER, VX_PARAM_TEXTS("TqrA RADU"), VX_FRAME_TEXTS("TqrA RADU", "Tx "));

}  // namespace

VX_DEFINE_MODULE_TABLE(apmi_sonvyre_ef, kDesc)
VX_DEFINE_MODULE_ENTRIES(apmi_sonvyre_ef, kDesc)
