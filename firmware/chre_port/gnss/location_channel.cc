// Talks to the location service on the ADSP: requests go out as numbered fragments, and SendData()
// blocks until OnMessage(), called on the receiving side, delivers the response with the same id.
// Responses that nobody awaits are treated as notices from the service and drive the restore of a
// session after the service closes and opens again. Location events are copied and handed on at
// once, while measurements are first reassembled from their fragments. request_mutex_ guards the
// response exchange and the counters, session_mutex_ the session state, and send_mutex_ the
// transmit buffer and transaction number.
#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/location_channel.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "pw_thread/sleep.h"
#include "vek/chrono/steady_clock.h"
#include "vek/hardware/adsp/system_channel.h"

namespace vek::hardware::adsp {
namespace {

constexpr auto kResponseTimeout = std::chrono::milliseconds(200);
constexpr auto kFragmentRetryDelay = std::chrono::milliseconds(2);
// Ten attempts have nine pauses between them, so a link that refuses everything holds the sender
// for at least 18 ms before the fragment is given up.
constexpr int kFragmentAttempts = 10;
// The fragment number and count are one header byte each.
constexpr size_t kMaxFragments = 255;
constexpr uint8_t kOpenWaterSwim = 7;

// Response payload: u16 error, u8 status, u8 result, then per-message data.
constexpr size_t kErrorOffset = 0;
constexpr size_t kStatusOffset = 2;
constexpr size_t kResultOffset = 3;
// Exists only in responses of 8 bytes or more, so readers check the length first; the offsets
// after it need 12 or 16 bytes.
constexpr size_t kValueOffset = 4;
constexpr size_t kValidityOffset = 8;
constexpr size_t kCalibratedOffset = 9;
constexpr size_t kPdrModeOffset = 12;

// Copies instead of casting because the fields of a packet need not be aligned. The bytes are
// taken in the processor's own order.
uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void Write32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof(v)); }

const char* MessageName(uint8_t id) {
  switch (static_cast<LocationMessageId>(id)) {
    case LocationMessageId::kOpen:
      return "Open Location Client";
    case LocationMessageId::kClose:
      return "Close Location Client";
    case LocationMessageId::kResync:
      return "Location Session Resync";
    case LocationMessageId::kRegEventMask:
      return "RegEventMask";
    case LocationMessageId::kLocationStart:
      return "LocationStart";
    case LocationMessageId::kLocationStop:
      return "LocationStop";
    case LocationMessageId::kSetStatisticsConfig:
      return "SetStatisticsConfig";
    case LocationMessageId::kSetLocationPdr:
      return "SetLocationPdr";
    case LocationMessageId::kGetLocationPdr:
      return "GetLocationPdr";
    case LocationMessageId::kGetPdrMagCalState:
      return "GetPdrMagCalState";
    case LocationMessageId::kSetExerciseMode:
      return "SetExerciseMode";
    default:
      return "Unknown";
  }
}

// The response length each request expects (0: not a response).
size_t ResponseBytes(uint8_t id) {
  switch (static_cast<LocationMessageId>(id)) {
    case LocationMessageId::kOpen:
    case LocationMessageId::kClose:
    case LocationMessageId::kResync:
    case LocationMessageId::kRegEventMask:
    case LocationMessageId::kLocationStart:
    case LocationMessageId::kLocationStop:
    case LocationMessageId::kSetExerciseMode:
      return 4;
    case LocationMessageId::kSetStatisticsConfig:
    case LocationMessageId::kSetLocationPdr:
      return 8;
    case LocationMessageId::kGetLocationPdr:
      // The longest response. ProcessResponse() copies this many bytes into response_, which must
      // have room for them.
      return 16;
    case LocationMessageId::kGetPdrMagCalState:
      return 12;
    default:
      return 0;
  }
}

// Folds the service's status codes into pw::Status, so different codes can look alike to a caller:
// 2 and 9 both become FailedPrecondition. The raw code is logged by ProcessResponse(). Codes above
// 20 become Unknown.
pw::Status StatusFromResponse(uint8_t status) {
  switch (status) {
    case 0:
      return pw::OkStatus();
    case 1:
      return pw::Status::InvalidArgument();
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
      return pw::Status::FailedPrecondition();
    case 4:
    case 5:
    case 12:
      return pw::Status::Unavailable();
    case 6:
    case 15:
      return pw::Status::Unimplemented();
    case 7:
    case 17:
    case 19:
      return pw::Status::DeadlineExceeded();
    case 8:
    case 18:
    case 20:
      return pw::Status::Internal();
    case 13:
    case 14:
      return pw::Status::ResourceExhausted();
    case 16:
      return pw::Status::Aborted();
    default:
      return pw::Status::Unknown();
  }
}

