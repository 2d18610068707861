/*
 * Runs nanoapps on a test runtime and plays everything around them: the host link, the GNSS
 * providers, the inference service, the clock and the heap. Inputs such as host messages, settings
 * and posted events go through the runtime's real managers, and these methods then let the event
 * loop settle, so their effects can be checked on return. Messages to the host take the opposite
 * path, through HostLink::sendMessage into gLink, where host_messages() reads them. gLink, the
 * GNSS manager and the inference backend are global to the process, so one Harness may exist at a
 * time.
 */
#include "nanoapp_test/harness.h"

#include <cstring>
#include <memory>

#include "chre/core/event_loop_manager.h"
#include "chre/core/gnss_manager.h"
#include "chre/core/host_comms_manager.h"
#include "chre/core/host_endpoint_manager.h"
#include "chre/platform/host_link.h"
#include "chre/platform/system_time.h"
#include "chre_test/firmware_doubles.h"

namespace nanoapp_test {
namespace {

struct LinkState {
  std::vector<SentHostMessage> sent;
  bool down = false;
};
// Global because HostLink::sendMessage is a member of a CHRE class and has no pointer to the
// harness.
LinkState gLink;

// Has the signature of an event completion callback. The delete[] matches the new uint8_t[] in
// PostEvent.
void FreeCopy(uint16_t /*event_type*/, void* data) { delete[] static_cast<uint8_t*>(data); }

}  // namespace

// data_size is the number of bytes copied from every event that has data, whatever its type, so it
// must not exceed the smallest payload the nanoapp will receive. With 0 no bytes are kept.
RecordingNanoapp::RecordingNanoapp(const char* name, uint64_t app_id, size_t data_size)
    : TestNanoapp(name, app_id) {
  handle_ = [this, data_size](uint32_t sender, uint16_t type, const void* data) {
    // Whether data was present is stored apart from the bytes, so an event without data can be
    // told from one whose bytes were not copied.
    ReceivedEvent event{sender, type, data != nullptr, {}};
    if (data != nullptr && data_size > 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      event.data.assign(bytes, bytes + data_size);
    }
    events.push_back(std::move(event));
    // Runs after the event is recorded but while its data is still alive, so a test can follow
    // pointers inside the payload here, which the flat copy does not allow.
    if (also) also(sender, type, data);
  };
}

Harness::Harness() {
  // Drops messages and a link-down flag left by an earlier harness.
  gLink = LinkState{};
  chre::extensions::SetInferenceBackend(&ml_service_);
  // As the composition root: the GNSS manager over its providers, told of
  // setting changes before the nanoapps.
  chre::GnssManagerSingleton::init(gnss_location_, gnss_measurement_);
  runtime_.manager().getSettingManager().addListener([](chre::Setting setting, bool enabled) {
    chre::GnssManagerSingleton::get()->onSettingChanged(setting, enabled);
  });
  runtime_.Start([] { chre::GnssManagerSingleton::get()->init(); });
}

Harness::~Harness() {
  // Comes first because a test may end with heap failures still switched on, and the teardown
  // below must be able to allocate.
  chre_test::AllowMainHeap();
  runtime_.RunOnLoop([] { chre::GnssManagerSingleton::deinit(); });
  // The backend is a member of this object, so the global pointer is cleared before the member is
  // destroyed.
  chre::extensions::SetInferenceBackend(nullptr);
}

void Harness::AnswerGnssLocation(bool on) {
  gnss_location_.Answer(on);
  chre_test::Runtime::Settle();
}

void Harness::AnswerGnssMeasurement(bool on) {
  gnss_measurement_.Answer(on);
  chre_test::Runtime::Settle();
}

// Lists the interval of each request that switched location on, in order; requests that switch it
// off are left out.
std::vector<uint64_t> Harness::GnssLocationStartsMs() {
  std::vector<uint64_t> starts;
  for (const auto& update : gnss_location_.Updates()) {
    // The platform asks in ticks of 1/32768 s (rounded down from whole ms).
    if (update.subscription == vek::gnss::Subscription::kOn) {
      // 125/4096 is 1000/32768 reduced, and adding 4095 rounds up to undo the rounding down. For 1
      // ms the platform asks for 32 ticks: 32 * 125 = 4000, plus 4095 is 8095, and 8095 / 4096
      // gives 1, where plain division would give 0.
      starts.push_back((static_cast<uint64_t>(update.ticks) * 125 + 4095) / 4096);
    }
  }
  return starts;
}

size_t Harness::GnssLocationResults(uint8_t error_code) {
  return chre::GnssManagerSingleton::get()->getLocationSession().errorHistogram().at(error_code);
}

void Harness::SetSetting(chre::Setting setting, bool enabled) {
  runtime_.manager().getSettingManager().postSettingChange(setting, enabled);
  chre_test::Runtime::Settle();
}

uint16_t Harness::Start(vek::chre::StaticNanoapp& app) { return runtime_.StartNanoapp(app); }

void Harness::RunIn(uint16_t instance, std::function<void()> fn) {
  runtime_.RunInNanoapp(instance, std::move(fn));
}

// Moves virtual time and then lets the events that became due be handled. The duration must not be
// negative, as the cast would turn it into a huge step.
void Harness::AdvanceBy(std::chrono::nanoseconds duration) {
  runtime_.AdvanceBy(static_cast<uint64_t>(duration.count()));
  chre_test::Runtime::Settle();
}

uint64_t Harness::NowNs() const { return chre::SystemTime::getMonotonicTime().toRawNanoseconds(); }

void Harness::ConnectHostEndpoint(uint16_t endpoint, const std::string& package_name) {
  chreHostEndpointInfo info{};
  info.hostEndpointId = endpoint;
  info.hostEndpointType = 1;  // an application
  if (!package_name.empty()) {
    info.isNameValid = 1;
    // Copies at most size - 1 characters into a struct that was zeroed, so a long name is cut but
    // still ends in a null. With an empty name isNameValid stays 0.
    std::strncpy(info.endpointName, package_name.c_str(), sizeof(info.endpointName) - 1);
  }
  runtime_.manager().getHostEndpointManager().postHostEndpointConnected(info);
  chre_test::Runtime::Settle();
}

void Harness::SendFromHost(uint64_t app_id, uint32_t message_type, uint16_t endpoint,
                           std::span<const uint8_t> bytes) {
  runtime_.manager().getHostCommsManager().sendMessageToNanoappFromHost(
      app_id, message_type, endpoint, bytes.data(), bytes.size(), /*isReliable=*/false, 0);
  chre_test::Runtime::Settle();
}

// The event gets its own copy, so callers may pass a temporary buffer. An empty span is sent as
// null data with no completion callback, as there is nothing to free.
void Harness::PostEvent(uint16_t instance, uint16_t event_type, std::span<const uint8_t> bytes) {
  uint8_t* copy = nullptr;
  if (!bytes.empty()) {
    copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
  }
  runtime_.manager().postEventOrDie(event_type, copy, copy != nullptr ? FreeCopy : nullptr,
                                    instance);
  chre_test::Runtime::Settle();
}

// Refers to the live list: it grows with later messages and is emptied by ClearHostMessages().
const std::vector<SentHostMessage>& Harness::host_messages() const { return gLink.sent; }
void Harness::ClearHostMessages() { gLink.sent.clear(); }
void Harness::SetHostLinkDown(bool down) { gLink.down = down; }

void Harness::FailHeapAfter(size_t count) { chre_test::FailMainHeapAfter(count); }
void Harness::AllowHeap() { chre_test::AllowMainHeap(); }
size_t Harness::LiveHeapBlocks() { return chre_test::MainHeapStats().live; }

}  // namespace nanoapp_test

// The host link of the harness: records each message and completes it at
// once, as a link whose write succeeded.
namespace chre {

bool HostLink::sendMessage(HostMessage* message) {
  // A refused message is neither recorded nor completed, so it stays with the caller.
  if (nanoapp_test::gLink.down) return false;
  nanoapp_test::gLink.sent.push_back(nanoapp_test::SentHostMessage{
      message->appId, message->toHostData.messageType, message->hostEndpoint,
      message->toHostData.messagePermissions,
      std::vector<uint8_t>(message->message.data(),
                           message->message.data() + message->message.size())});
  // Must follow the copy above, since completing a message gives it back to the manager, which may
  // release it. The cast holds because HostCommsManager derives from HostLink and the link is part
  // of that manager.
  static_cast<HostCommsManager*>(this)->onMessageToHostComplete(message);
  return true;
}

// Nothing is ever pending here, because sendMessage completes each message before it returns.
void HostLink::flushMessagesSentByNanoapp(uint64_t /*appId*/) {}

}  // namespace chre
