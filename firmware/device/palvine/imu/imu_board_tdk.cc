#define PW_LOG_MODULE_NAME "ImuBoard"

#include "pw_log/log.h"
#include "vek/device/palvine/imu/imu_device.h"
#include "vek/sensors/imu/fixed_rate_sensor.h"
#include "vek/sensors/imu/tdk/icm45686/device_mgr.h"
#include "vud/vud_registry.h"

namespace vek::device::palvine::imu {
namespace {

using sensors::imu::tdk::icm45686::DeviceMgrImpl;

struct Prop {
  const char* key;
  const char* value;
};

// The chip's registry node: the bus, both interrupt ids (the FIFO flag is
// the chip's INT2 on the board's line 2, motion its INT1 on line 1) and the
// sensors' children.
constexpr Prop kChip[] = {{"bus_name", "vek_spi_4"},
                          {"bus_freq_hz", "8000000"},
                          {"spi_mode", "0"},
                          {"spi_word_size", "8"},
                          {"intr_id_1", "2"},
                          {"intr_id_2", "1"},
                          {"orientation_transform", "-2 -1 -3"}};
constexpr Prop kMotionSensor[] = {{"orientation_transform", "-2 -1 -3"},
                                  {"dynamic_power_mode", "0"},
                                  {"fifo_support", "1"},
                                  {"shutdown_mode", "0"},
                                  {"low_power", "0"}};
constexpr Prop kFixedRate[] = {{"orientation_transform", "-2 -1 -3"}};

vud::VudErr AddNode(const char* path, pw::span<const Prop> props) {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  vud::VudErr err = vud::VudRegistryMgr::AddNodeWithPath(path, &node);
  for (const Prop& p : props) {
    if (err != vud::kErrNone) break;
    err = node->SetProp(p.key, p.value, false);
  }
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: registry node %s failed", err, path);
  return err;
}

// The manager with the chip's registry node, made before the device comes
// up.
class BoardDeviceMgr : public DeviceMgrImpl {
 public:
  using DeviceMgrImpl::DeviceMgrImpl;
  vud::VudErr Init() override {
    for (auto [path, props] : std::initializer_list<std::pair<const char*, pw::span<const Prop>>>{
             {"/dev/icm45686/0", kChip},
             {"/dev/icm45686/0/accel", kMotionSensor},
             {"/dev/icm45686/0/gyro", kMotionSensor},
             {"/dev/icm45686/0/temp", {}},
             {"/dev/icm45686/0/accel50", kFixedRate},
             {"/dev/icm45686/0/accel100", kFixedRate},
             {"/dev/icm45686/0/gyro50", kFixedRate},
             {"/dev/icm45686/0/gyro100", kFixedRate}}) {
      const vud::VudErr err = AddNode(path, props);
      if (err != vud::kErrNone) return err;
    }
    return DeviceMgrImpl::Init();
  }
};

}  // namespace

sensors::DeviceMgrBase& GetDeviceMgr() {
  // The chip on the IMU's SPI bus, 1024-byte transfers.
  static sensors::imu::tdk::icm45686::IoSpiImpl io;
  // Two fixed-rate accelerometers (50, 100 Hz) and gyroscopes, with this
  // chip's ranges and resolutions.
  static sensors::imu::FixedRateImuSensors fixed_rate(sensors::imu::kTdkFixedRateChip);
  static BoardDeviceMgr device_mgr(io, false, fixed_rate.accel, fixed_rate.gyro);
  return device_mgr;
}

}  // namespace vek::device::palvine::imu
