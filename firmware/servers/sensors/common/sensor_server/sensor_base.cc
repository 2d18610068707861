/*
 * Connects sensors to the registry, the sensor manager and requests from a peer. Init reads the
 * node's identity before the framework sensor initialises, then notes the node's path, loads the
 * changeable properties, joins the manager and last starts the telemetry timer. A request enters
 * at the most derived ProcessReq and falls back level by level: register and ping requests stop at
 * the hardware sensor, sensor mode at the base, the rest go to the framework. The enabled flag
 * links these paths: properties and mode requests set it, and ApplyConfig refuses an active sensor
 * while it is off.
 */
#include "vek/sensors/sensor_base.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/prop_loader.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_sensor_mgr.h"

namespace vek::sensors {

using vud::VudErr;

namespace {

constexpr uint8_t kFlushSampleFifoKind = 0;

// A signed 64-bit property; kErrNotFound when absent.
VudErr GetInt64Prop(vud::VudRegistryNode* node, const char* name, int64_t* out) {
  vud::VudRegistryPropValue value;
  VudErr err = node->GetPropValue(name, &value);
  if (err != vud::kErrNone) return err;
  // A null value becomes an empty string, so the parser and the log get a valid pointer; the
  // emptiness check below then rejects it.
  const char* text = value.Get() != nullptr ? value.Get() : "";
  char* end = nullptr;
  // strtoll reports overflow through errno and leaves it alone on success, so an old ERANGE would
  // make a good value look out of range.
  errno = 0;
  // Base 0 takes the base from the prefix: "16" and "0x10" both give 16, while "010" is octal and
  // gives 8.
  const long long v = std::strtoll(text, &end, 0);
  // Refuses empty text, text without digits, trailing characters and overflow: "12ms" stops at the
  // m and fails. *out is not written on failure, so the caller's field keeps its value.
  if (*text == '\0' || end == text || *end != '\0' || errno == ERANGE) {
    PW_LOG_ERROR("Failed to parse property %s value \"%s\" as a 64-bit integer.", name, text);
    return vud::kErrInvalidArg;
  }
  *out = static_cast<int64_t>(v);
  return vud::kErrNone;
}

// Absent properties are no error: the field keeps its value.
VudErr Optional(VudErr err) { return err == vud::kErrNotFound ? vud::kErrNone : err; }

}  // namespace

// The arguments are defaults: a node given to Init can replace type, vendor, range and SRC
// support. The vendor pointer is stored, not its text, so the string must outlive the sensor or be
// replaced by the node's.
SensorBase::SensorBase(const char* name, const char* vendor, vud::VudSensorType type,
                       float max_range, bool src_supported, bool telemetry_enabled)
    : VudSensor(uint32_t{0}), telemetry_enabled_(telemetry_enabled) {
  set_name(name);
  this->vendor = vendor;
  this->type = type;
  this->max_range = max_range;
  this->src_supported = src_supported;
  estimate_batch_start = false;
}

// The timer's callback holds a raw pointer to this sensor, so the timer is cancelled before the
// object goes away.
SensorBase::~SensorBase() {
  StopTelemetryTimer();
  telemetry_timer_ = nullptr;
}

// Because this is noexcept, a new expression tests the result: on null it skips the constructor
// and yields null.
void* SensorBase::operator new(size_t size) noexcept { return vud::VudBase::operator new(size); }

// A delete expression runs the destructor first and then lands here. Sensors destroyed without
// delete, such as those on the stack or in a std::optional, don't pass through this function.
void SensorBase::operator delete(void* p) noexcept {
  (void)p;
  PW_CRASH("Sensors are static objects and are never deleted.");
}

// The reads form a chain: each runs if the one before succeeded or its property was absent, so the
// first real error ends it. Fields taken before that error keep their new values.
VudErr SensorBase::ReadIdentity(vud::VudRegistryNode* node) {
  VudErr err = Optional(node->GetPropValue("type", &type));
  if (err == vud::kErrNone) err = Optional(node->GetPropValue("max_range", &max_range));
  if (err == vud::kErrNone) err = Optional(node->GetPropValue("resolution", &resolution));
  if (err == vud::kErrNone) err = Optional(GetInt64Prop(node, "min_delay_ns", &min_delay_ns));
  if (err == vud::kErrNone) err = Optional(GetInt64Prop(node, "max_delay_ns", &max_delay_ns));
  if (err == vud::kErrNone) {
    vud::VudRegistryPropValue value;
    // The raw error is kept until the value has been used. Passing it through Optional first would
    // turn an absent vendor into success and make it look as if it had been read.
    err = node->GetPropValue("vendor", &value);
    if (err == vud::kErrNone && value.Get() != nullptr) {
      // Copied into the sensor's own buffer, cut to fit, because value goes out of scope at the
      // end of this block while the vendor pointer stays in use.
      std::snprintf(vendor_, sizeof(vendor_), "%s", value.Get());
      vendor = vendor_;
    }
    err = Optional(err);
  }
  if (err == vud::kErrNone) {
    err = Optional(GetInt64Prop(node, "min_batching_latency_ns", &min_batching_latency_ns));
  }
  if (err == vud::kErrNone) {
    err = Optional(node->GetPropValue("on_change_threshold", &on_change_threshold));
  }
  if (err == vud::kErrNone) {
    int cap = 0;
    err = node->GetPropValue("transform_level_cap", &cap);
    if (err == vud::kErrNone) {
      // Checked while still an int, because narrowing first could hide a bad value: 256 becomes 0
      // as an int8_t and would pass. The accepted values are -1 to 3.
      if (cap < -1 || cap > 3) {
        PW_LOG_ERROR("Transform level cap %d out of range.", cap);
        return vud::kErrOutOfRange;
      }
      set_transform_level_cap(static_cast<int8_t>(cap));
    }
    err = Optional(err);
  }
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to read the identity of sensor \"%s\" with error %d.", name(),
                 static_cast<int>(err));
  }
  return err;
}

