/*
 * Records what the host-message decoder asks for instead of acting on it: every handler here
 * appends one text line to a single global record, and some also keep their arguments in typed
 * fields. They all fetch that record through Handler(), which runs the onCall hook before anything
 * is written. A test decodes a message, reads the result through Recorded() and calls
 * ResetRecorded() before the next one. Nothing takes a lock, so reading while another thread
 * decodes is a data race.
 */
#include <string>

#include "chre_test/recorded_host_messages.h"

namespace chre_test {
namespace {

// One instance for the whole process, so calls left by one test show up in the next unless the
// record is reset between them.
RecordedHostMessages gRecorded;

}  // namespace

// Building a std::string from a null pointer is undefined, so null becomes "(null)". That also
// keeps it apart from empty text, which adds no characters to the line.
std::string Text(const char* text) { return text == nullptr ? "(null)" : text; }

RecordedHostMessages& Recorded() { return gRecorded; }

// What every handler records into; reports the call first.
RecordedHostMessages& Handler() {
  // The hook sees the record as the previous call left it, because the handler writes only after
  // this returns. Calling an empty std::function would throw, hence the test.
  if (gRecorded.onCall) gRecorded.onCall();
  return gRecorded;
}
void ResetRecorded() {
  // The hook is moved out first because assigning a fresh record would wipe it along with the
  // calls, the settings and the optionals.
  auto onCall = std::move(gRecorded.onCall);
  gRecorded = RecordedHostMessages{};
  gRecorded.onCall = std::move(onCall);
}

}  // namespace chre_test

