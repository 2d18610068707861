// The SDK's core: instance, worker and queue, binding, death watch,
// transaction ids and the client's requests turned into events.

#include "ntn_satellite_sdk_interface.h"

#include <android-base/properties.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace ovms_ntn {

using aidl::vendor::ovt::data::ntn::IOvmsSatelliteService;

// Holds the shared instance for the life of the process. getInstance fills it once; instances from
// createInstance are not recorded here.
std::shared_ptr<NtnSatelliteSdkInterface> NtnSatelliteSdkInterface::mInstance;

namespace {

// How often a wait for a declared service looks again.
constexpr auto kServicePollPeriod = std::chrono::milliseconds(100);

// The client's memory may be gone by the time the worker runs, so events carry their own copy.
// Null or a length of 0 gives an empty vector, which the message and ICCID handlers refuse as an
// invalid argument.
std::vector<uint8_t> CopyBytes(const uint8_t* data, uint64_t length) {
  if (data == nullptr || length == 0) return {};
  return std::vector<uint8_t>(data, data + length);
}

}  // namespace

// ---- logging ----

void SdkLog::print(int /*priority*/, const char* tag, const char* file, const char* function,
                   int line, const char* format, ...) {
  // Reduces the path to its bare name: "src/worker.cc" becomes "worker". A path without a slash or
  // a dot is used whole.
  const char* base = strrchr(file, '/');
  base = base != nullptr ? base + 1 : file;
  const char* dot = strrchr(base, '.');
  size_t base_length = dot != nullptr ? static_cast<size_t>(dot - base) : strlen(base);
  std::string pattern = std::string("|") + tag + "|" + std::string(base, base_length) +
                        "::" + function + ":" + std::to_string(line) + " " + format;
  char text[512];
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Longer text is cut to 511 characters and the closing zero, so the buffer cannot overflow.
  vsnprintf(text, sizeof(text), pattern.c_str(), args);
#pragma GCC diagnostic pop
  va_end(args);
  __android_log_write(ANDROID_LOG_DEBUG, nullptr, text);
}

// ---- instance and worker ----

NtnSatelliteSdkInterface::NtnSatelliteSdkInterface() { NTN_LOG("NtnSatelliteSdkInterface ctor"); }

// A started worker holds a reference it does not give up, so this runs just for an instance whose
// worker could not be started.
NtnSatelliteSdkInterface::~NtnSatelliteSdkInterface() {
  NTN_LOG("~NtnSatelliteSdkInterface called");
  mSatelliteService.reset();
  mSelf.reset();
  if (mDeathRecipient != nullptr) AIBinder_DeathRecipient_delete(mDeathRecipient);
}

std::shared_ptr<NtnSatelliteSdkInterface> NtnSatelliteSdkInterface::makeStarted() {
  std::shared_ptr<NtnSatelliteSdkInterface> sdk =
      ndk::SharedRefBase::make<NtnSatelliteSdkInterface>();
  // Started here rather than in the constructor, because initialize() takes a strong reference to
  // the object and that needs the finished shared owner.
  sdk->initialize();
  return sdk;
}

std::shared_ptr<NtnSatelliteSdkInterface> NtnSatelliteSdkInterface::getInstance() {
  static std::once_flag once;
  // Threads that ask at the same moment wait until the first has built the instance, so one worker
  // is started for it.
  std::call_once(once, [] { mInstance = makeStarted(); });
  return mInstance;
}

// Each call gives a separate instance with its own worker, queue and transaction ids; equal ids
// from two instances are unrelated.
std::shared_ptr<NtnSatelliteSdkInterface> NtnSatelliteSdkInterface::createInstance() {
  return makeStarted();
}