// A null node is allowed: identity and path are skipped and the constructor's values stay. By the
// time the manager receives the sensor, its enabled flag, SRC support and priority have been
// loaded. An error ends the sequence at once and doesn't undo the steps before it.
VudErr SensorBase::Init(vud::VudRegistryNode* node) {
  // A path left from an earlier Init would let events of the old node through. While the path is
  // empty, the event handler reacts to "/settings" alone.
  registry_path_.clear();
  if (node != nullptr) {
    // The framework sensor derives from these (its requantisation step).
    VudErr err = ReadIdentity(node);
    if (err != vud::kErrNone) return err;
  }
  VudErr err = vud::VudSensor::Init(node);
  if (err != vud::kErrNone) return err;
  if (node != nullptr) {
    err = vud::VudRegistryMgr::GetNodePath(node, &registry_path_);
    if (err != vud::kErrNone) return err;
  }
  err = LoadProperties();
  if (err != vud::kErrNone) return err;
  err = vud::VudSensorMgr::AddSensor(this);
  if (err != vud::kErrNone) return err;
  // Last, so that a failure in an earlier step leaves no timer running.
  if (telemetry_enabled_) err = StartTelemetryTimer();
  return err;
}

// The timer and the registry listener both call back with a raw pointer to this sensor, so they
// are stopped before the worker is dropped and the framework sensor shuts down. A sensor to be
// used again needs its worker set anew before the next Init.
void SensorBase::Deinit() {
  if (telemetry_enabled_) StopTelemetryTimer();
  UnregisterConfigurationListener();
  set_worker(nullptr);
  vud::VudSensor::Deinit();  // leaves the sensor manager
}