int64_t NowTicks() { return chrono::SteadyClock::now().time_since_epoch().count(); }

}  // namespace

LocationChannel::LocationChannel(AdspTransport& transport, GnssEventAllocator& allocator)
    : Connection(kLocationChannel, transport), allocator_(allocator) {}

// Sends one request and waits for its answer, so it must not run on the thread that delivers
// OnMessage(), which would then be unable to bring the response. The result is the service's own
// status, Unavailable if a fragment could not be sent, or DeadlineExceeded without an answer.
pw::Status LocationChannel::SendData(uint8_t id, const void* payload, size_t length) {
  if (payload == nullptr && length != 0) return pw::Status::InvalidArgument();
  // Rounds up, so one byte more than a full fragment makes two. An empty request still needs one
  // fragment to carry its header.
  const size_t fragments =
      length == 0 ? 1 : (length + kLocationFragmentBytes - 1) / kLocationFragmentBytes;
  // The total and the fragment count must fit their header fields.
  if (length > UINT16_MAX || fragments > kMaxFragments) return pw::Status::InvalidArgument();
  {
    // Set before the first fragment leaves, since the answer can arrive before the sending code
    // returns and would otherwise be taken for an asynchronous one.
    std::lock_guard lock(request_mutex_);
    awaiting_ = true;
    last_id_ = id;
  }
  (void)response_ready_.try_acquire();
  pw::Status sent = pw::OkStatus();
  {
    // Held across all fragments, so a resync sent from the receive path cannot get between them or
    // overwrite the shared packet buffer.
    std::lock_guard lock(send_mutex_);
    const auto* bytes = static_cast<const uint8_t*>(payload);
    for (size_t i = 0; i < fragments && sent.ok(); ++i) {
      const size_t offset = i * kLocationFragmentBytes;
      // The last fragment carries the remainder. For an empty request this is 0 and no payload
      // pointer is formed.
      const size_t n = std::min(kLocationFragmentBytes, length - offset);
      sent = SendFragment(id, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(fragments),
                          static_cast<uint16_t>(length), n == 0 ? nullptr : bytes + offset, n);
    }
  }
  if (!sent.ok()) {
    // No answer is expected to a request that was not fully sent, so a response arriving from now
    // on counts as asynchronous.
    std::lock_guard lock(request_mutex_);
    awaiting_ = false;
    return sent;
  }
  // Waits with no mutex held, because ProcessResponse() needs request_mutex_ to store the answer.
  const bool answered =
      response_ready_.try_acquire_for(pw::chrono::SystemClock::for_at_least(kResponseTimeout));
  uint8_t status;
  {
    std::lock_guard lock(request_mutex_);
    awaiting_ = false;
    // Means something only if the wait succeeded. After a timeout these bytes are left from an
    // earlier response, and the check below returns before they are used.
    status = response_[kStatusOffset];
  }
  if (!answered) {
    PW_LOG_WARN("Timeout waiting for response to MsgID: 0x%04X", id);
    return pw::Status::DeadlineExceeded();
  }
  const pw::Status result = StatusFromResponse(status);
  if (!result.ok()) {
    PW_LOG_WARN("Location client request returned error: %s for MsgID: 0x%0X", result.str(), id);
  }
  return result;
}

