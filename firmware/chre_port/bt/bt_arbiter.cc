// Routes HCI packets between the host, the firmware's clients, the proxy and the controller, and
// lets one command at a time be outstanding. The front of mRequestQueue is the command in flight;
// later ones wait until its answer, or popRequestQueue, removes it and the next client is told to
// retry. Host sends run in the caller, firmware sends on the worker. Answers go to the client that
// owns the front request, other events to a registered handler or else to the host. The controller
// sender must be set before a packet goes out.
#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/bt_arbiter.h"

#include <mutex>
#include <utility>

#include "chre/bt/hci_utils.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

using pw::bluetooth::proxy::H4PacketWithH4;
using pw::bluetooth::proxy::H4PacketWithHci;

// Loopback Command counts as an answer too: handleCommandResponse takes an opcode from it, so a
// looped-back command also frees the queue.
bool isCommandResponse(uint8_t eventCode) {
  return eventCode == hci_event::kCommandComplete || eventCode == hci_event::kCommandStatus ||
         eventCode == hci_event::kLoopbackCommand;
}

// Answers to these commands tell the proxy how many ACL buffers exist, so handleCommandResponse
// sends them through it and not straight to the host.
bool isBufferSizeOpcode(uint16_t opcode) {
  return opcode == hci_opcode::kReadBufferSize || opcode == hci_opcode::kLeReadBufferSize ||
         opcode == hci_opcode::kLeReadBufferSizeV2;
}

}  // namespace

BtArbiter::BtArbiter(WorkEnqueuer& workEnqueuer, BtDebugCollector& debugCollector,
                     BtHciPersistentSettings& settings)
    : mWorkEnqueuer(workEnqueuer), mDebugCollector(debugCollector), mSettings(settings) {
  // Worker functions are static and get one pointer, so each slot carries the way back to its
  // arbiter.
  for (AsyncHciSendData& send : mAsyncSends) send.arbiter = this;
  for (ProxyPacketSlot& slot : mProxyPackets) slot.arbiter = this;
}

// Keeps a plain pointer, so the client must outlive its use here. A second registration for the
// same type replaces the first. No lock is taken: register before other tasks use the arbiter.
void BtArbiter::registerBtHciClient(BtClientType type, BtHciClient* hciClient) {
  PW_CHECK(static_cast<size_t>(type) < kNumBtClients);
  mClients[static_cast<size_t>(type)] = hciClient;
}

// Registration order is the order of asking, and the first interceptor that claims a packet ends
// the search. Exceeding the fixed capacity is fatal.
void BtArbiter::registerBtHciInterceptor(BtHciInterceptor* interceptor) {
  PW_CHECK(!mInterceptors.full(), "too many HCI interceptors");
  mInterceptors.push_back(interceptor);
}

// The code is the event code for GENERIC and the byte after the length for LE_META and
// VENDOR_SPECIFIC. The same code may appear under two types, but a repeat within one type is
// fatal, since dispatchToHandler runs just the first match.
void BtArbiter::registerEventHandler(EventType type, uint8_t code, EventCallback&& callback) {
  std::lock_guard lock(mEventHandlerMutex);
  const auto index = static_cast<size_t>(type);
  if (index >= mEventHandlers.size()) {
    PW_CRASH("Must only register one event handler per type %u and eventCode %u",
             static_cast<unsigned>(type), static_cast<unsigned>(code));
  }
  auto& handlers = mEventHandlers[index];
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (handlers[i].code == code) {
      PW_CRASH("Must only register one event handler per type %u and eventCode %u",
               static_cast<unsigned>(type), static_cast<unsigned>(code));
    }
  }
  PW_CHECK(!handlers.full(), "too many HCI event handlers");
  handlers.push_back(EventHandler{code, std::move(callback)});
}

// May be called once; a second call is fatal. Until then host traffic bypasses the proxy in both
// directions.
void BtArbiter::setProxyHost(pw::bluetooth::proxy::ProxyHost& proxyHost) {
  PW_CHECK(mProxyHost == nullptr, "mProxyHost == nullptr");
  mProxyHost = &proxyHost;
}

pw::bluetooth::proxy::ProxyHost& BtArbiter::getProxyHost() {
  PW_CHECK(isProxyHostSet(), "isProxyHostSet()");
  return *mProxyHost;
}

