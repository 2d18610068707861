#pragma once

// Framework-wide servers besides the sensors and the registry: the sensor
// list, registration of sample channels, time synchronisation with the
// application processor, and the display state it reports.

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_server.h"
#include "vud/vud_vector.h"

namespace vud {

inline constexpr VudUuid kVudSensorMgrServerUuid = {
    {0xf0cb316bu, 0xa1144a74u, 0x8aaee8d4u, 0x4dfc093eu}};
inline constexpr VudUuid kVudSampleEventChannelServerUuid = {
    {0x2c5f18cau, 0x956f4264u, 0x8327d243u, 0x39e16eb3u}};
inline constexpr VudUuid kVudTimeServerUuid = {
    {0x181bb88bu, 0x9f294c25u, 0xb4de450au, 0x41c5cbd8u}};
inline constexpr VudUuid kVudDispInfoServerUuid = {
    {0x24c68ea8u, 0xed2a4010u, 0xaaa5b9cau, 0xd2eea2d6u}};

// --- sensor list -------------------------------------------------------------------

// What the sensor-manager server needs of the sensor manager: the
// registered sensors (each one a server) in list order.
class VudSensorListSource {
 public:
  virtual VudErr GetSensorServers(VudVector<refcount::reffed_ptr<VudServer>>* out) = 0;

 protected:
  ~VudSensorListSource() = default;
};

// Answers the sensor list (5) and whether the list is complete (1007).
class VudSensorMgrServer : public VudServer {
 public:
  explicit VudSensorMgrServer(VudSensorListSource* sensors);
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessSensorListReq(VudServerReq* req);
  VudErr ProcessSensorListStatusReq(VudServerReq* req);

  VudSensorListSource* sensors_;
};

// --- sample channels ---------------------------------------------------------------

// What the sample-event-channel server needs of the channel manager.
class VudSampleChannelRegistry {
 public:
  // Registers a channel for a registration request (type 15: its shared
  // memory handle and size, and its transport) and gives its handle.
  virtual VudErr RegisterChannel(VudServerReq* req, uint32_t* handle) = 0;
  virtual VudErr UnregisterChannel(uint32_t handle) = 0;

 protected:
  ~VudSampleChannelRegistry() = default;
};

// Registers (15) and unregisters (16) sample channels of clients.
class VudSampleEventChannelServer : public VudServer {
 public:
  explicit VudSampleEventChannelServer(VudSampleChannelRegistry* channels);
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessRegisterReq(VudServerReq* req);
  VudErr ProcessUnregisterReq(VudServerReq* req);

  VudSampleChannelRegistry* channels_;
};

// --- time ----------------------------------------------------------------------------

// Synchronises the framework clock with the application processor's (11)
// and tells the current time (25). Made and registered by the time
// manager's VudTimeMgr::InitServer.
class VudTimeServer : public VudServer {
 public:
  VudTimeServer();
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessSyncTimeReq(VudServerReq* req);
  VudErr ProcessGetTimeReq(VudServerReq* req);
};

// --- display information -------------------------------------------------------------

struct VudDispInfoContent {
  uint8_t display_id;
  uint8_t status;
  uint32_t refresh_rate;
  uint32_t brightness;
  float leakage;
  float luma;
  uint32_t op_hz;
  uint32_t te2_rate;
  int8_t pwm_mode;
  uint8_t version;
  float leakage_arr[5];
  float luma_arr[3];
  uint8_t context_bits;
  uint64_t timestamp_ns;
};

// The display state, as republished inside the firmware.
class VudDispEvent : public VudEvent {
 public:
  static VudErr DispatchDispEvent(const VudDispInfoContent& content);
  const VudDispInfoContent& content() const { return content_; }

 private:
  explicit VudDispEvent(const VudDispInfoContent& content) : content_(content) {}
  VudDispInfoContent content_;
};

// Receives the display state from the application processor (1001).
class VudDispInfoServer : public VudServer {
 public:
  static constexpr uint32_t kMaxLuma = 3;
  static constexpr uint32_t kMaxLeakage = 5;

  VudDispInfoServer();
  VudErr Init();
  void Deinit() override;
  VudErr ProcessReq(VudServerReq* req) override;
  VudEventType* event_type() const { return event_type_.get(); }

 private:
  VudErr ProcessDisplayInfo(VudServerReq* req);

  refcount::reffed_ptr<VudEventType> event_type_;
};

class VudDispInfoServerMgr {
 public:
  static VudErr Init();
  static void Deinit();
  // The event type display listeners subscribe to (null before Init).
  static VudEventType* GetDispEventType();
};

}  // namespace vud