// Packs one fragment into tx_packet_ and sends it, so the caller must hold send_mutex_. The header
// holds the transaction in bytes 0-3, the total payload length in 4-5, then the marker, id,
// fragment number, fragment count and this fragment's length in bytes 6 to 10.
pw::Status LocationChannel::SendFragment(uint8_t id, uint8_t number, uint8_t count, uint16_t total,
                                         const uint8_t* data, size_t n) {
  // Removes the previous packet's bytes, so any header byte not set below goes out as zero.
  tx_packet_.fill(0);
  Write32(&tx_packet_[0], transaction_);
  std::memcpy(&tx_packet_[4], &total, sizeof(total));
  tx_packet_[6] = kLocationProtocolMarker;
  tx_packet_[7] = id;
  tx_packet_[8] = number;
  tx_packet_[9] = count;
  tx_packet_[10] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(&tx_packet_[kLocationHeaderBytes], data, n);
  int attempts = 0;
  bool sent = false;
  while (!sent && attempts < kFragmentAttempts) {
    if (attempts > 0)
      pw::this_thread::sleep_for(pw::chrono::SystemClock::for_at_least(kFragmentRetryDelay));
    sent = Send(tx_packet_.data(), static_cast<uint32_t>(kLocationHeaderBytes + n));
    ++attempts;
  }
  if (!sent) {
    PW_LOG_ERROR("Packet send failure at fragment %u of %u after %u attempts",
                 static_cast<unsigned>(number), static_cast<unsigned>(count),
                 static_cast<unsigned>(attempts));
    return pw::Status::Unavailable();
  }
  // The number advances only after the last fragment, so all fragments of a message share it. A
  // message that fails part way leaves its number to the next one.
  if (number == count) ++transaction_;
  return pw::OkStatus();
}

pw::Status LocationChannel::SendGnssOpen() {
  return SendData(static_cast<uint8_t>(LocationMessageId::kOpen));
}

pw::Status LocationChannel::SendGnssClose() {
  const pw::Status status = SendData(static_cast<uint8_t>(LocationMessageId::kClose));
  // State is dropped only once the service has confirmed. With the mask and interval gone, a later
  // asynchronous open has nothing to resync.
  if (status.ok()) {
    std::lock_guard lock(session_mutex_);
    event_mask_.reset();
    min_interval_ms_.reset();
    service_open_ = false;
    session_active_ = false;
  }
  return status;
}

pw::Status LocationChannel::SendRegisterEvents(uint64_t mask) {
  const pw::Status status =
      SendData(static_cast<uint8_t>(LocationMessageId::kRegEventMask), &mask, sizeof(mask));
  if (status.ok()) {
    std::lock_guard lock(session_mutex_);
    // Remembered so that a resync can send the same mask again after the service has restarted.
    event_mask_ = mask;
  }
  return status;
}

pw::Status LocationChannel::SendStartLocation(uint32_t interval_ms) {
  const pw::Status status = SendData(static_cast<uint8_t>(LocationMessageId::kLocationStart),
                                     &interval_ms, sizeof(interval_ms));
  if (status.ok()) {
    PW_LOG_INFO("LocStart Request");
    // Time to first fix counts from the confirmed start, and the first location event handed on
    // ends it. Another start begins the count afresh.
    ttff_start_ = NowTicks();
    std::lock_guard lock(session_mutex_);
    min_interval_ms_ = interval_ms;
    session_active_ = true;
    // A confirmed start replaces the restore that an earlier close may have left pending.
    restore_pending_ = false;
    PW_LOG_INFO("Location Min Interval: %u", static_cast<unsigned>(interval_ms));
  }
  return status;
}

pw::Status LocationChannel::SendStopLocation() {
  PW_LOG_INFO("LocStop Request");
  const pw::Status status = SendData(static_cast<uint8_t>(LocationMessageId::kLocationStop));
  if (status.ok()) {
    std::lock_guard lock(session_mutex_);
    // Without an interval no resync is sent. The event mask is kept, as stopping does not undo the
    // registration.
    min_interval_ms_.reset();
    restore_pending_ = false;
    session_active_ = false;
  }
  return status;
}

pw::Status LocationChannel::SendSetGnssPdrMode(uint32_t mode) {
  return SendData(static_cast<uint8_t>(LocationMessageId::kSetLocationPdr), &mode, sizeof(mode));
}

// Returns only the status of the request; the mode in the response is just logged by OnMessage().
pw::Status LocationChannel::SendGetGnssPdrMode() {
  return SendData(static_cast<uint8_t>(LocationMessageId::kGetLocationPdr));
}

pw::Status LocationChannel::SendGetPdrMagState() {
  return SendData(static_cast<uint8_t>(LocationMessageId::kGetPdrMagCalState));
}

pw::Status LocationChannel::SendSetExerciseMode(uint32_t type) {
  PW_LOG_INFO("Sending Exercise Mode: %u", static_cast<unsigned>(type));
  const pw::Status status =
      SendData(static_cast<uint8_t>(LocationMessageId::kSetExerciseMode), &type, sizeof(type));
  if (!status.ok()) PW_LOG_WARN("SendSetExerciseMode returned error");
  return status;
}

