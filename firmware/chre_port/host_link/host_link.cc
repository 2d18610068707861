// The board's host link: the "ChreMsg" transport and its message server,
// and the encoders of every message the runtime sends to the host.

#include "chre/platform/host_link.h"

#include <cinttypes>
#include <mutex>

#include "chre/core/event_loop_manager.h"
#include "chre/core/host_comms_manager.h"
#include "chre/host_link/chre_msg_server.h"
#include "chre/host_link/host_link_runtime.h"
#include "chre/host_link/vud_host_transport.h"
#include "chre/platform/log.h"
#include "chre/platform/platform_debug_dump_manager.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "pw_assert/check.h"
#include "vek/log/log.h"

namespace chre {
namespace {

constexpr size_t kSmallMessageBufferSize = 52;
// Room for the container and the nanoapp message's fields around the payload.
constexpr size_t kNanoappMessageOverhead = 88;

struct HostLinkState {
  pw::sync::Mutex mutex;  // guards the start
  refcount::reffed_ptr<VudHostTransport> transport;
  ChreMsgServer server;
  bool started = false;
};

HostLinkState& State() {
  static HostLinkState state;
  return state;
}

bool sendBuilder(const ChreFlatBufferBuilder& builder) {
  return !builder.failed() &&
         HostLinkBase::send(builder.GetBufferPointer(), builder.GetSize(), /*wakeUp=*/true);
}

}  // namespace

// Defined beside the handlers. The decoder that calls them comes later on
// the link line than this library; starting the link references them so
// that the linker keeps them.
void linkHostMessageHandlers();

void startHostLink() {
  linkHostMessageHandlers();
  HostLinkState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.started) return;
  state.transport = refcount::AdoptRef(new (vud::kVudHeapMain) VudHostTransport());
  if (state.transport == nullptr || !state.server.Start(state.transport.get(), nullptr).ok()) {
    PW_CRASH("Failed to initialize CHRE transport.");
  }
  state.started = true;
}

void startHostLinkOn(HostTransport& transport) {
  linkHostMessageHandlers();
  HostLinkState& state = State();
  std::lock_guard lock(state.mutex);
  PW_CHECK_OK(state.server.Start(&transport, nullptr));
}

ChreMsgServer& hostLinkServer() { return State().server; }

bool HostLinkBase::send(const uint8_t* data, size_t size, bool wakeUp) {
  return State()
      .server.SendMsgToHost(std::span<const uint8_t>(data, size), wakeUp, /*hostProtocol=*/true)
      .ok();
}

bool HostLink::sendMessage(HostMessage* message) {
  const size_t size = message->message.size();
  ChreFlatBufferBuilder builder(size + kNanoappMessageOverhead);
  HostProtocolCommon::encodeNanoappMessage(
      builder, message->appId, message->toHostData.messageType, message->hostEndpoint,
      message->message.data(), size, message->toHostData.appPermissions,
      message->toHostData.messagePermissions, message->wokeHost, message->isReliable,
      message->messageSequenceNumber);
  if (!sendBuilder(builder)) return false;

  if (message->wokeHost) {
    EventLoop* eventLoop = EventLoopManagerSingleton::get()->getEventLoopByAppId(message->appId);
    Nanoapp* nanoapp =
        eventLoop != nullptr ? eventLoop->findNanoappByAppId(message->appId) : nullptr;
    PW_CHECK_NOTNULL(nanoapp);
    vek::log::LogApWakeUpTriggerEventFromChre(nanoapp->getAppName(), message->appId,
                                              message->toHostData.messageType,
                                              message->hostEndpoint);
  }
  static_cast<HostCommsManager*>(this)->onMessageToHostComplete(message);
  return true;
}

void HostLink::flushMessagesSentByNanoapp(uint64_t /*appId*/) {}

bool HostLink::sendBtSocketOpenResponse(uint64_t socketId, bool success, const char* reason) {
  ChreFlatBufferBuilder builder(kSmallMessageBufferSize);
  HostProtocolChre::encodeBtSocketOpenResponse(builder, socketId, success, reason);
  return sendBuilder(builder);
}

bool HostLink::sendBtSocketClose(uint64_t socketId, const char* reason) {
  ChreFlatBufferBuilder builder(kSmallMessageBufferSize);
  HostProtocolChre::encodeBtSocketClose(builder, socketId, reason);
  return sendBuilder(builder);
}

bool HostLink::sendBtSocketGetCapabilitiesResponse(uint32_t leCocNumberOfSupportedSockets,
                                                   uint32_t leCocMtu,
                                                   uint32_t rfcommNumberOfSupportedSockets,
                                                   uint32_t rfcommMaxFrameSize) {
  ChreFlatBufferBuilder builder(kSmallMessageBufferSize);
  HostProtocolChre::encodeBtSocketGetCapabilitiesResponse(builder, leCocNumberOfSupportedSockets,
                                                          leCocMtu, rfcommNumberOfSupportedSockets,
                                                          rfcommMaxFrameSize);
  return sendBuilder(builder);
}

void sendDebugDumpResultToHost(uint16_t hostClientId, const char* debugStr, size_t debugStrSize,
                               bool complete, uint32_t dataCount) {
  if (debugStrSize > 0) {
    ChreFlatBufferBuilder builder(debugStrSize + kSmallMessageBufferSize);
    HostProtocolChre::encodeDebugDumpData(builder, hostClientId, debugStr, debugStrSize);
    (void)sendBuilder(builder);
  }
  if (complete) {
    ChreFlatBufferBuilder builder(kSmallMessageBufferSize);
    HostProtocolChre::encodeDebugDumpResponse(builder, hostClientId, /*success=*/true, dataCount);
    (void)sendBuilder(builder);
  }
}

}  // namespace chre
