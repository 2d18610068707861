// The framework-wide servers of the sample road: the sensor-manager server
// over the sensor list, the sample-event-channel server over the channel
// manager, and the shared-memory regions that direct channels write into.

#include <climits>
#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_sensor_servers.h"
#include "vud/vud_sh_mem_map.h"
#include "vud/vud_small_servers.h"

namespace vud {
namespace {

class SensorList final : public VudSensorListSource {
 public:
  VudErr GetSensorServers(VudVector<refcount::reffed_ptr<VudServer>>* out) override {
    VudVector<refcount::reffed_ptr<VudSensor>> sensors;
    VudErr err = VudSensorMgr::GetSensorList(&sensors);
    if (err != kErrNone) return err;
    for (auto& sensor : sensors) {
      err = out->push_back(refcount::reffed_ptr<VudServer>(sensor));
      if (err != kErrNone) return err;
    }
    return kErrNone;
  }
};

class ChannelRegistry final : public VudSampleChannelRegistry {
 public:
  VudErr RegisterChannel(VudServerReq* req, uint32_t* handle) override {
    refcount::reffed_ptr<VudSampleEventChannel> channel;
    VudErr err = VudSampleEventChannelMgr::RegisterChannel(req, &channel);
    if (err == kErrNone) *handle = channel->handle();
    return err;
  }
  VudErr UnregisterChannel(uint32_t handle) override {
    return VudSampleEventChannelMgr::UnregisterChannel(handle);
  }
};

SensorList g_sensor_list;
ChannelRegistry g_channel_registry;
refcount::reffed_ptr<VudSensorMgrServer> g_sensor_mgr_server;
refcount::reffed_ptr<VudSampleEventChannelServer> g_channel_server;

// A client's region as the emulated map shows it. Only what is written is
// mapped: a write outside the mapped range maps its own range in place of
// the previous one, so a channel holds one record's buffer whatever size
// the client gave for its region. The channel writes a record and then its
// counter inside it, so one record costs one mapping.
class ShMemRegion final : public VudDirectChannelRegion {
 public:
  // Ranges are placed by a signed 32-bit offset: a larger region is used up
  // to there.
  static constexpr uint32_t kMaxMappedSize = INT32_MAX;

  ~ShMemRegion() override { Unmap(); }

  VudErr Init(uint64_t handle, uint32_t size, VudTransport* transport) {
    map_ = refcount::AdoptRef(new (kVudHeapMain) VudServerShMemMap(handle, size));
    if (!map_) return kErrNoMem;
    map_->SetTransportServer(transport);
    size_ = size < kMaxMappedSize ? size : kMaxMappedSize;
    return kErrNone;
  }

  VudErr Write(uint32_t offset, const void* bytes, uint32_t size) override {
    if (offset > size_ || size > size_ - offset) return kErrOutOfRange;
    if (size == 0) return kErrNone;
    if (!IsMapped(offset, size)) {
      Unmap();
      VudErr err = map_->MapRange(static_cast<int32_t>(offset), size, &range_);
      if (err != kErrNone) return err;
    }
    const uint32_t at = offset - static_cast<uint32_t>(range_.offset);
    std::memcpy(range_.buffer + at, bytes, size);
    return map_->Flush(&range_, at, size);
  }
  uint32_t size() const override { return size_; }

 private:
  bool IsMapped(uint32_t offset, uint32_t size) const {
    const uint64_t begin = static_cast<uint32_t>(range_.offset);
    return range_.buffer != nullptr && offset >= begin &&
           uint64_t{offset} + size <= begin + range_.size;
  }
  void Unmap() {
    if (map_ && range_.buffer != nullptr) map_->UnmapRange(&range_);
  }

  refcount::reffed_ptr<VudServerShMemMap> map_;
  VudShMemRange range_;
  uint32_t size_ = 0;
};

}  // namespace

VudErr VudShMemDirectRegionFactory(uint64_t sh_mem_handle, uint32_t size, VudTransport* transport,
                                   refcount::reffed_ptr<VudDirectChannelRegion>* out) {
  auto* region = new (kVudHeapMain) ShMemRegion();
  if (region == nullptr) return kErrNoMem;
  refcount::reffed_ptr<ShMemRegion> ref = refcount::AdoptRef(region);
  VudErr err = region->Init(sh_mem_handle, size, transport);
  if (err != kErrNone) return err;
  out->reset(region);
  return kErrNone;
}

namespace internal {

VudErr AddSensorMgrServer() {
  g_sensor_mgr_server = refcount::AdoptRef(new (kVudHeapMain) VudSensorMgrServer(&g_sensor_list));
  VudErr err = g_sensor_mgr_server ? VudServerMgr::AddServer(g_sensor_mgr_server.get()) : kErrNoMem;
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create a VUD sensor manager server.");
    g_sensor_mgr_server = nullptr;
  }
  return err;
}

void RemoveSensorMgrServer() {
  if (!g_sensor_mgr_server) return;
  VudServerMgr::RemoveServer(g_sensor_mgr_server.get());
  g_sensor_mgr_server = nullptr;
}

VudErr AddSampleChannelServer() {
  g_channel_server =
      refcount::AdoptRef(new (kVudHeapMain) VudSampleEventChannelServer(&g_channel_registry));
  VudErr err = g_channel_server ? VudServerMgr::AddServer(g_channel_server.get()) : kErrNoMem;
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create a VUD sample event channel server.");
    g_channel_server = nullptr;
  }
  return err;
}

void RemoveSampleChannelServer() {
  if (!g_channel_server) return;
  VudServerMgr::RemoveServer(g_channel_server.get());
  g_channel_server = nullptr;
}

}  // namespace internal
}  // namespace vud