// The listener captures this, so the channel must outlive its registration with the publisher.
void LocationChannel::SetEventPublisherService(EventPublisher& publisher) {
  publisher_ = &publisher;
  publisher.RegisterExerciseListener(
      [this](uint8_t type, bool stopped) { OnExerciseType(type, stopped); });
}

void LocationChannel::OnExerciseType(uint8_t type, bool stopped) {
  if (stopped) {
    PW_LOG_INFO("Workout stopped, not sending exercise mode");
    return;
  }
  if (type == kOpenWaterSwim) PW_LOG_INFO("Open water swim detected, setting gnss mode");
  // Every type is sent, not only open water swimming, which merely adds a log line. The call
  // blocks the reporting thread until the service answers or the wait ends, and a failure has
  // already been logged.
  SendSetExerciseMode(type).IgnoreError();
}

// Empty until a first fix has followed a start; afterwards it keeps the latest measurement, even
// when the session stops.
std::optional<float> LocationChannel::GetLastTtff() const {
  std::lock_guard lock(session_mutex_);
  return last_ttff_s_;
}

bool LocationChannel::session_active() const {
  std::lock_guard lock(session_mutex_);
  return session_active_;
}

bool LocationChannel::restore_pending() const {
  std::lock_guard lock(session_mutex_);
  return restore_pending_;
}

bool LocationChannel::service_open() const {
  std::lock_guard lock(session_mutex_);
  return service_open_;
}

LocationChannelCounters LocationChannel::counters() const {
  std::lock_guard lock(request_mutex_);
  return counters_;
}

// Takes request_mutex_ itself, so it must be called without that lock.
void LocationChannel::CountDropped() {
  std::lock_guard lock(request_mutex_);
  ++counters_.dropped_messages;
}

void LocationChannel::OnMessage(const uint8_t* data, uint32_t length) {
  // The order matters: byte 10 is read only once the header is known to be there. Packets longer
  // than header plus payload are accepted and the extra bytes ignored.
  if (length < kLocationHeaderBytes || kLocationHeaderBytes + data[10] > length) {
    PW_LOG_WARN("Invalid packet delivered to LocationChannel");
    CountDropped();
    return;
  }
  Header header;
  header.transaction = Read32(data);
  std::memcpy(&header.total, data + 4, sizeof(header.total));
  header.id = data[7];
  header.number = data[8];
  header.count = data[9];
  header.length = data[10];
  const uint8_t* payload = data + kLocationHeaderBytes;
  const size_t n = header.length;

  switch (static_cast<LocationMessageId>(header.id)) {
    case LocationMessageId::kLocationEvent:
      HandleLocationEvent(payload, n);
      return;
    case LocationMessageId::kMeasurementEvent:
      ProcessGnssMeasurementPacket(header, payload);
      return;
    case LocationMessageId::kStatisticsReport:
      // A float in milliwatts followed by a u32 in milliseconds; a duration of 1500 is logged as
      // 1.500 s.
      if (n == 8) {
        float power_mw;
        std::memcpy(&power_mw, payload, sizeof(power_mw));
        const uint32_t duration_ms = Read32(payload + 4);
        PW_LOG_INFO("[GNSS] Average power consumed: %.3f mW, Duration: %7.3f s",
                    static_cast<double>(power_mw), static_cast<double>(duration_ms) / 1000.0);
      } else {
        PW_LOG_WARN("Invalid GNSS Statistics Report received");
      }
      return;
    case LocationMessageId::kSetStatisticsConfig:
      PW_LOG_INFO("Set Statistics Config Indication Received");
      // The length is tested here before the value is read, because ProcessResponse() checks the
      // exact size only afterwards.
      if (n >= 8 && Read32(payload + kValueOffset) != 0) {
        PW_LOG_INFO("Response from Set Statistics Config: %u",
                    static_cast<unsigned>(Read32(payload + kValueOffset)));
      }
      ProcessResponse(header.id, payload, n);
      return;
    case LocationMessageId::kSetLocationPdr:
      if (n >= 8 && Read32(payload + kValueOffset) != 0) {
        PW_LOG_INFO("Response from Set GNSS PDR: %u",
                    static_cast<unsigned>(Read32(payload + kValueOffset)));
      }
      ProcessResponse(header.id, payload, n);
      return;
    case LocationMessageId::kGetLocationPdr:
      if (n >= 16) {
        const uint32_t value = Read32(payload + kValueOffset);
        // The value is reported as an error only when the status is nonzero too; otherwise the
        // mode and validity fields are logged.
        if (value != 0 && payload[kStatusOffset] != 0) {
          PW_LOG_INFO("Response from Get GNSS PDR: %u", static_cast<unsigned>(value));
        } else {
          PW_LOG_INFO("GNSS PDR Mode is: %u, Validity: %d",
                      static_cast<unsigned>(Read32(payload + kPdrModeOffset)),
                      payload[kValidityOffset]);
        }
      }
      ProcessResponse(header.id, payload, n);
      return;
    case LocationMessageId::kGetPdrMagCalState:
      if (n >= 12) {
        const uint32_t value = Read32(payload + kValueOffset);
        if (value != 0 && payload[kStatusOffset] != 0) {
          PW_LOG_INFO("Response from Get PDR Mag Cal State: %u", static_cast<unsigned>(value));
        } else {
          PW_LOG_INFO("GNSS PDR Mag State, Calibrated: %u, Validity: %d",
                      payload[kCalibratedOffset], payload[kValidityOffset]);
        }
      }
      ProcessResponse(header.id, payload, n);
      return;
    case LocationMessageId::kOpen:
    case LocationMessageId::kClose:
    case LocationMessageId::kResync:
    case LocationMessageId::kRegEventMask:
    case LocationMessageId::kLocationStart:
    case LocationMessageId::kLocationStop:
    case LocationMessageId::kSetExerciseMode:
      ProcessResponse(header.id, payload, n);
      return;
    // These ids are known and dropped without a warning, unlike ids that fall out of the switch.
    case LocationMessageId::kIgnored37:
    case LocationMessageId::kIgnored38:
      return;
  }
  PW_LOG_WARN("Unknown or unmapped location MsgID 0x%04X", header.id);
}