// Runs from Init and again on each registry change at or below the node. Each value is loaded into
// a local that starts as the current setting, so an absent property changes nothing, and a message
// is logged when the value differs. Values stored before a failing property stay in force.
VudErr SensorBase::LoadProperties() {
  vud::VudRegistryNode* registry_node = node();
  if (registry_node == nullptr) return vud::kErrNone;
  bool enabled = enabled_;
  VudErr err = LoadOptionalEnumProp(registry_node, "enabled", enabled, true);
  if (err != vud::kErrNone) return err;
  if (enabled != enabled_) PW_LOG_INFO("\"%s\" is %senabled", name(), enabled ? "" : "not ");
  enabled_ = enabled;

  bool src = src_supported;
  err = LoadOptionalEnumProp(registry_node, "src_supported", src, true);
  if (err != vud::kErrNone) return err;
  if (src != src_supported) {
    PW_LOG_INFO("\"%s\": SRC is %ssupported", name(), src ? "" : "not ");
  }
  src_supported = src;

  // The property is read as unsigned while the field is an int32_t, so both sides of the
  // comparison below are unsigned and the result is cast back when stored.
  unsigned int prio = static_cast<unsigned int>(priority);
  err = LoadOptionalProp<unsigned int, unsigned int>(registry_node, "priority", prio, true);
  if (err != vud::kErrNone) return err;
  if (prio != static_cast<unsigned int>(priority)) {
    PW_LOG_INFO("%s: priority set to %u", name(), prio);
  }
  priority = static_cast<int32_t>(prio);
  return vud::kErrNone;
}

// The flag changes before the node is looked up, so without a node the sensor still switches and
// the caller gets kErrNotFound. Sampling that is already running is not stopped here; the flag
// counts at the next ApplyConfig.
VudErr SensorBase::SetEnabled(bool enabled) {
  enabled_ = enabled;
  vud::VudRegistryNode* registry_node = node();
  if (registry_node == nullptr) {
    PW_LOG_ERROR("Couldn't locate sensor registry node");
    return vud::kErrNotFound;
  }
  // Written without a notification: the flag already holds this value, and an event would make
  // this sensor's own listener load it again.
  return registry_node->SetProp("enabled", enabled ? 1 : 0, /*notify=*/false);
}

// A second call while a listener is registered does nothing and succeeds. The listener is given
// the worker the sensor has at this moment, so set_worker belongs before this call.
VudErr SensorBase::RegisterConfigurationListener() {
  if (registry_listener_ != nullptr) return vud::kErrNone;
  vud::VudRegistryMgrInst* registry = vud::VudRegistryMgr::Instance();
  if (registry == nullptr || registry->event_type() == nullptr) return vud::kErrInvalidState;
  return registry->event_type()->AddListener(worker(), &SensorBase::OnRegistryEvent, this,
                                             &registry_listener_);
}

void SensorBase::UnregisterConfigurationListener() {
  if (registry_listener_ == nullptr) return;
  vud::VudRegistryMgrInst* registry = vud::VudRegistryMgr::Instance();
  if (registry != nullptr && registry->event_type() != nullptr) {
    registry->event_type()->RemoveListener(registry_listener_);
  }
  // Cleared even when the registry is already gone; otherwise a later registration would take the
  // old pointer for a live listener and return early.
  registry_listener_ = nullptr;
}

void SensorBase::OnRegistryEvent(void* ctx, vud::VudEvent* event) {
  static_cast<SensorBase*>(ctx)->RegistryEventHandler(event);
}

// "/settings" must match exactly and goes to its own hook without reloading this sensor's
// properties. Other paths count if they name this sensor's node or something below it.
void SensorBase::RegistryEventHandler(vud::VudEvent* event) {
  auto* change = static_cast<vud::VudRegistryEvent*>(event);
  if (change == nullptr || change->subtype() != vud::kVudRegistryPropModified) return;
  const char* changed = change->path();
  if (std::strcmp(changed, "/settings") == 0) {
    OnSettingsChange(change);
    return;
  }
  // strstr finds an empty string in any text, so without this check a sensor with no node would
  // react to every change.
  if (registry_path_.length() == 0) return;
  const char* found = std::strstr(changed, registry_path_.c_str());
  if (found == nullptr) return;
  // Reads the character just after the match, at the latest the terminator. For "/dev/ppg" it is
  // '\0' in the node's own path, '/' in "/dev/ppg/leds" and '_' in "/dev/ppg_other".
  const char next = found[registry_path_.length()];
  if (next != '/' && next != '\0') return;  // a sibling whose name begins with ours
  (void)LoadProperties();
  // Called after the reload, so an override sees the new values. The reload's result is ignored,
  // so the hook also runs when a property failed to load.
  OnConfigurationChange(changed);
}