namespace chre {

void HostMessageHandlers::handleNanoappMessage(uint64_t appId, uint32_t messageType,
                                               uint16_t hostEndpoint, const void* messageData,
                                               size_t messageDataLen, bool isReliable,
                                               uint32_t messageSequenceNumber) {
  auto& recorded = chre_test::Handler();
  recorded.appId = appId;
  recorded.messageType = messageType;
  recorded.hostEndpoint = hostEndpoint;
  const auto* bytes = static_cast<const uint8_t*>(messageData);
  // Copies the bytes, so the record does not depend on the decoder's buffer once the call has
  // returned. Null data with length 0 is an empty range and clears the previous message.
  recorded.message.assign(bytes, bytes + messageDataLen);
  recorded.isReliable = isReliable;
  recorded.messageSequenceNumber = messageSequenceNumber;
  recorded.calls.push_back("nanoapp message " + std::to_string(messageDataLen));
}

void HostMessageHandlers::handleHubInfoRequest(uint16_t hostClientId) {
  chre_test::Handler().calls.push_back("hub info " + std::to_string(hostClientId));
}

void HostMessageHandlers::handleNanoappListRequest(uint16_t hostClientId) {
  chre_test::Handler().calls.push_back("nanoapp list " + std::to_string(hostClientId));
}

void HostMessageHandlers::handleLoadNanoappRequest(uint16_t hostClientId, uint32_t transactionId,
                                                   uint64_t appId, uint32_t /*appVersion*/,
                                                   uint32_t /*appFlags*/,
                                                   uint32_t /*targetApiVersion*/,
                                                   const void* /*buffer*/, size_t bufferLen,
                                                   const char* /*appFileName*/, uint32_t fragmentId,
                                                   size_t appBinaryLen, bool respondBeforeStart) {
  // Client 1, transaction 2, app 3, a 4-byte buffer, fragment 5 and total size 6 with an early
  // response give "load 1 2 3 4 5 6 before". The version, flags, target API version, buffer
  // content and file name are not recorded, so a test cannot check them here.
  chre_test::Handler().calls.push_back(
      "load " + std::to_string(hostClientId) + " " + std::to_string(transactionId) + " " +
      std::to_string(appId) + " " + std::to_string(bufferLen) + " " + std::to_string(fragmentId) +
      " " + std::to_string(appBinaryLen) + " " + (respondBeforeStart ? "before" : "after"));
}

void HostMessageHandlers::handleUnloadNanoappRequest(uint16_t hostClientId, uint32_t transactionId,
                                                     uint64_t appId,
                                                     bool allowSystemNanoappUnload) {
  // Ids are printed in decimal: app 0xA appears as 10.
  chre_test::Handler().calls.push_back("unload " + std::to_string(hostClientId) + " " +
                                       std::to_string(transactionId) + " " + std::to_string(appId) +
                                       " " + (allowSystemNanoappUnload ? "system" : "user"));
}

void HostMessageHandlers::handleDebugDumpRequest(uint16_t hostClientId) {
  chre_test::Handler().calls.push_back("debug dump " + std::to_string(hostClientId));
}

void HostMessageHandlers::handleSettingChangeMessage(fbs::Setting setting,
                                                     fbs::SettingState state) {
  auto& recorded = chre_test::Handler();
  // Noted before the conversion, so a setting or state that does not convert still leaves this
  // line while `settings` stays unchanged.
  recorded.calls.push_back("setting");
  // As the board's handler does: post only what converts.
  Setting chreSetting;
  // Neither local has a value until its conversion succeeds; the && below makes sure both did
  // before they are read.
  bool enabled;
  if (HostProtocolChre::getSettingFromFbs(setting, &chreSetting) &&
      HostProtocolChre::getSettingEnabledFromFbs(state, &enabled)) {
    recorded.settings.emplace_back(chreSetting, enabled);
  }
}

void HostMessageHandlers::handleSelfTestRequest(uint16_t hostClientId) {
  chre_test::Handler().calls.push_back("self test " + std::to_string(hostClientId));
}

void HostMessageHandlers::handleHostEndpointConnected(const chreHostEndpointInfo& info) {
  auto& recorded = chre_test::Handler();
  // Holds the latest connection until the next one or a reset; a disconnect does not clear it.
  recorded.connectedEndpoint = info;
  recorded.calls.push_back("endpoint connected " + std::to_string(info.hostEndpointId));
}

void HostMessageHandlers::handleHostEndpointDisconnected(uint16_t hostEndpointId) {
  chre_test::Handler().calls.push_back("endpoint disconnected " + std::to_string(hostEndpointId));
}

void HostMessageHandlers::handleDebugConfiguration(
    const fbs::DebugConfiguration* debugConfiguration) {
  chre_test::Handler().calls.push_back(
      std::string("debug configuration ") +
      (debugConfiguration->health_monitor_failure_crash() ? "crash" : "no crash"));
}

void HostMessageHandlers::handleMessageDeliveryStatus(uint32_t messageSequenceNumber,
                                                      uint8_t errorCode) {
  // to_string takes the uint8_t as an integer, so error code 5 gives "5" and not a control
  // character.
  chre_test::Handler().calls.push_back("delivery status " + std::to_string(messageSequenceNumber) +
                                       " " + std::to_string(errorCode));
}

void HostMessageHandlers::handleBtSocketOpen(uint64_t hubId,
                                             const BtSocketLeCocDescription& socketData,
                                             const char* name, uint32_t psm) {
  auto& recorded = chre_test::Handler();
  // Each overload fills its own optional, so after a reset the one holding a value tells which
  // kind of socket was opened.
  recorded.leCocSocket = socketData;
  recorded.calls.push_back("socket open le coc " + std::to_string(hubId) + " " +
                           chre_test::Text(name) + " " + std::to_string(psm));
}

void HostMessageHandlers::handleBtSocketOpen(uint64_t hubId,
                                             const BtSocketRfcommDescription& socketData,
                                             const char* name) {
  auto& recorded = chre_test::Handler();
  recorded.rfcommSocket = socketData;
  recorded.calls.push_back("socket open rfcomm " + std::to_string(hubId) + " " +
                           chre_test::Text(name));
}

void HostMessageHandlers::handleBtSocketOpenRefused(uint64_t socketId, const char* reason) {
  // A refusal leaves both socket optionals as they were.
  chre_test::Handler().calls.push_back("socket open refused " + std::to_string(socketId) + " " +
                                       chre_test::Text(reason));
}

void HostMessageHandlers::handleBtSocketCapabilitiesRequest() {
  chre_test::Handler().calls.push_back("socket capabilities");
}

}  // namespace chre