void LocationChannel::HandleLocationEvent(const uint8_t* payload, size_t n) {
  // The payload is a raw image of the structure, so both processors must use the same layout, and
  // any other size is refused.
  if (n != sizeof(chreGnssLocationEvent)) {
    PW_LOG_WARN("Expected vs received payload size mismatch: %u vs %u",
                static_cast<unsigned>(sizeof(chreGnssLocationEvent)), static_cast<unsigned>(n));
    CountDropped();
    return;
  }
  // Loaded once, so the null check and the later call see the same handler. Doing it before the
  // allocation means there is no event to give back when nobody listens.
  Handler* handler = handler_.load();
  if (handler == nullptr) {
    PW_LOG_WARN("Location event dropped: Handler is NULL");
    return;
  }
  chreGnssLocationEvent* event = allocator_.AllocateLocationEvent();
  if (event == nullptr) {
    PW_LOG_ERROR("Location event dropped: no event available");
    std::lock_guard lock(request_mutex_);
    ++counters_.allocation_failures;
    return;
  }
  std::memcpy(event, payload, sizeof(*event));
  // The event belongs to the handler from here on and is not touched again.
  handler->HandleLocationEvent(event);
  // Reached only for an event that was handed on, so dropped events leave the clock running.
  if (ttff_start_.has_value()) {
    // The steady clock ticks 32768 times a second: 65536 ticks give 2.0 s.
    const float ttff = static_cast<float>(NowTicks() - *ttff_start_) / 32768.0f;
    ttff_start_.reset();
    {
      std::lock_guard lock(session_mutex_);
      last_ttff_s_ = ttff;
    }
    PW_LOG_INFO("TTFF: %.1fs", static_cast<double>(ttff));
  }
}

// Gives up the message being collected. Its remaining fragments are then skipped quietly until a
// fragment number 1 starts a new message.
void LocationChannel::DropMeasurements() {
  in_progress_ = false;
  write_offset_ = 0;
  // The rest of this message is skipped without counting it again.
  discarding_ = true;
  CountDropped();
}