bool NtnSatelliteSdkInterface::initialize() {
  int fds[2];
  // The pair is just a bell for the worker; the events themselves travel in the queue.
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "unable to create socket pair");
    return false;
  }
  // The reading end must not block, or the worker's drain loop would hang once the socket is
  // empty. The writing end must not block, so a client is not held up by a full socket.
  for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  miReadSocket = fds[0];
  miWriteSocket = fds[1];
  __android_log_print(ANDROID_LOG_DEBUG, nullptr, "miReadSocket[%d] socket pair miWriteSocket[%d]",
                      miReadSocket, miWriteSocket);
  // The worker keeps the instance alive for the life of the process.
  auto* self = new std::shared_ptr<NtnSatelliteSdkInterface>(ref<NtnSatelliteSdkInterface>());
  // Both descriptors are set before the thread starts, as the worker begins by waiting on one of
  // them.
  std::thread(run, self).detach();
  return true;
}

void* NtnSatelliteSdkInterface::run(void* instance) {
  // The reference is copied first and the heap holder deleted after, so the instance stays owned
  // throughout the hand-over.
  std::shared_ptr<NtnSatelliteSdkInterface> self =
      *static_cast<std::shared_ptr<NtnSatelliteSdkInterface>*>(instance);
  delete static_cast<std::shared_ptr<NtnSatelliteSdkInterface>*>(instance);
  NTN_LOG("NtnSatelliteSdkInterface::run");
  for (;;) self->processEvents(0);
  return nullptr;
}

// The way into the worker for client threads and binder threads alike. The event is queued before
// the bell is rung, so a woken worker finds it.
void NtnSatelliteSdkInterface::enqueueEvent(std::unique_ptr<NtnSatelliteSdkEvent> event) {
  {
    std::lock_guard lock(mQueueMutex);
    mEventQueue.push_back(std::move(event));
  }
  uint64_t one = 1;
  ssize_t rv = write(miWriteSocket, &one, sizeof(one));
  // A failed write loses no event. If the socket is full, earlier wake-ups are still unread, and
  // the worker empties the whole queue when it gets to them.
  if (rv != static_cast<ssize_t>(sizeof(one))) {
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "Error in writing rv: %d, error: %s",
                        static_cast<int>(rv), strerror(errno));
  }
}

void NtnSatelliteSdkInterface::processEvents(int /*unused*/) {
  // Waits without a time-out. poll() rather than select(): the descriptor
  // may be above select()'s limit in a process with many files open.
  pollfd readable{miReadSocket, POLLIN, 0};
  int ready = poll(&readable, 1, -1);
  NTN_LOG("%d:%s - select((miReadSocket+1) - Done", __LINE__, __func__);
  // A signal can interrupt the wait; the worker's loop then simply calls this again.
  if (ready <= 0 || (readable.revents & POLLIN) == 0) return;
  char drain[256];
  // Wake-ups are drained before the queue is read. The other way round, an event added in between
  // could have its wake-up swallowed and lie there until the next one. A leftover wake-up merely
  // finds an empty queue.
  while (read(miReadSocket, drain, sizeof(drain)) > 0) {
  }
  for (;;) {
    std::unique_ptr<NtnSatelliteSdkEvent> event;
    {
      // The lock covers the removal and is released before the handler runs, so a client callback
      // may call the SDK again and queue new requests without a deadlock.
      std::lock_guard lock(mQueueMutex);
      if (mEventQueue.empty()) break;
      event = std::move(mEventQueue.front());
      mEventQueue.pop_front();
    }
    // Client callbacks run inside this call, on the worker. One that takes long holds back all
    // events behind it.
    handleNtnSatelliteEvents(*event);
  }
}