VudErr SensorBase::StartTelemetryTimer() {
  // Nanoseconds to whole milliseconds: 5,000,000 ns gives 5.
  telemetry_start_ms_ =
      static_cast<uint64_t>(static_cast<int64_t>(vud::VudGetCurrentTimeNs()) / 1000000);
  // telemetry_timer_ keeps its timer through Deinit, and a second Init starts that same timer
  // again for a new full period.
  return vud::VudTimer::AddTimer(kTelemetryPeriodNs, vud::VudTimer::kPeriodic, worker(),
                                 &SensorBase::OnTelemetryTimer, this, &telemetry_timer_);
}

void SensorBase::StopTelemetryTimer() {
  // The pointer is empty if telemetry was never started. Cancelling doesn't clear it, which is
  // what allows the timer to be started again.
  if (telemetry_timer_) telemetry_timer_->Cancel();
}

void SensorBase::OnTelemetryTimer(void* ctx) {
  static_cast<SensorBase*>(ctx)->TelemetryTimeoutHandler();
}

VudErr SensorBase::ProcessSampleEventWithAccuracy(const float* values, uint32_t count,
                                                  uint64_t timestamp_ns,
                                                  vud::VudSampleAccuracy accuracy) {
  // The limit is inclusive: 90 values pass, 91 are refused. A refused sample doesn't reach the
  // framework, so the last sample stays as it was.
  if (count > kMaxSampleValues) {
    PW_LOG_ERROR("out of supported length %zu", static_cast<size_t>(kMaxSampleValues));
    return vud::kErrNoSpace;
  }
  return ProcessSampleEvent(values, count, timestamp_ns, accuracy, false);
}

VudErr SensorBase::FlushSampleEventFifo() {
  refcount::reffed_ptr<vud::VudSampleEventFifo> fifo;
  const VudErr err = GetSampleFifo(kFlushSampleFifoKind, false, &fifo);
  if (err == vud::kErrNone && fifo) {
    // Raised before the flush begins, so whatever Flush sets off already sees it.
    fifo->set_flush_in_progress(true);
    fifo->Flush(true);
  }
  return err;
}

// Flushing first sends waiting samples on before their FIFO is torn down. If the flush fails, the
// old FIFO stays in place.
VudErr SensorBase::ReInitSampleFifo() {
  const VudErr err = FlushSampleEventFifo();
  if (err != vud::kErrNone) return err;
  SampleFifoDeinit();
  return SampleFifoInit();
}

VudErr SensorBase::ApplyConfig() {
  // Both conditions are needed: a disabled sensor that isn't active still passes its configuration
  // to the framework.
  if (!enabled_ && active()) {
    PW_LOG_WARN("\"%s\" is disabled - failed to apply config", name());
    return vud::kErrUnavailable;
  }
  return vud::VudSensor::ApplyConfig();
}

// The response takes its type from the request, which tells the peer what it answers. The payload
// must already be finished, because FlatBuffers doesn't give out the buffer of an unfinished
// builder.
VudErr SensorBase::Answer(vud::VudServerReq* req, const flatbuffers::FlatBufferBuilder& payload) {
  vud::VudServerResp resp;
  resp.SetRespType(req->GetReqType());
  resp.SetData(payload.GetBufferPointer(), payload.GetSize());
  return SendResp(req, &resp);
}

// status is written on success alone. An unknown operation succeeds and leaves status as the
// caller set it, so the peer is answered with kSensorModeStatusNone.
VudErr SensorBase::ProcessSensorMode(int32_t operation, int32_t& status) {
  switch (operation) {
    case kSensorModeQuery:
      status = enabled_ ? kSensorModeStatusEnabled : kSensorModeStatusDisabled;
      return vud::kErrNone;
    case kSensorModeEnable: {
      const VudErr err = SetEnabled(true);
      if (err != vud::kErrNone) return err;
      status = kSensorModeStatusEnabled;
      return vud::kErrNone;
    }
    case kSensorModeDisable: {
      const VudErr err = SetEnabled(false);
      if (err != vud::kErrNone) return err;
      status = kSensorModeStatusDisabled;
      return vud::kErrNone;
    }
    default:
      return vud::kErrNone;
  }
}