// Counts the command in flight as well as the waiting ones: one sent and one waiting give 2.
size_t BtArbiter::requestQueueSize() {
  std::lock_guard lock(mRequestMutex);
  return mRequestQueue.size();
}

// For a firmware client QUEUED means that the worker has the send, not that the controller does; a
// full request queue is reported later through handleHciCommandResponse. The host gets its result
// directly. The bytes are not copied, so a firmware client must keep them unchanged until the send
// has run, and longer if the command has to wait.
BtArbiter::HciStatus BtArbiter::sendHciPacketToController(const uint8_t* h4Packet, uint32_t length,
                                                          bool isCommand, BtClientType sender,
                                                          bool alreadyQueued) {
  if (h4Packet == nullptr || length == 0) {
    PW_LOG_ERROR("Refusing an empty packet from client %u", static_cast<unsigned>(sender));
    return HciStatus::FAILED;
  }
  mDebugCollector.recordH4PacketInfo(roleOf(sender), Role::ARBITER, static_cast<uint16_t>(length),
                                     h4Packet);
  if (sender == BtClientType::HOST) {
    return sendHciPacketToControllerSync(h4Packet, length, isCommand, sender, alreadyQueued);
  }
  // The worker is handed a pointer to the slot, so room for one pointer is enough.
  if (mWorkEnqueuer.getMaxWorkDataSize() < sizeof(void*)) {
    PW_LOG_ERROR("sizeof(AsyncHciSendData) %u > getMaxWorkDataSize %u",
                 static_cast<unsigned>(sizeof(void*)),
                 static_cast<unsigned>(mWorkEnqueuer.getMaxWorkDataSize()));
    return HciStatus::FAILED;
  }
  AsyncHciSendData& send = mAsyncSends[static_cast<size_t>(sender)];
  // Each client has one slot. The exchange tests and claims it in one step, so a second send
  // cannot overwrite one that the worker has yet to run.
  if (send.busy.exchange(true)) {
    PW_LOG_ERROR("Client %u sends again before its last send ran", static_cast<unsigned>(sender));
    return HciStatus::FAILED;
  }
  send.packet = h4Packet;
  send.length = length;
  send.isCommand = isCommand;
  send.client = sender;
  send.alreadyQueued = alreadyQueued;
  if (!mWorkEnqueuer.enqueueWork(&BtArbiter::runAsyncSend, &send).ok()) {
    PW_LOG_ERROR("Worker queue full: send of client %u refused", static_cast<unsigned>(sender));
    // Without this the client's slot would stay claimed and its later sends would fail too.
    send.busy = false;
    return HciStatus::FAILED;
  }
  return HciStatus::QUEUED;
}

void BtArbiter::runAsyncSend(void* data) {
  auto* send = static_cast<AsyncHciSendData*>(data);
  PW_CHECK(send->client != BtClientType::HOST, "client != BtClientType::HOST");
  const AsyncHciSendData copy{send->arbiter,   send->packet, send->length,
                              send->isCommand, send->client, send->alreadyQueued};
  // Freed before the send, because a refusal calls the client back from inside it and the client
  // may send again at once. The fields are copied first, as a new send may overwrite the slot from
  // here on.
  send->busy = false;
  copy.arbiter->sendHciPacketToControllerSync(copy.packet, copy.length, copy.isCommand, copy.client,
                                              copy.alreadyQueued);
}

