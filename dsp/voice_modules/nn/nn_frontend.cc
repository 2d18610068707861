// Front end of the NN and NN_NS modules (voice_nn_module). Both share one
// module table and one algorithm table; the adapter tells them apart by
// module id.
#include "voice/nn_lib.h"
#include "voice/vx_module.h"

// Describes the two modules to the shared voice front end through constant tables and macros, with
// no processing of its own. Requests arrive under 32-bit parameter ids, which the table maps to
// the library's short ids before they reach nn_lib. Each module then has its own descriptor, which
// ties that mapping to a module id, a pair of monitor lists and the log texts.
VX_MODULE_PROLOGUE(apmi_sonvyre_nn)

namespace {

using namespace vx::fe::access;  // NOLINT: the parameter tables' access rules

// Each row gives the outside id, the id the library knows and the allowed direction. For example
// 0x080011CE becomes library parameter 3 and may be set and read, while 0x080011D5 becomes 0x19
// and may only be read.
constexpr vx::fe::PidEntry kPids[] = {
    {0x080011CE, 0x3, kSetGet},
    {0x080011CF, 0x5, kSetGet},
    {0x080011D0, 0x9, kSetGet},
    {0x080011D1, 0xB, kSetGet},
    {0x080011D2, 0xD, kSetGet},
    {0x080011D3, 0xF, kSetGet},
    {0x080011DC, 0x2A, kSetGet},
    {0x08001366, 0x2E, kSetGet},
    {0x08001367, 0x30, kSetGet},
    {0x08001368, 0x2C, kSetGet},
    {0x08001369, 0x32, kSetGet},
    {0x08001370, 0x1026, kSetGet},
    {0x0800137F, 0x3A, kSetGet},
    {0x08001380, 0x1028, kSetGet},
    {vx::fe::kNnModelParam, vx::fe::kNnModelLibParam, kSet},
    {0x080011D5, 0x19, kGet},
    {0x080011D6, 0x14, kGetInitialised},
    {0x080011DD, 0x37, kGetInitialised},
    {0x0800136A, 0x38, kGetInitialised},
    {0x08001371, 0x39, kGetInitialised},
    {0x08001381, 0x1030, kGetInitialised},
};

// Entry i here belongs to entry i of kNnMonitorSizes, so the two arrays must keep the same length
// and order: 0x080010AF is fourth from the end of neither list but third in both, paired with
// 0x2001.
constexpr uint32_t kNnMonitorIds[] = {0x080011D6, 0x080011DD, 0x080010AF, 0x080010B0,
                                      0x0800108D, 0x080010AD, 0x080010B1, 0x080011DA,
                                      0x0800136A, 0x08001371, 0x08001381};
constexpr int32_t kNnMonitorSizes[] = {0x2000, 0x2020, 0x2001, 0x2005, 0x2002, 0x2003,
                                       0x2011, 0x2021, 0x2022, 0x2023, 0x2024};
// A subset of the list above without 0x080010AF, 0x080010B0, 0x0800108D and 0x0800136A; the
// remaining ids keep the same partners, for example 0x080010AD with 0x2003.
constexpr uint32_t kNnNsMonitorIds[] = {0x080011D6, 0x080011DD, 0x080010AD, 0x080010B1,
                                        0x080011DA, 0x08001371, 0x08001381};
constexpr int32_t kNnNsMonitorSizes[] = {0x2000, 0x2020, 0x2003, 0x2011, 0x2021, 0x2023, 0x2024};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(nn_lib);

#define NN_TEXTS(init_null)                                                          \
  "TQRA TNN", init_null, "TQRA TNN end FAILED received bad property pointer",        \
      " Sonvyre TQRA TNN process FAILED received bad property pointer",              \
      "Error! Received bad pointer in TQRA NN set_properties",                       \
      "Error! Received bad pointer in TQRA NN get_properties", VX_BAD_PARAM_POINTER, \
      VX_BAD_PARAM_POINTER, VX_PARAM_TEXTS("TQRA TNN"), VX_FRAME_TEXTS("TQRA TNN", "Tx ")

const vx::fe::ModuleDesc kNnDesc = VX_MODULE_DESC(
    apmi_sonvyre_nn, kNn, APMI_SONVYRE_NN_MODULE_ID, 824, 76800, 20, true, 0, 2, kNnMonitorIds,
    kNnMonitorSizes, NN_TEXTS("APMI V2 TQRA TNN Init FAILED received bad pointer"));

// Differs from kNnDesc only in module id, monitor lists and the init text.
const vx::fe::ModuleDesc kNnNsDesc = VX_MODULE_DESC(
    apmi_sonvyre_nn, kNn, APMI_SONVYRE_NN_NS_MODULE_ID, 824, 76800, 20, true, 0, 2, kNnNsMonitorIds,
    kNnNsMonitorSizes,
    NN_TEXTS("apmi_sonvyre_nn_ns_init(): TQRA TNN_NS Init FAILED received bad pointer"));

}  // namespace

VX_DEFINE_MODULE_TABLE(apmi_sonvyre_nn, kNnDesc)
VX_DEFINE_MODULE_ENTRIES(apmi_sonvyre_nn, kNnDesc)
VX_DEFINE_MODULE_ENTRIES(apmi_sonvyre_nn_ns, kNnNsDesc)