void NtnSatelliteSdkInterface::handleNtnSatelliteEvents(const NtnSatelliteSdkEvent& event) {
  NTN_LOG("NtnSatelliteSdkInterface handleNtnSatelliteEvents [%d]", event.type);
  // The casts are unchecked, so each type must be paired with the event class it was created with.
  // A new request needs its type, its class and a case here, or it ends in the default branch and
  // is ignored.
  switch (event.type) {
    case kGetSatelliteServiceStatus:
      return handleGetSatelliteServiceStatus(
          static_cast<const GetSatelliteServiceStatusEvent&>(event));
    case kRegisterSatelliteClient:
      return handleRegisterSatelliteClient(static_cast<const RegisterSatelliteClientEvent&>(event));
    case kRequestIsSatelliteSupported:
      return handleIsSatelliteSupported(
          static_cast<const RequestIsSatelliteSupportedEvent&>(event));
    case kSetUpSatelliteMessaging:
      return handleSetUpSatelliteMessaging(static_cast<const SetUpSatelliteMessagingEvent&>(event));
    case kRequestSatelliteCapabilities:
      return handleSatelliteCapabilities(
          static_cast<const RequestSatelliteCapabilitiesEvent&>(event));
    case kNotifySatelliteSignalStrength:
      return handleNotifySatelliteSignalStrength(static_cast<const ActionEvent&>(event));
    case kNotifySatellitePointingInfo:
      return handleNotifySatellitePointingInfo(static_cast<const ActionEvent&>(event));
    case kRequestSatelliteState:
      return handleRequestSatelliteState(static_cast<const RequestSatelliteStateEvent&>(event));
    case kRequestSatelliteSignalStrength:
      return handleRequestSatelliteSignalStrength(
          static_cast<const RequestSatelliteSignalStrengthEvent&>(event));
    case kSendSatelliteMessage:
      return handleSendSatelliteMessage(static_cast<const SendSatelliteMessageEvent&>(event));
    case kSetSatelliteReceiverPositionFix:
      return handleSetSatelliteReceiverPositionFix(
          static_cast<const SetSatelliteReceiverPositionFixEvent&>(event));
    case kDeregisterSatelliteClient:
      return handleDeregisterSatelliteClientEvent(static_cast<const TransactionEvent&>(event));
    case kEnableCellularScan:
      return handleEnableCellularScanAndAttachInSatelliteEnabledModeMessageEvent(
          static_cast<const EnableCellularScanEvent&>(event));
    case kUpdateSatelliteSystemSelectionSpecifiers:
      return handleUpdateSatelliteSystemSelectionSpecifiersEvent(
          static_cast<const UpdateSatelliteSystemSelectionSpecifiersEvent&>(event));
    case kSatelliteBlobListener:
      return handleSatelliteBlobListenerEvent(
          static_cast<const SatelliteBlobListenerEvent&>(event));
    case kSatelliteServiceDown:
      return handleSatelliteServiceDownEvent();
    case kAbortSatelliteMessage:
      return handleAbortSatelliteMessageEvent(static_cast<const TransactionEvent&>(event));
    case kSuspendRequest:
      return handleSuspendRequestEvent(static_cast<const TransactionEvent&>(event));
    case kResumeRequest:
      return handleResumeRequestEvent(static_cast<const TransactionEvent&>(event));
    default:
      NTN_LOG("NtnSatelliteSdkInterface handleNtnSatelliteEvents: Unknown event received. Ignore");
  }
}

uint64_t NtnSatelliteSdkInterface::getNextTid() {
  // Clients may call from several threads; the lock gives each request an id of its own within
  // this instance.
  std::lock_guard lock(mTidMutex);
  return ++mTid;
}

// ---- binding and death ----

std::shared_ptr<IOvmsSatelliteService> NtnSatelliteSdkInterface::waitForService() {
  using pw::chrono::SystemClock;
  // A property that is no number or is negative gives the default. With 0 the service is looked up
  // once without waiting.
  int64_t wait_ms = android::base::GetIntProperty(kServiceWaitProperty, kDefaultServiceWaitMs, 0);
  // The conversion to clock ticks rounds up, so the wait is not shorter than asked.
  SystemClock::time_point deadline =
      SystemClock::now() + SystemClock::for_at_least(std::chrono::milliseconds(wait_ms));
  for (;;) {
    // This lookup returns at once, and it comes before the deadline test, so one last look is made
    // when the time is up.
    ndk::SpAIBinder binder(AServiceManager_checkService(kServiceInstance));
    if (binder.get() != nullptr) return IOvmsSatelliteService::fromBinder(binder);
    SystemClock::time_point now = SystemClock::now();
    if (now >= deadline) {
      NTN_LOG("%s is declared but not up after %lld ms", kServiceInstance,
              static_cast<long long>(wait_ms));
      return nullptr;
    }
    // The sleep is cut at the deadline: a wait of 250 ms looks at about 0, 100, 200 and 250 ms. It
    // runs on the worker, so other events stay queued meanwhile.
    pw::chrono::stl::SleepUntil(
        std::min(now + SystemClock::for_at_least(kServicePollPeriod), deadline));
  }
}