// Sends a command now or leaves it waiting; data skips the queue, the snoop log and the
// interceptors. alreadyQueued marks a retry whose request is already at the front, and queueing it
// again would leave a second entry for one command.
BtArbiter::HciStatus BtArbiter::sendHciPacketToControllerSync(const uint8_t* h4Packet,
                                                              uint32_t length, bool isCommand,
                                                              BtClientType sender,
                                                              bool alreadyQueued) {
  if (isCommand) {
    uint16_t opcode = 0;
    if (!getCommandOpCode(h4Packet, length, &opcode)) {
      if (sender == BtClientType::HOST) {
        // Bytes from the application processor: refused, never fatal.
        PW_LOG_ERROR("Refusing malformed HCI command of %u bytes from the host",
                     static_cast<unsigned>(length));
        return HciStatus::FAILED;
      }
      PW_CRASH("Unable to get command op code from client %u", static_cast<unsigned>(sender));
    }
    if (!alreadyQueued) {
      std::unique_lock lock(mRequestMutex);
      if (mRequestQueue.full()) {
        // refuseFirmwareRequest calls into the client, which must not happen with the request
        // mutex held.
        lock.unlock();
        PW_LOG_ERROR("Request queue full: command 0x%x of client %u refused",
                     static_cast<unsigned>(opcode), static_cast<unsigned>(sender));
        if (sender != BtClientType::HOST) refuseFirmwareRequest(sender, opcode);
        return HciStatus::FAILED;
      }
      mSettings.commandInFlight = 1;
      mRequestQueue.push(BtHciRequest{sender, opcode});
      // The size includes the request just pushed. At 1 nothing else was in flight and the command
      // goes on. At 2 or more it waits, and its client's retrySend brings it back with
      // alreadyQueued set.
      if (mRequestQueue.size() >= 2) {
        mDebugCollector.recordH4PacketInfo(roleOf(sender), Role::ARBITER_QUEUE,
                                           static_cast<uint16_t>(length), h4Packet);
        return HciStatus::QUEUED;
      }
    }
    // Placed after the queue check, so a command that had to wait is logged when it goes out, not
    // when it is queued. The snoop handler gets the packet without its H4 type byte.
    if (sender != BtClientType::HOST && mSnoopLogEnabled && mSnoopLogHandler != nullptr) {
      mSnoopLogHandler(true, h4Packet + 1, length - 1);
    }
    for (size_t i = 0; i < mInterceptors.size(); ++i) {
      // A claimed command goes no further here, yet its request stays at the front of the queue.
      // It blocks later commands until popRequestQueue, a matching answer or a reset removes it.
      if (mInterceptors[i]->interceptCommand(h4Packet, length, sender)) return HciStatus::SENT;
    }
  }
  passOn(h4Packet, length, sender);
  return HciStatus::SENT;
}

// Host packets go through the proxy, which hands packets for the controller to
// handleProxyPacketToController. Firmware packets go straight to the controller sender. The proxy
// takes a mutable span, hence the const_cast.
void BtArbiter::passOn(const uint8_t* h4Packet, uint32_t length, BtClientType sender) {
  if (sender == BtClientType::HOST && mProxyHost != nullptr) {
    mProxyHost->HandleH4HciFromHost(
        H4PacketWithH4(pw::span<uint8_t>(const_cast<uint8_t*>(h4Packet), length)));
    return;
  }
  BtControllerSender* controller = mBtControllerSender.load();
  PW_CHECK_PTR_NE(controller, nullptr);
  controller->sendH4HciPacketToController(h4Packet, length);
}

// Answers in the controller's place with a Command Status event, so that the client sees the
// refusal on its usual response path. Opcode 0x1405 gives 0F 04, the status, 01 05 14.
void BtArbiter::refuseFirmwareRequest(BtClientType target, uint16_t opcode) {
  uint8_t status[] = {hci_event::kCommandStatus,           4,
                      kHciMemoryCapacityExceeded,          1,
                      static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8)};
  BtHciClient* hciClient = client(target);
  if (hciClient != nullptr) hciClient->handleHciCommandResponse(status, sizeof(status));
}

void BtArbiter::popRequestQueue(uint16_t opcode) {
  PW_LOG_DEBUG("%s : OpCode %x", "popRequestQueue", static_cast<unsigned>(opcode));
  std::lock_guard lock(mRequestMutex);
  if (mRequestQueue.empty()) {
    PW_LOG_WARN("%s : Empty request queue", "popRequestQueue");
    return;
  }
  // A late or repeated call must not remove another command that has since reached the front.
  if (mRequestQueue.front().opcode != opcode) return;
  mRequestQueue.pop();
  PW_LOG_DEBUG("%s : Request queue popped, sending next", "popRequestQueue");
  releaseNextCommandLocked();
}