VudErr SensorBase::ProcessSensorModeReq(vud::VudServerReq* req) {
  const vud::VudMsgSensorModeReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != vud::kErrNone) return err;
  int32_t status = kSensorModeStatusNone;
  const VudErr result = ProcessSensorMode(msg->operation(), status);
  vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
  fbb.Finish(vud::CreateVudMsgSensorModeResp(fbb, status));
  // The status goes out even if the operation failed. The error returned afterwards makes the
  // manager send a second answer, so a failed switch gives the peer kSensorModeStatusNone followed
  // by the error.
  err = Answer(req, fbb);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to send sensor mode status response", static_cast<int>(err));
    return err;
  }
  return result;
}

VudErr SensorBase::ProcessReq(vud::VudServerReq* req) {
  if (req->GetReqType() == vud::kVudReqSensorMode) return ProcessSensorModeReq(req);
  return vud::VudSensor::ProcessReq(req);
}

// --- Hardware sensors ---

HwSensorBase::HwSensorBase(const char* name, const char* vendor, vud::VudSensorType type,
                           float max_range, bool src_supported, uint32_t register_width,
                           bool telemetry_enabled)
    : SensorBase(name, vendor, type, max_range, src_supported, telemetry_enabled),
      register_width_(register_width) {}

VudErr HwSensorBase::ProcessReq(vud::VudServerReq* req) {
  switch (req->GetReqType()) {
    case vud::kVudReqRegisterDump:
      return ProcessGetRegisterDumpReq(req);
    case vud::kVudReqPingHwSensor:
      return ProcessPingHwSensorReq(req);
    case vud::kVudReqRegisterWrite:
      return ProcessRegisterWriteReq(req);
    default:
      return SensorBase::ProcessReq(req);
  }
}

// Needs io_ to be set, which the request handler checks. The chosen page stays selected
// afterwards, so a run of writes to one page switches once and the caller has to restore the old
// page.
VudErr HwSensorBase::WriteRegister(uint32_t page, uint32_t address, uint32_t value) {
  if (page != io_->current_page()) {
    const VudErr err = io_->SetRegisterPage(static_cast<uint8_t>(page));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Can't change register page", static_cast<int>(err));
      return err;
    }
  }
  // Lowest byte first: with a register size of 2, the value 0xBEEF is sent as EF BE and the two
  // upper bytes are left out.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  uint8_t size = io_->GetRegisterSize();
  // Keeps WriteReg from reading past the end of the array if a chip reports wider registers.
  if (size > sizeof(bytes)) size = sizeof(bytes);  // a register value is 32 bits here
  const VudErr err = io_->WriteReg(static_cast<uint16_t>(address), bytes, size);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't write to register", static_cast<int>(err));
  }
  return err;
}

// Reads the registers into tables inside the builder, then joins them in one vector. The offsets
// are gathered in a separate list because FlatBuffers can't build a table while a vector is under
// construction. *out is set on success alone.
VudErr HwSensorBase::CreateRegisterVector(
    flatbuffers::FlatBufferBuilder& builder,
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<vud::VudMsgRegister>>>* out) {
  const pw::span<const RegisterRange> ranges = GetDumpableRegisters();
  const uint32_t total = GetRegisterCount(ranges);
  // An empty list is reported as an error, so the peer isn't sent a dump without registers.
  if (total == 0) return vud::kErrUnavailable;
  using Offset = flatbuffers::Offset<vud::VudMsgRegister>;
  // One slot for each register in the ranges: counts of 2 and 70 need 72 offsets.
  auto* offsets = static_cast<Offset*>(
      vud::VudAlloc(vud::kVudHeapMain, static_cast<uint32_t>(total * sizeof(Offset))));
  if (offsets == nullptr) {
    PW_LOG_ERROR("Failed to allocate register list of length %u", static_cast<unsigned>(total));
    return vud::kErrNoMem;
  }
  RegisterPublisher publisher(builder, offsets, total);
  RegisterDump dump(*io_, register_width_,
                    [&publisher](uint8_t page, uint16_t address, uint32_t value) {
                      publisher(page, address, value);
                    });
  const VudErr err = dump.Dump(ranges);
  if (err == vud::kErrNone) *out = builder.CreateVector(offsets, publisher.count());
  // CreateVector has copied the offsets into the builder by now. The list is freed on the error
  // path too.
  vud::VudFree(offsets);
  return err;
}

