#include "vsc/vsc_types.h"

namespace vsc {
namespace {

struct TypeRow {
  uint32_t vscType;  // without the index byte
  uint8_t chreType;
  uint8_t vudType;
  uint8_t values;
  PayloadKind payload;
};

constexpr TypeRow kTypes[] = {
    {0x10001, 1, 0, 0, PayloadKind::None},
    {0x10002, 8, 0, 0, PayloadKind::None},
    {0x10003, 0, 24, 3, PayloadKind::ThreeAxis},
    {0x10004, 6, 0, 0, PayloadKind::None},
    {0x10005, 12, 0, 0, PayloadKind::None},
    {0x10006, 10, 0, 0, PayloadKind::None},
    {0x10008, 13, 0, 0, PayloadKind::None},
    {0x10009, 0, 22, 3, PayloadKind::ThreeAxis},
    {0x1000a, 0, 23, 3, PayloadKind::ThreeAxis},
    {0x1000b, 0, 27, 5, PayloadKind::QuaternionAccuracy},
    {0x1000f, 0, 20, 4, PayloadKind::Quaternion},
    {0x10011, 0, 28, 0, PayloadKind::Occurrence},
    {0x10012, 0, 29, 1, PayloadKind::Byte},
    {0x10013, 0, 30, 2, PayloadKind::Uint64},
    {0x10014, 0, 21, 5, PayloadKind::QuaternionAccuracy},
    {0x10016, 0, 31, 0, PayloadKind::Occurrence},
    {0x10019, 0, 17, 1, PayloadKind::Byte},
    {0x1001b, 0, 16, 1, PayloadKind::Byte},
    {0x10024, 0, 53, 1, PayloadKind::Float},
    {0x20001, 0, 18, 1, PayloadKind::Byte},
    {0x20002, 2, 0, 0, PayloadKind::None},
    {0x20003, 3, 0, 0, PayloadKind::None},
    {0x20004, 0, 15, 1, PayloadKind::Byte},
    {0x20005, 0, 14, 3, PayloadKind::ThreeAxis},
    {0x20006, 193, 0, 0, PayloadKind::None},
    {0x20007, 0, 26, 3, PayloadKind::ThreeAxis},
    {0x20008, 196, 0, 0, PayloadKind::None},
    {0x20009, 197, 0, 0, PayloadKind::None},
    {0x2000a, 0, 19, 6, PayloadKind::SixAxis},
    {0x2000b, 0, 25, 3, PayloadKind::ThreeAxis},
    {0x2000d, 0, 51, 6, PayloadKind::SixAxis},
    {0x2000e, 204, 0, 0, PayloadKind::None},
    {0x2000f, 0, 52, 1, PayloadKind::Byte},
    {0x20010, 0, 48, 16, PayloadKind::SixteenAxis},
    {0x20012, 202, 0, 0, PayloadKind::None},
    {0x20013, 203, 0, 0, PayloadKind::None},
};

const TypeRow* findRow(uint32_t vscType) {
  const uint32_t base = vscType & kVscTypeMask;
  for (const TypeRow& row : kTypes) {
    if (row.vscType == base) return &row;
  }
  return nullptr;
}

using V = RegistryValue;
constexpr RegistryValue kRegistryValues[kVscRegistryTypeCount] = {
    {nullptr, "single_tap_enable", V::U8, 1},
    {nullptr, "long_press_enable", V::U8, 1},
    {"auto_brightness", "debug_enable", V::U8, 1},
    {"auto_brightness", "dual_als", V::U8, 1},
    {nullptr, "hinge_angle_enable", V::U8, 1},
    {nullptr, "hinge_angle_lidevent_filter", V::U8, 1},
    {nullptr, "hinge_angle_base_rotation", V::Floats, 36},
    {nullptr, "hinge_angle_cover_rotation", V::Floats, 36},
    {"binned_brightness", "dual_als", V::U8, 1},
    {"binned_brightness", "debounce_time_ms", V::U32, 4},
    {"binned_brightness", "num_of_bins", V::U8, 1},
    {"binned_brightness", "first_bin_id", V::U8, 1},
    {"binned_brightness", "brightening_lux_thresh", V::FloatArray, 4},
    {"binned_brightness", "darkening_lux_thresh", V::FloatArray, 4},
    {nullptr, "virtual_alsp", V::U8, 1},
    {"auto_brightness", "lux_remap", V::Floats, 12},
    {"auto_brightness", "lux_debounce_up", V::Floats, 12},
    {"auto_brightness", "lux_debounce_down", V::Floats, 12},
    {"auto_brightness", "max_lux_scaling", V::Floats, 12},
    {"auto_brightness", "filter_configs", V::IntArray, 4},
    {"auto_brightness", "als_startup_filter", V::FloatArray, 4},
    {"device_pickup", "tablet_mode", V::U8, 1},
    {"device_pickup", "landscape_config", V::IntArray, 4},
    {"device_pickup", "landscape_modes", V::IntArray, 4},
    {"device_pickup", "dual_accel", V::U8, 1},
    {nullptr, "fusion_imu_period", V::U32, 4},
    {"auto_brightness", "sampling_interval_overwrite_ms", V::Int, 4},
    {"auto_brightness", "fusion_algo_select", V::U8, 1},
    {"auto_brightness", "simple_fusion_algo_config", V::FloatArray, 4},
    {"auto_brightness", "start_without_als_wait_times_ms", V::U32, 4},
    {"lift_to_wake", "enable_landscape_mode", V::U8, 1},
    {"lift_to_wake", "enable_dual_imu_mode", V::U8, 1},
    {"auto_brightness", "filter_retune_configs", V::IntArray, 4},
    {"binned_brightness", "rich_aod_debounce_time_ms", V::U32, 4},
};

}  // namespace

uint8_t getSensorTypeFromVscSensorType(uint32_t vscType, uint8_t* index) {
  const TypeRow* row = findRow(vscType);
  if (index != nullptr) *index = static_cast<uint8_t>(vscType >> kVscIndexShift);
  return row != nullptr ? row->chreType : 0;
}

uint32_t getVscSensorTypeFromSensorType(uint8_t chreType, uint8_t index) {
  const uint32_t indexBits = uint32_t{index} << kVscIndexShift;
  constexpr uint8_t kAlternateAccelerometer = 195;
  if (chreType == kAlternateAccelerometer) return 0x10001 | indexBits;
  for (const TypeRow& row : kTypes) {
    if (row.chreType != 0 && row.chreType == chreType) return row.vscType | indexBits;
  }
  return 0x10000 | indexBits;
}

uint8_t getVudSensorTypeFromVscSensorType(uint32_t vscType) {
  const TypeRow* row = findRow(vscType);
  return row != nullptr ? row->vudType : 0;
}

uint32_t getDataSizeFromVscSensorType(uint32_t vscType) {
  const TypeRow* row = findRow(vscType);
  return row != nullptr && row->vudType != 0 ? row->values : 1;
}

PayloadKind getPayloadKindFromVscSensorType(uint32_t vscType) {
  const TypeRow* row = findRow(vscType);
  return row != nullptr ? row->payload : PayloadKind::None;
}

bool isBiasSensor(uint32_t vscType) {
  const uint32_t base = vscType & kVscTypeMask;
  return base == 0x10001 || base == 0x10002 || base == 0x10004;
}

const RegistryValue* getRegistryValue(uint32_t registryType) {
  return registryType < kVscRegistryTypeCount ? &kRegistryValues[registryType] : nullptr;
}

}  // namespace vsc