// Looks at the queue again, because a reset may have emptied or refilled it since this work was
// enqueued. The retry runs with mRequestMutex held, so it must pass alreadyQueued: a fresh command
// would take the same mutex.
void BtArbiter::runHostResend(void* data) {
  auto* arbiter = static_cast<BtArbiter*>(data);
  std::lock_guard lock(arbiter->mRequestMutex);
  if (arbiter->mRequestQueue.empty()) return;
  BtHciClient* front = arbiter->client(arbiter->mRequestQueue.front().client);
  if (front != nullptr) front->retrySend();
}

// The caller holds mRequestMutex. The next request is not popped: being at the front makes it the
// command in flight. commandInFlight drops to 0 when nothing is left.
void BtArbiter::releaseNextCommandLocked() {
  if (mRequestQueue.empty()) {
    mSettings.commandInFlight = 0;
    return;
  }
  const BtHciRequest& next = mRequestQueue.front();
  // The queue stores the opcode and not the packet, so these two bytes, low byte first, are what
  // the debug record can show.
  const uint8_t opcode[2] = {static_cast<uint8_t>(next.opcode & 0xFF),
                             static_cast<uint8_t>(next.opcode >> 8)};
  mDebugCollector.recordHciPacketInfo(Role::ARBITER_QUEUE, roleOf(next.client), sizeof(opcode),
                                      H4PacketType::kCommand, opcode, /*resent=*/true);
  if (next.client == BtClientType::HOST) {
    // A host send runs to the controller in its caller, so its retry is moved to the worker and
    // off the path that handles the answer. Firmware clients can be called directly, as their
    // sends go to the worker anyway.
    if (!mWorkEnqueuer.enqueueWork(&BtArbiter::runHostResend, this).ok()) {
      PW_LOG_ERROR("Worker queue full: host command 0x%x not resent",
                   static_cast<unsigned>(next.opcode));
    }
    return;
  }
  BtHciClient* nextClient = client(next.client);
  if (nextClient != nullptr) nextClient->retrySend();
}

// Forgets the commands that were waiting or in flight. After a host reset the queue holds that
// reset as the one in flight, so its answer finds an owner and frees the queue. The proxy is reset
// here just when the host did not start the reset.
void BtArbiter::notifyReset(bool hostReset) {
  {
    // The scope ends before the interceptors and clients are called, so they run without the
    // request mutex.
    std::lock_guard lock(mRequestMutex);
    mRequestQueue.clear();
    mSettings.commandInFlight = 0;
    if (hostReset) {
      mRequestQueue.push(BtHciRequest{BtClientType::HOST, hci_opcode::kReset});
      mSettings.commandInFlight = 1;
    }
  }
  for (size_t i = 0; i < mInterceptors.size(); ++i) mInterceptors[i]->notifyReset();
  for (BtHciClient* hciClient : mClients) {
    if (hciClient != nullptr) hciClient->notifyReset();
  }
  if (!hostReset && mProxyHost != nullptr) mProxyHost->Reset();
}

// Takes the event without its H4 type byte. With a proxy set, the proxy sees it first and passes
// it on through handleProxyPacketToHost.
void BtArbiter::sendEventToHost(const uint8_t* event, uint32_t length) {
  if (mProxyHost != nullptr) {
    mProxyHost->HandleH4HciFromController(
        H4PacketWithHci(pw::bluetooth::proxy::H4PacketType::kEvent,
                        pw::span<uint8_t>(const_cast<uint8_t*>(event), length)));
    return;
  }
  sendPacketToClientHandle(BtClientType::HOST, H4PacketType::kEvent, const_cast<uint8_t*>(event),
                           length);
}

// ACL data goes through the proxy if there is one, events are sorted by handleEvent, and other
// types go straight to the host. The bytes start after the H4 type.
void BtArbiter::onHciPacketReceivedFromController(H4PacketType type, uint8_t* bytes,
                                                  uint32_t length) {
  switch (type) {
    case H4PacketType::kAcl:
      if (mProxyHost != nullptr) {
        mProxyHost->HandleH4HciFromController(H4PacketWithHci(
            pw::bluetooth::proxy::H4PacketType::kAclData, pw::span<uint8_t>(bytes, length)));
      } else {
        sendPacketToClientHandle(BtClientType::HOST, type, bytes, length);
      }
      return;
    case H4PacketType::kEvent:
      handleEvent(bytes, length);
      return;
    default:
      sendPacketToClientHandle(BtClientType::HOST, type, bytes, length);
      return;
  }
}