VudErr HwSensorBase::ProcessGetRegisterDumpReq(vud::VudServerReq* req) {
  // Checked first because building the vector dereferences io_. On this and later errors before
  // Answer no response is sent from here, and the returned error is what the manager reports.
  if (io_ == nullptr) {
    PW_LOG_ERROR("err %d: invalid io_ for IoOp request!", static_cast<int>(vud::kErrUnavailable));
    return vud::kErrUnavailable;
  }
  vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<vud::VudMsgRegister>>> registers;
  const VudErr err = CreateRegisterVector(fbb, &registers);
  if (err != vud::kErrNone) return err;
  fbb.Finish(vud::CreateVudMsgGetRegisterDumpResp(fbb, registers));
  return Answer(req, fbb);
}

// Doesn't touch io_, so a ping is answered even before register access has been set.
VudErr HwSensorBase::ProcessPingHwSensorReq(vud::VudServerReq* req) {
  vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
  fbb.Finish(vud::CreateVudMsgPingHwSensorResp(fbb, IsAvailable()));
  return Answer(req, fbb);
}

// Writes in the order of the request and stops at the first failure; registers written before it
// are not rolled back. The page is restored either way, then the peer gets a success flag.
VudErr HwSensorBase::ProcessRegisterWriteReq(vud::VudServerReq* req) {
  if (io_ == nullptr) {
    PW_LOG_ERROR("err %d: invalid io_ for IoOp request!", static_cast<int>(vud::kErrUnavailable));
    return vud::kErrUnavailable;
  }
  const vud::VudMsgRegisterWriteReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != vud::kErrNone) return err;
  const uint8_t page = io_->current_page();
  VudErr write_err = vud::kErrNone;
  // FlatBuffers returns null for a vector missing from the message. Such a request writes nothing
  // and is answered as a success.
  if (msg->registers() != nullptr) {
    for (const vud::VudMsgRegisterState* r : *msg->registers()) {
      write_err = WriteRegister(r->page_id(), r->address(), r->value());
      if (write_err != vud::kErrNone) {
        PW_LOG_ERROR("Can't write register, err = %d", static_cast<int>(write_err));
        break;
      }
    }
  }
  VudErr restore_err = vud::kErrNone;
  if (io_->current_page() != page) {
    // Read before the switch, so the log can name the page being left.
    const uint8_t current = io_->current_page();
    restore_err = io_->SetRegisterPage(page);
    if (restore_err != vud::kErrNone) {
      PW_LOG_ERROR("Can't restore register page from %X to %X, err = %d",
                   static_cast<unsigned>(current), static_cast<unsigned>(page),
                   static_cast<int>(restore_err));
    }
  }
  // The write error wins because it came first; a failed restore is reported if all writes
  // succeeded.
  const VudErr result = write_err != vud::kErrNone ? write_err : restore_err;
  vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
  fbb.Finish(vud::CreateVudMsgRegisterWriteResp(fbb, result == vud::kErrNone));
  err = Answer(req, fbb);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to send register write status response", static_cast<int>(err));
    return err;
  }
  return result;
}

// --- On-change sensors ---

OnChangeSensorBase::OnChangeSensorBase(const char* name, const char* vendor,
                                       vud::VudSensorType type, float max_range,
                                       bool skip_reconfiguration)
    : SensorBase(name, vendor, type, max_range, /*src_supported=*/false,
                 /*telemetry_enabled=*/false),
      skip_reconfiguration_(skip_reconfiguration) {
  // From 1 ns to 1,000,000,000 ns, which is one second, unless the node's min_delay_ns or
  // max_delay_ns replaces them during Init.
  min_delay_ns = 1;
  max_delay_ns = 1000000000;
}