// Collects fragments strictly in order. With 1 of 3 followed by 3 of 3, number 2 was expected, so
// the message is dropped and counted once, and a stray fragment after that returns early.
void LocationChannel::ProcessGnssMeasurementPacket(const Header& header, const uint8_t* payload) {
  if (header.count == 0 || header.number == 0 || header.number > header.count) {
    PW_LOG_WARN("Invalid fragment received. Expected: %hhu, Received: %hhu",
                static_cast<unsigned char>(in_progress_ ? last_header_.number + 1 : 1),
                header.number);
    DropMeasurements();
    return;
  }
  // Number 1 starts over whatever the state; an unfinished earlier message is abandoned without
  // being counted.
  if (header.number == 1) {
    write_offset_ = 0;
    in_progress_ = true;
    discarding_ = false;
  } else if (!in_progress_ && discarding_) {
    return;
  } else if (!in_progress_) {
    PW_LOG_WARN("Invalid first fragment. Fragment number: %hhu", header.number);
    DropMeasurements();
    return;
  } else if (header.number != last_header_.number + 1 || header.count != last_header_.count) {
    PW_LOG_WARN("Invalid fragment received. Expected: %hhu, Received: %hhu",
                static_cast<unsigned char>(last_header_.number + 1), header.number);
    DropMeasurements();
    return;
  }
  // Checked on the bytes really received, before copying; the total announced in the header is not
  // relied on.
  if (write_offset_ + header.length > reassembly_.size()) {
    PW_LOG_ERROR("GNSS measurement message beyond %u bytes dropped",
                 static_cast<unsigned>(reassembly_.size()));
    DropMeasurements();
    return;
  }
  std::memcpy(&reassembly_[write_offset_], payload, header.length);
  write_offset_ += header.length;
  last_header_ = header;
  // A message of a single fragment starts and completes in the same call.
  if (header.number == header.count) {
    ConsumeMeasurements();
    in_progress_ = false;
    write_offset_ = 0;
  }
}

void LocationChannel::ConsumeMeasurements() {
  // The fixed part must be complete before the measurement count inside it can be read.
  if (write_offset_ < sizeof(chreGnssDataEvent)) {
    PW_LOG_WARN("GNSS measurement message too short: %u", static_cast<unsigned>(write_offset_));
    CountDropped();
    return;
  }
  chreGnssDataEvent received;
  std::memcpy(&received, reassembly_.data(), sizeof(received));
  const size_t count = received.measurement_count;
  // The count is limited first, which keeps the product small, and then the records it announces
  // must lie within the bytes received.
  if (count > kMaxGnssMeasurements ||
      sizeof(chreGnssDataEvent) + count * sizeof(chreGnssMeasurement) > write_offset_) {
    PW_LOG_ERROR("GNSS measurement count %u does not fit the message",
                 static_cast<unsigned>(count));
    CountDropped();
    return;
  }
  Handler* handler = handler_.load();
  if (handler == nullptr) {
    PW_LOG_WARN("Measurement data received but handler is NULL");
    return;
  }
  gnss::ChreGnssDataEventWrapper event = allocator_.AllocateDataEvent(count);
  // With a count of 0 a null measurement array is fine. If only the event could be allocated, it
  // goes back to the allocator so that it does not leak.
  if (event.event == nullptr || (count > 0 && event.measurements == nullptr)) {
    if (event.event != nullptr) allocator_.Free(event);
    PW_LOG_ERROR("Measurement event dropped: no event available");
    std::lock_guard lock(request_mutex_);
    ++counters_.allocation_failures;
    return;
  }
  *event.event = received;
  if (count > 0) {
    std::memcpy(event.measurements, reassembly_.data() + sizeof(chreGnssDataEvent),
                count * sizeof(chreGnssMeasurement));
  }
  // The pointer copied from the message refers to the sender's memory, so it is replaced by the
  // local array before anyone can follow it.
  event.event->measurements = event.measurements;
  handler->HandleMeasurementEvent(event);
}