// The callback runs with mEventHandlerMutex held, so it must not register a handler.
bool BtArbiter::dispatchToHandler(EventType type, uint8_t code, uint8_t* event, uint32_t length) {
  std::lock_guard lock(mEventHandlerMutex);
  auto& handlers = mEventHandlers[static_cast<size_t>(type)];
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (handlers[i].code == code) {
      handlers[i].callback(event, length);
      return true;
    }
  }
  return false;
}

void BtArbiter::handleEvent(uint8_t* event, uint32_t length) {
  uint8_t eventCode = 0;
  if (!getHciEventCode(event, length, &eventCode)) return;
  if (isCommandResponse(eventCode)) {
    handleCommandResponse(event, length);
    return;
  }
  bool handled = false;
  if (eventCode == hci_event::kLeMeta) {
    // The length byte must match the event exactly before the subevent is looked up. 3E 02 0D 00
    // has 4 bytes and 2 + 2 = 4, so it is looked up as 0x0D. A mismatch goes to the host
    // unhandled.
    const bool valid = length >= 3 && static_cast<uint32_t>(event[1]) + 2 == length;
    handled = valid && dispatchToHandler(EventType::LE_META, event[2], event, length);
  } else if (eventCode == hci_event::kVendorSpecific) {
    // The length test comes first because event[2] does not exist in a two-byte event such as FF
    // 00.
    handled = length >= 3 && dispatchToHandler(EventType::VENDOR_SPECIFIC, event[2], event, length);
  } else {
    handled = dispatchToHandler(EventType::GENERIC, eventCode, event, length);
  }
  if (!handled) sendEventToHost(event, length);
}

void BtArbiter::handleCommandResponse(uint8_t* event, uint32_t length) {
  for (size_t i = 0; i < mInterceptors.size(); ++i) {
    // This return leaves the request queue untouched; popRequestQueue can then release the next
    // command.
    if (mInterceptors[i]->interceptCommandResponseEvent(event, length)) return;
  }
  uint16_t opcode = 0;
  bool decoded = false;
  switch (event[0]) {
    case hci_event::kLoopbackCommand: {
      HciLoopbackCommandEvent record;
      decoded = convertHciLoopbackEventToChre(event, length, &record);
      opcode = record.opcode;
      break;
    }
    case hci_event::kCommandStatus: {
      HciCommandStatusEvent record;
      decoded = convertHciCommandStatusToChre(event, length, &record);
      opcode = record.opcode;
      break;
    }
    case hci_event::kCommandComplete: {
      HciCommandCompleteEvent record;
      decoded = convertHciCommandCompleteToChre(event, length, &record);
      opcode = record.opcode;
      break;
    }
    default:
      PW_LOG_ERROR("Assert: Handle HCI command response used with unexpected eventCode=%x",
                   static_cast<unsigned>(event[0]));
      PW_CHECK(false);
  }
  if (!decoded) {
    PW_LOG_ERROR("Unable to decode HCI command response");
    // An answer that cannot be decoded leaves a front request with a nonzero opcode in place and
    // goes to the host.
    opcode = 0;
  }

  // The host is the default owner, so an answer that matches no front request still reaches
  // somebody.
  BtClientType owner = BtClientType::HOST;
  {
    std::lock_guard lock(mRequestMutex);
    if (mRequestQueue.empty()) {
      PW_LOG_WARN("Received HCI command response event for op code %x with no command in flight",
                  static_cast<unsigned>(opcode));
    } else if (mRequestQueue.front().opcode == opcode) {
      // The owner is read before pop discards the request. The next command is released before
      // this answer is delivered.
      owner = mRequestQueue.front().client;
      mRequestQueue.pop();
      releaseNextCommandLocked();
    } else {
      PW_LOG_WARN("Received HCI command response event for op code %x expected op code %x",
                  static_cast<unsigned>(opcode),
                  static_cast<unsigned>(mRequestQueue.front().opcode));
    }
  }

  if (isBufferSizeOpcode(opcode)) {
    if (owner != BtClientType::HOST) {
      PW_LOG_ERROR(
          "Assert: READ_BUFFER_SIZE or LE_READ_BUFFER_SIZE command response with client other "
          "than host.");
      PW_CHECK(false);
    }
    sendEventToHost(event, length);
    return;
  }
  sendPacketToClientHandle(owner, H4PacketType::kEvent, event, length);
}