void NtnSatelliteSdkInterface::handleGetSatelliteServiceStatus(
    const GetSatelliteServiceStatusEvent& event) {
  // The newest callback replaces the former one even when the service is already bound.
  mServiceStatusCb = event.callback;
  if (mSatelliteService != nullptr) {
    NTN_LOG("%d:%s - Client is already registered", __LINE__, __func__);
    // Nothing is asked of the service here; the client gets the status stored last.
    if (mServiceStatusCb != nullptr) mServiceStatusCb(mServiceStatus);
    return;
  }
  // Blobs and death notices from the service arrive on binder threads, so the client's process
  // needs a running pool before it registers its callback.
  ABinderProcess_startThreadPool();
  bool declared = AServiceManager_isDeclared(kServiceInstance);
  // An undeclared service is not waited for, as it is not expected to appear. In that case the
  // client's callback is not called either.
  if (declared) mSatelliteService = waitForService();
  if (mSatelliteService != nullptr) {
    // A recipient left from an earlier binding is released first, so one exists at a time.
    if (mDeathRecipient != nullptr) AIBinder_DeathRecipient_delete(mDeathRecipient);
    mDeathRecipient = AIBinder_DeathRecipient_new(deathCallback);
    // Linked before the callback is registered, so a death between the two steps is noticed. The
    // cookie is a plain pointer, which works because the worker keeps the instance alive. A failed
    // link is logged and the binding stands.
    binder_status_t linked =
        AIBinder_linkToDeath(mSatelliteService->asBinder().get(), mDeathRecipient, this);
    if (linked != STATUS_OK) NTN_LOG("linkToDeath failed: %d", linked);
    NTN_LOG("%d:%s - Service vendor::ovt::data::ntn::IOvmsSatelliteService available", __LINE__,
            __func__);
    mSelf = ref<NtnSatelliteSdkInterface>();
    // On success the status callback is not called here; the client hears the status when the
    // service sends a status update.
    ndk::ScopedAStatus status = mSatelliteService->registerCallback(mSelf);
    // Transaction ids are not restarted: one id is never used twice.
    if (!status.isOk()) NTN_LOG("registerCallback failed");
    return;
  }
  NTN_LOG("%d:%s - Unable to bind", __LINE__, __func__);
  if (declared && mServiceStatusCb != nullptr) {
    // Declared but never came up: the client hears that no service is there.
    mServiceStatus = OVMS_NTN_SERVICE_STATUS_NONE;
    mServiceStatusCb(mServiceStatus);
  }
}

// Called by the service on a binder thread. The blob is just queued, so decoding and client
// callbacks happen on the worker, in order of arrival, and the service is not held up by the
// client.
ndk::ScopedAStatus NtnSatelliteSdkInterface::sendBlob(const std::vector<uint8_t>& blob) {
  NTN_LOG("NtnSatelliteSdkInterface::sendBlob");
  enqueueEvent(std::make_unique<SatelliteBlobListenerEvent>(blob));
  return ndk::ScopedAStatus::ok();
}

// Runs on a binder thread, so it touches no state itself and leaves the clean-up to the worker
// through the queue.
void NtnSatelliteSdkInterface::deathCallback(void* cookie) {
  NTN_LOG("deathCallback");
  static_cast<NtnSatelliteSdkInterface*>(cookie)->enqueueEvent(
      std::make_unique<NtnSatelliteSdkEvent>(kSatelliteServiceDown));
}