// Either wakes the request waiting in SendData() or, if none is waiting, treats the response as a
// notice from the service.
void LocationChannel::ProcessResponse(uint8_t id, const uint8_t* payload, size_t n) {
  const size_t expected = ResponseBytes(id);
  // An exact match also guarantees the four leading bytes read below, as the shortest response has
  // 4.
  if (n != expected) {
    PW_LOG_WARN("Expected vs received payload size mismatch: %u vs %u",
                static_cast<unsigned>(expected), static_cast<unsigned>(n));
    CountDropped();
    return;
  }
  if (payload[kStatusOffset] != 0) {
    uint16_t error;
    std::memcpy(&error, payload + kErrorOffset, sizeof(error));
    PW_LOG_WARN("Response from %s request - status: %d, resp_result: %u ovmi_error: 0x%0X",
                MessageName(id), payload[kStatusOffset], payload[kResultOffset], error);
  }
  bool asynchronous = false;
  {
    std::lock_guard lock(request_mutex_);
    if (awaiting_) {
      if (id == last_id_) {
        // Stored under the lock before the release, so the woken sender reads the complete
        // response. A response with another id is only logged and the sender goes on waiting.
        std::memcpy(response_.data(), payload, n);
        response_ready_.release();
      } else {
        PW_LOG_WARN("Received MsgID differs from MsgID of last sent request: 0x%0x vs 0x%0X", id,
                    last_id_);
      }
    } else {
      asynchronous = true;
    }
  }
  // Handled after the lock is released, since the default case takes request_mutex_ again and an
  // open may send a packet.
  if (!asynchronous) return;
  switch (static_cast<LocationMessageId>(id)) {
    case LocationMessageId::kOpen:
      PW_LOG_INFO("Asynchronous Location Service Open received from ADSP");
      HandleAsyncOpenEvent();
      break;
    case LocationMessageId::kClose:
      PW_LOG_INFO("Asynchronous Location Service Close received from ADSP");
      HandleAsyncCloseEvent();
      break;
    case LocationMessageId::kResync:
      PW_LOG_INFO("Asynchronous Location Session Resync received from ADSP");
      HandleAsyncResyncEvent(payload[kStatusOffset]);
      break;
    case LocationMessageId::kLocationStop:
      PW_LOG_INFO("Asynchronous Stop Location Session received from ADSP");
      break;
    default: {
      PW_LOG_WARN("Stale or unexpected response packet received with MsgID: 0x%hX",
                  static_cast<unsigned short>(id));
      std::lock_guard lock(request_mutex_);
      ++counters_.stale_responses;
      break;
    }
  }
}

// Unlike a close that was requested, this keeps the mask and interval, which the resync needs.
// Only a running session is marked for restoring; a second close leaves an earlier mark in place.
void LocationChannel::HandleAsyncCloseEvent() {
  std::lock_guard lock(session_mutex_);
  service_open_ = false;
  if (session_active_) {
    PW_LOG_INFO("Close during active session. Prepare to restore");
    restore_pending_ = true;
    session_active_ = false;
  }
}

void LocationChannel::HandleAsyncOpenEvent() {
  bool restore;
  {
    std::lock_guard lock(session_mutex_);
    service_open_ = true;
    // Copied out so that session_mutex_ is free again when the resync, which locks it too, is
    // queued.
    restore = restore_pending_;
  }
  if (restore) EnqueueGnssSessionResyncNonBlocking();
}

// Sends the resync without waiting for the answer, because it runs within OnMessage() and blocking
// there would hold up that very answer. As awaiting_ is not set here, the response normally
// arrives as asynchronous and ends in HandleAsyncResyncEvent().
void LocationChannel::EnqueueGnssSessionResyncNonBlocking() {
  std::optional<uint64_t> mask;
  std::optional<uint32_t> interval;
  {
    std::lock_guard lock(session_mutex_);
    mask = event_mask_;
    interval = min_interval_ms_;
  }
  if (!mask.has_value() || !interval.has_value()) {
    PW_LOG_WARN("No location event mask or min interval set");
    return;
  }
  PW_LOG_INFO("Enqueue ReSync Packet to ADSP");
  // The mask fills bytes 0-7 and the interval 8-11. Copying field by field avoids the padding a
  // structure could add.
  uint8_t payload[12];
  std::memcpy(payload, &*mask, sizeof(uint64_t));
  std::memcpy(payload + 8, &*interval, sizeof(uint32_t));
  // May wait while a request is putting out its fragments, but not for that request's response.
  std::lock_guard lock(send_mutex_);
  if (!SendFragment(static_cast<uint8_t>(LocationMessageId::kResync), 1, 1, sizeof(payload),
                    payload, sizeof(payload))
           .ok()) {
    PW_LOG_ERROR("Failed to enqueue resync packet");
  }
}

void LocationChannel::HandleAsyncResyncEvent(uint8_t status) {
  std::lock_guard lock(session_mutex_);
  // After a failure restore_pending_ stays set, so the next asynchronous open tries again.
  if (status == 0) {
    restore_pending_ = false;
    session_active_ = true;
    PW_LOG_INFO("Successfully restored location session");
  } else {
    PW_LOG_WARN("Failed to restore location session");
  }
}

}  // namespace vek::hardware::adsp