// Last step towards a client. Snoop logging covers firmware clients here, and command answers take
// a separate entry point from other packets. A packet for an unregistered client is recorded and
// then dropped.
void BtArbiter::sendPacketToClientHandle(BtClientType target, H4PacketType type, uint8_t* bytes,
                                         uint32_t length) {
  if (target != BtClientType::HOST && mSnoopLogEnabled && mSnoopLogHandler != nullptr) {
    mSnoopLogHandler(false, bytes, length);
  }
  mDebugCollector.recordHciPacketInfo(Role::ARBITER, roleOf(target), static_cast<uint16_t>(length),
                                      type, bytes);
  BtHciClient* hciClient = client(target);
  if (hciClient == nullptr) return;
  if (type == H4PacketType::kEvent) {
    uint8_t eventCode = 0;
    if (!getHciEventCode(bytes, length, &eventCode)) return;
    if (isCommandResponse(eventCode)) {
      hciClient->handleHciCommandResponse(bytes, length);
      return;
    }
  }
  hciClient->handlePacket(type, bytes, length);
}

void BtArbiter::handleProxyPacketToHost(H4PacketWithHci&& packet) {
  const pw::span<uint8_t> hci = packet.GetHciSpan();
  // The cast relies on both H4PacketType enums using the same numeric values.
  sendPacketToClientHandle(BtClientType::HOST, static_cast<H4PacketType>(packet.GetH4Type()),
                           hci.data(), static_cast<uint32_t>(hci.size()));
}

// A packet without a release function is sent within this call. One with a release function
// carries its buffer with it, so it can wait in a slot for the worker.
void BtArbiter::handleProxyPacketToController(H4PacketWithH4&& packet) {
  BtControllerSender* controller = mBtControllerSender.load();
  PW_CHECK_PTR_NE(controller, nullptr);
  pw::span<uint8_t> h4 = packet.GetH4Span();
  if (!packet.HasReleaseFn()) {
    controller->sendH4HciPacketToController(h4.data(), static_cast<uint32_t>(h4.size()));
    return;
  }
  // The size computed from the packet's header must equal the span's, since a mismatch would upset
  // H4 framing on the UART. It is fatal.
  const size_t computed = SizeOfH4Packet(h4.data());
  if (computed != h4.size()) {
    PW_LOG_ERROR("Assert: SizeOfH4Packet %02u does not match expected length %u",
                 static_cast<unsigned>(computed), static_cast<unsigned>(h4.size()));
    PW_CHECK(computed == h4.size(), "computed_size == length");
  }
  std::lock_guard lock(mProxyPacketMutex);
  for (ProxyPacketSlot& slot : mProxyPackets) {
    if (slot.packet.has_value()) continue;
    slot.packet.emplace(std::move(packet));
    if (mWorkEnqueuer.enqueueWork(&BtArbiter::runProxyPacket, &slot).ok()) return;
    PW_LOG_ERROR("Worker queue full: proxy packet dropped");
    slot.packet.reset();  // releases it
    return;
  }
  PW_LOG_ERROR("No room for a proxy packet: dropped");
}

void BtArbiter::runProxyPacket(void* data) {
  auto* slot = static_cast<ProxyPacketSlot*>(data);
  BtArbiter& arbiter = *slot->arbiter;
  std::optional<H4PacketWithH4> packet;
  {
    std::lock_guard lock(arbiter.mProxyPacketMutex);
    packet = std::move(slot->packet);
    // Moving from an optional leaves it holding a moved-from value, so the reset is what marks the
    // slot free.
    slot->packet.reset();
  }
  if (!packet.has_value()) return;
  BtControllerSender* controller = arbiter.mBtControllerSender.load();
  PW_CHECK_PTR_NE(controller, nullptr);
  const pw::span<uint8_t> h4 = packet->GetH4Span();
  controller->sendH4HciPacketToController(h4.data(), static_cast<uint32_t>(h4.size()));
  // Released after the send, because the sender reads from the proxy's buffer and a release hands
  // that buffer back.
  packet->Release();
}

}  // namespace chre