void NtnSatelliteSdkInterface::handleSatelliteServiceDownEvent() {
  // Waiting callbacks are discarded without being called, so the service-down status is the
  // client's sign that its open transactions have ended. The event callback is kept, and a later
  // status request binds again.
  mSatelliteService.reset();
  mSelf.reset();
  // Nothing answers the transactions the dead service had.
  mPending.clear();
  if (mServiceStatusCb != nullptr) {
    mServiceStatus = OVMS_NTN_SERVICE_STATUS_SERVICE_DOWN;
    mServiceStatusCb(mServiceStatus);
  }
}

// ---- the client's requests ----

uint64_t NtnSatelliteSdkInterface::queueTransaction(std::unique_ptr<TransactionEvent> event) {
  // Read before the event is moved away. The worker may run the callback before the caller has
  // received this id, so a client should not count on having stored it by then.
  uint64_t tid = event->tid;
  enqueueEvent(std::move(event));
  return tid;
}

// This is the request that makes the worker bind the service. Until it has succeeded, the other
// requests are refused for want of a service.
void NtnSatelliteSdkInterface::getSatelliteServiceStatus(satellite_service_status_cb callback) {
  enqueueEvent(std::make_unique<GetSatelliteServiceStatusEvent>(callback));
}

uint64_t NtnSatelliteSdkInterface::registerSatelliteClient(
    satellite_event_cb event_callback, satellite_transaction_status_cb callback) {
  return queueTransaction(
      std::make_unique<RegisterSatelliteClientEvent>(getNextTid(), event_callback, callback));
}

// Returns no id, since the reply is matched by its kind alone.
void NtnSatelliteSdkInterface::requestIsSatelliteSupported(satellite_is_supported_cb callback) {
  enqueueEvent(std::make_unique<RequestIsSatelliteSupportedEvent>(callback));
}

uint64_t NtnSatelliteSdkInterface::setUpSatelliteMessaging(
    bool flag_1, satellite_priority_type_e priority, bool flag_2, satellite_sim_iccid iccid,
    satellite_transaction_status_cb callback) {
  auto event = std::make_unique<SetUpSatelliteMessagingEvent>(getNextTid(), callback);
  event->flag_1 = flag_1;
  event->priority = priority;
  event->flag_2 = flag_2;
  // A length that cannot be copied leaves the ICCID empty: invalid argument.
  if (iccid.length < kMaxLength) event->iccid = CopyBytes(iccid.data, iccid.length);
  return queueTransaction(std::move(event));
}

void NtnSatelliteSdkInterface::requestSatelliteCapabilities(satellite_capabilities_cb callback) {
  enqueueEvent(std::make_unique<RequestSatelliteCapabilitiesEvent>(callback));
}

uint64_t NtnSatelliteSdkInterface::notifySatellitePointingInfo(
    satellite_action_e action, satellite_transaction_status_cb callback) {
  // The type passed here is what later sends the shared event class to the pointing handler.
  return queueTransaction(
      std::make_unique<ActionEvent>(kNotifySatellitePointingInfo, getNextTid(), action, callback));
}

uint64_t NtnSatelliteSdkInterface::notifySatelliteSignalStrength(
    satellite_action_e action, satellite_transaction_status_cb callback) {
  return queueTransaction(std::make_unique<ActionEvent>(kNotifySatelliteSignalStrength,
                                                        getNextTid(), action, callback));
}

void NtnSatelliteSdkInterface::requestSatelliteState(satellite_state_cb callback) {
  enqueueEvent(std::make_unique<RequestSatelliteStateEvent>(callback));
}

void NtnSatelliteSdkInterface::requestSatelliteSignalStrength(
    satellite_signal_strength_cb callback) {
  enqueueEvent(std::make_unique<RequestSatelliteSignalStrengthEvent>(callback));
}

uint64_t NtnSatelliteSdkInterface::sendSatelliteMessage(satellite_message message,
                                                        satellite_priority_type_e priority,
                                                        satellite_transaction_status_cb callback) {
  auto event = std::make_unique<SendSatelliteMessageEvent>(getNextTid(), callback);
  // A length at or above the limit is not copied, so the message stays empty. The client still
  // gets an id, and the worker reports an invalid argument for it.
  if (message.length < kMaxLength) event->message = CopyBytes(message.data, message.length);
  event->priority = priority;
  return queueTransaction(std::move(event));
}