// The first configuration of an active sensor goes through, and later ones are skipped while it
// stays active. Configuring it while inactive clears the flag, so the next start is applied again.
VudErr OnChangeSensorBase::ApplyConfig() {
  if (skip_reconfiguration_ && active() && configured_while_sampling_) {
    PW_LOG_DEBUG("skip reconfiguration for onchange sensor %d", static_cast<int>(type));
    return vud::kErrNone;
  }
  // Cleared before the attempt, so that a failure leaves it false and the next call tries again
  // instead of skipping.
  configured_while_sampling_ = false;
  const VudErr err = SensorBase::ApplyConfig();
  if (err == vud::kErrNone) configured_while_sampling_ = active();
  return err;
}

VudErr OnChangeSensorBase::UpdateSampling() {
  const VudErr err = vud::VudSensor::UpdateSampling();
  // A zero sample is made up for a single sensor type, and then only while there is no valid last
  // sample, so it can't replace a real reading.
  if (err != vud::kErrNone || type != kZeroFirstSampleSensorType || last_sample_valid()) {
    return err;
  }
  float zeros[kMaxSampleValues] = {};
  uint32_t count = GetDataVectorSize();
  // This path calls ProcessSampleEvent directly, without the length check above, so the count is
  // cut to the size of the zero array.
  if (count > kMaxSampleValues) count = kMaxSampleValues;
  (void)ProcessSampleEvent(zeros, count, vud::VudGetCurrentTimeNs(),
                           static_cast<vud::VudSampleAccuracy>(1), false);
  return err;
}

// --- The optical front end's PPG sensor ---

namespace afe::ti {

// The default for a sensor without configurable channels, as SetGsrEnforce below is for its
// request. ProcessPpgReq passes the refusal on without finishing an answer.
VudErr PpgSensorRequests::SetLedChannels(
    uint32_t client_id,
    const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* channels) {
  (void)client_id;
  (void)channels;
  return vud::kErrNotSupported;
}

VudErr PpgSensorRequests::SetGsrEnforce(uint32_t client_id, bool enforce) {
  (void)client_id;
  (void)enforce;
  return vud::kErrNotSupported;
}

// The caller acts on two results. With handled false, the request belongs to someone else and
// answer is untouched. With handled true, answer is finished and ready to send if the return value
// is kErrNone; on an error it is unfinished and must not be sent.
VudErr PpgSensorRequests::ProcessPpgReq(vud::VudServerReq* req, bool& handled,
                                        flatbuffers::FlatBufferBuilder& answer) {
  // Set before any parsing, so that a malformed or refused PPG request counts as handled and
  // doesn't fall through to the next handler.
  handled = true;
  switch (req->GetReqType()) {
    case vud::kVudReqSetPpgLedChannels: {
      const vud::VudMsgSetPpgLedChannelsReq* msg = nullptr;
      VudErr err = req->GetMsgReq(&msg);
      if (err != vud::kErrNone) return err;
      // The channel vector is null if the message leaves it out, so an override must check it
      // before use.
      err = SetLedChannels(msg->client_id(), msg->led_channels());
      if (err != vud::kErrNone) return err;
      answer.Finish(vud::CreateVudMsgSetPpgLedChannelsResp(answer));
      return vud::kErrNone;
    }
    case vud::kVudReqSetGsrEnforce: {
      const vud::VudMsgSetGsrEnforceReq* msg = nullptr;
      VudErr err = req->GetMsgReq(&msg);
      if (err != vud::kErrNone) return err;
      err = SetGsrEnforce(msg->client_id(), msg->enforce());
      if (err != vud::kErrNone) return err;
      answer.Finish(vud::CreateVudMsgSetGsrEnforceResp(answer));
      return vud::kErrNone;
    }
    default:
      handled = false;
      return vud::kErrNone;
  }
}

}  // namespace afe::ti
}  // namespace vek::sensors