uint64_t NtnSatelliteSdkInterface::setSatelliteReceiverPositionFix(
    satellite_receiver_position_fix fix, satellite_transaction_status_cb callback) {
  // The fix is not checked here or in the handler; a missing service is the one refusal on the
  // SDK's side.
  return queueTransaction(
      std::make_unique<SetSatelliteReceiverPositionFixEvent>(getNextTid(), fix, callback));
}

uint64_t NtnSatelliteSdkInterface::deregisterSatelliteClient(
    satellite_transaction_status_cb callback) {
  // The connection is kept until the service's reply to this id has been handled, so requests
  // queued before that are still sent.
  return queueTransaction(
      std::make_unique<TransactionEvent>(kDeregisterSatelliteClient, getNextTid(), callback));
}

uint64_t NtnSatelliteSdkInterface::enableCellularScanAndAttachInSatelliteEnabledMode(
    bool enable, satellite_transaction_status_cb callback) {
  return queueTransaction(
      std::make_unique<EnableCellularScanEvent>(getNextTid(), enable, callback));
}

uint64_t NtnSatelliteSdkInterface::updateSatelliteSystemSelectionSpecifiers(
    const satellite_system_selection_specifier* specifiers, uint32_t count,
    satellite_transaction_status_cb callback) {
  auto event =
      std::make_unique<UpdateSatelliteSystemSelectionSpecifiersEvent>(getNextTid(), callback);
  // A null list, a count of 0 and a count at or above the limit are refused alike. The loop stops
  // before reading an entry when this is false.
  bool valid = specifiers != nullptr && count != 0 && count < kMaxLength;
  for (uint32_t i = 0; valid && i < count; ++i) {
    const satellite_system_selection_specifier& entry = specifiers[i];
    // The selector and the second value list are required; the first list is optional, and its
    // count is ignored when its pointer is null.
    if (entry.selector == nullptr || entry.values_2 == nullptr ||
        entry.selector_length >= kMaxLength || entry.values_2_count >= kMaxLength ||
        (entry.values_1 != nullptr && entry.values_1_count >= kMaxLength)) {
      // One bad entry refuses the whole list. With three entries and a null selector in the
      // second, the first is already copied, but the count becomes 0 and the handler does not look
      // at it.
      valid = false;
      break;
    }
    event->selectors.push_back(CopyBytes(entry.selector, entry.selector_length));
    if (entry.values_1 != nullptr) {
      event->values_1.emplace_back(entry.values_1, entry.values_1 + entry.values_1_count);
    } else {
      // An empty list stands in for the absent one, so the same index still finds the matching
      // entry in all three vectors.
      event->values_1.emplace_back();
    }
    event->values_2.emplace_back(entry.values_2, entry.values_2 + entry.values_2_count);
  }
  // Validity is carried in the count, so the error reaches the client through its callback with
  // the id returned here, like any other refusal.
  event->count = valid ? count : 0;
  return queueTransaction(std::move(event));
}

uint64_t NtnSatelliteSdkInterface::abortSatelliteMessage(satellite_transaction_status_cb callback) {
  // Abort, suspend and resume need nothing beyond the id and the callback, so they share the plain
  // event class and differ by type.
  return queueTransaction(
      std::make_unique<TransactionEvent>(kAbortSatelliteMessage, getNextTid(), callback));
}

uint64_t NtnSatelliteSdkInterface::suspendRequest(satellite_transaction_status_cb callback) {
  return queueTransaction(
      std::make_unique<TransactionEvent>(kSuspendRequest, getNextTid(), callback));
}

uint64_t NtnSatelliteSdkInterface::resumeRequest(satellite_transaction_status_cb callback) {
  return queueTransaction(
      std::make_unique<TransactionEvent>(kResumeRequest, getNextTid(), callback));
}

}  // namespace ovms_ntn
