/*
 * Serves diagnostic calls on render sessions. One class answers from values fixed when it is
 * built; three others turn each call into a request for the session's renderer. There a method
 * fills a renderer-specific protobuf, and its class's sendRequest has ExchangeRendererRequest wrap
 * the bytes with the session id and hand them to the MessageSender given at construction. The
 * answer is unwrapped in two steps: the common response with its status, then the renderer's own
 * message inside it. The three sendRequest versions differ in how strictly they judge that inner
 * message, so their callers differ in what they check.
 */
#include "display_offload_service/diagnostic_render_sessions.h"

#include <utility>

namespace display_offload::render_session_manager::diagnostic_hal {
namespace {

namespace ostel = diag_proto::ostel;
namespace removista = diag_proto::removista;
namespace testing = diag_proto::testing;

ndk::ScopedAStatus Exception(binder_exception_t code) {
  return ndk::ScopedAStatus::fromExceptionCode(code);
}

// The one answer for an exchange that gave nothing usable. The client can't tell from it whether
// the link, the status or the parsing failed.
ndk::ScopedAStatus IllegalState() { return Exception(EX_ILLEGAL_STATE); }

// The renderer bytes of a common response; empty for another case.
const std::string& RendererBytes(const diag_proto::Response& response) {
  // For an unset field protobuf hands out a reference to an empty default, so the result can be
  // parsed either way. It points into the response and must not outlive it.
  return response.renderer_specific_message();
}

}  // namespace

// ------------------------------------------------------------- snapshot

DiagnosticRenderSession::DiagnosticRenderSession(int32_t session_id,
                                                 aidl_do::RendererType renderer_type,
                                                 int32_t eligibility, int32_t z_order,
                                                 std::optional<aidl_do::RectF> bounding_box)
    : session_id_(session_id),
      renderer_type_(renderer_type),
      eligibility_(eligibility),
      z_order_(z_order),
      bounding_box_(std::move(bounding_box)) {}

// The getters of this class copy out what was stored and can't fail; nothing here asks the MCU, so
// later changes to the session do not show.
ndk::ScopedAStatus DiagnosticRenderSession::getId(int32_t* result) {
  *result = session_id_;
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus DiagnosticRenderSession::getRendererType(aidl_do::RendererType* result) {
  *result = renderer_type_;
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus DiagnosticRenderSession::getEligibility(int32_t* result) {
  *result = eligibility_;
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus DiagnosticRenderSession::getZOrder(int32_t* result) {
  *result = z_order_;
  return ndk::ScopedAStatus::ok();
}
// A session without a box answers ok with an empty optional, so the caller has to test the value
// and not the status.
ndk::ScopedAStatus DiagnosticRenderSession::getBoundingBox(std::optional<aidl_do::RectF>* result) {
  *result = bounding_box_;
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus DiagnosticRenderSession::getExperienceType(int32_t* result) {
  *result = experience_type_;
  return ndk::ScopedAStatus::ok();
}

// ------------------------------------------------------ renderer requests

std::vector<uint8_t> ExchangeRendererRequest(const MessageSender& sender, int32_t session_id,
                                             const std::string& renderer_request) {
  // The renderer's request travels as opaque bytes inside the common one. The session id is put on
  // this outer layer, which is why the renderer messages built further down never carry it.
  diag_proto::Request request;
  diag_proto::RendererSpecificMessage* message = request.mutable_renderer_specific_message();
  message->set_session_id(session_id);
  message->set_payload(renderer_request);
  // SerializeToArray writes into the buffer it is given and doesn't grow it, so the exact size has
  // to be known first.
  std::vector<uint8_t> bytes(request.ByteSizeLong(), 0);
  // An empty vector is the failure value, and the sender is not called in this case. The callers
  // treat it the same as an empty answer from the sender.
  if (!request.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()))) return {};
  return sender(bytes);
}

// ------------------------------------------------------------------ Ostel

DiagnosticOstelRenderSession::DiagnosticOstelRenderSession(int32_t session_id, MessageSender sender)
    : session_id_(session_id), sender_(std::move(sender)) {}

// Gives nullopt unless the sender returned bytes, they parse as a common response and its status
// is success. Past that point the optional is always filled, so getters still have to look at
// inner_case().
std::optional<ostel::Response> DiagnosticOstelRenderSession::sendRequest(
    const ostel::Request& request) {
  const std::vector<uint8_t> answer =
      ExchangeRendererRequest(sender_, session_id_, request.SerializeAsString());
  // Tested before parsing because zero bytes are a valid protobuf encoding: they would parse as a
  // response with every field at its default.
  if (answer.empty()) return std::nullopt;
  diag_proto::Response response;
  if (!response.ParseFromArray(answer.data(), static_cast<int>(answer.size())) ||
      response.status() != diag_proto::STATUS_SUCCESS) {
    return std::nullopt;
  }
  // Returned whether or not the renderer bytes parse completely.
  ostel::Response renderer;
  // The result of this parse is not looked at. Damaged renderer bytes leave inner_case() at
  // whatever was read up to there, which the getters compare with the case they asked for.
  renderer.ParseFromString(RendererBytes(response));
  return renderer;
}

// Sends the three names as given and hands back the value as text. The renderer decides whether
// they name anything.
ndk::ScopedAStatus DiagnosticOstelRenderSession::getAttribute(const std::string& view_path,
                                                              const std::string& element_id,
                                                              const std::string& attribute_name,
                                                              std::string* result) {
  ostel::Request request;
  ostel::GetAttributeRequest* get = request.mutable_get_attribute();
  get->set_view_path(view_path);
  get->set_element_id(element_id);
  get->set_attribute_name(attribute_name);
  const std::optional<ostel::Response> response = sendRequest(request);
  // Without the case check, a response carrying some other field would read as an empty attribute
  // value and be reported as success.
  if (!response || response->inner_case() != ostel::Response::kGetAttribute) return IllegalState();
  *result = response->get_attribute().value();
  return ndk::ScopedAStatus::ok();
}

// Items are added behind whatever the caller's vector already holds; the vector is not cleared
// first. On failure it is left untouched.
ndk::ScopedAStatus DiagnosticOstelRenderSession::getCacheInfo(
    std::vector<diag::CacheItem>* result) {
  ostel::Request request;
  // Calling the mutable accessor is what marks this empty submessage as present. Without the line
  // the request would go out naming no operation.
  request.mutable_get_cache_info();
  const std::optional<ostel::Response> response = sendRequest(request);
  if (!response || response->inner_case() != ostel::Response::kGetCacheInfo) return IllegalState();
  const auto& items = response->get_cache_info().items();
  // Room is counted from the present size, not from zero, because the loop appends: 2 items held
  // and 5 received reserve 7.
  result->reserve(result->size() + static_cast<size_t>(items.size()));
  for (const ostel::CacheItem& item : items) {
    diag::CacheItem out;
    out.index = item.index();
    // The casts give the signed type of the AIDL field, so a hash of 0xFFFFFFFF comes out as -1.
    out.pathHash = static_cast<int32_t>(item.path_hash());
    out.format = static_cast<int32_t>(item.format());
    out.size = static_cast<int32_t>(item.size());
    result->push_back(out);
  }
  return ndk::ScopedAStatus::ok();
}

// Success means that the common response reported success. The renderer's inner message is not
// examined, since a setter has nothing to read from it.
ndk::ScopedAStatus DiagnosticOstelRenderSession::setAttribute(const std::string& view_path,
                                                              const std::string& element_id,
                                                              const std::string& attribute_name,
                                                              const std::string& value) {
  ostel::Request request;
  ostel::SetAttributeRequest* set = request.mutable_set_attribute();
  set->set_view_path(view_path);
  set->set_element_id(element_id);
  set->set_attribute_name(attribute_name);
  set->set_value(value);
  return sendRequest(request) ? ndk::ScopedAStatus::ok() : IllegalState();
}

ndk::ScopedAStatus DiagnosticOstelRenderSession::setDebugTimeDirect(int64_t time) {
  ostel::Request request;
  // The doubled "set" is protobuf's setter prefix in front of a field that is itself called
  // set_debug_time_direct.
  request.set_set_debug_time_direct(time);
  return sendRequest(request) ? ndk::ScopedAStatus::ok() : IllegalState();
}

ndk::ScopedAStatus DiagnosticOstelRenderSession::getDebugTime(int64_t* result) {
  ostel::Request request;
  // Selects the operation; the request has no arguments to fill in.
  request.mutable_get_debug_time();
  const std::optional<ostel::Response> response = sendRequest(request);
  if (!response || response->inner_case() != ostel::Response::kGetDebugTime) return IllegalState();
  *result = response->get_debug_time();
  return ndk::ScopedAStatus::ok();
}

// Only the low 8 bits of the state are kept and then read as a signed byte, the way an AIDL byte
// enum stores them. A state of 130 is 0x82 and becomes -126, while 0x101 loses its upper bits and
// becomes 1.
ndk::ScopedAStatus DiagnosticOstelRenderSession::getOffloadState(diag::OffloadState* result) {
  ostel::Request request;
  request.mutable_get_offload_state();
  const std::optional<ostel::Response> response = sendRequest(request);
  if (!response || response->inner_case() != ostel::Response::kGetOffloadState) {
    return IllegalState();
  }
  *result = static_cast<diag::OffloadState>(
      static_cast<int8_t>(static_cast<uint8_t>(response->get_offload_state().state() & 0xFF)));
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus DiagnosticOstelRenderSession::isReadyToRender(bool* result) {
  ostel::Request request;
  request.mutable_is_ready_to_render();
  const std::optional<ostel::Response> response = sendRequest(request);
  // A missing or different answer is an error here, not "not ready", so a false result really came
  // from the renderer.
  if (!response || response->inner_case() != ostel::Response::kIsReadyToRender) {
    return IllegalState();
  }
  *result = response->is_ready_to_render().ready();
  return ndk::ScopedAStatus::ok();
}

// AIDL has no unsigned integers, so the hash arrives signed and is turned back before sending: -1
// goes out as 4294967295. The count is returned as the renderer gives it.
ndk::ScopedAStatus DiagnosticOstelRenderSession::countResourcesByHash(int32_t hash,
                                                                      int32_t* result) {
  ostel::Request request;
  // The hash's 32 bits as they are.
  request.set_count_resources_by_hash(static_cast<uint32_t>(hash));
  const std::optional<ostel::Response> response = sendRequest(request);
  if (!response || response->inner_case() != ostel::Response::kCountResourcesByHash) {
    return IllegalState();
  }
  *result = response->count_resources_by_hash();
  return ndk::ScopedAStatus::ok();
}

// -------------------------------------------------------------- Removista

DiagnosticRemovistaRenderSession::DiagnosticRemovistaRenderSession(int32_t session_id,
                                                                   MessageSender sender)
    : session_id_(session_id), sender_(std::move(sender)) {}

// Stricter than the Ostel version about the inner message: renderer bytes that don't parse give
// nullopt. In return the getters of this class don't test which field the response carries.
std::optional<removista::Response> DiagnosticRemovistaRenderSession::sendRequest(
    const removista::Request& request) {
  const std::vector<uint8_t> answer =
      ExchangeRendererRequest(sender_, session_id_, request.SerializeAsString());
  // Read without checking the outcome: an empty answer leaves status 0.
  diag_proto::Response response;
  response.ParseFromArray(answer.data(), static_cast<int>(answer.size()));
  // This is the check that stops an exchange without an answer, as the parse result above is not
  // kept.
  if (response.status() != diag_proto::STATUS_SUCCESS) return std::nullopt;
  removista::Response renderer;
  if (!renderer.ParseFromString(RendererBytes(response))) return std::nullopt;
  return renderer;
}

// If the renderer answers with another field, protobuf supplies the default of this one, so the
// client gets ok and that default. The other getters of this class behave the same way.
ndk::ScopedAStatus DiagnosticRemovistaRenderSession::getNamedString(const std::string& name,
                                                                    std::string* result) {
  removista::Request request;
  request.set_get_named_string(name);
  const std::optional<removista::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  *result = response->get_named_string();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus DiagnosticRemovistaRenderSession::setNamedString(const std::string& name,
                                                                    const std::string& value) {
  removista::Request request;
  // Both calls reach the same submessage: the first creates it, the second finds it and adds the
  // value beside the name.
  request.mutable_set_named_string()->set_name(name);
  request.mutable_set_named_string()->set_value(value);
  // The optional is used as a truth value, so only its presence counts and the renderer's message
  // is not read.
  return sendRequest(request) ? ndk::ScopedAStatus::ok() : IllegalState();
}

ndk::ScopedAStatus DiagnosticRemovistaRenderSession::getNamedFloat(const std::string& name,
                                                                   float* result) {
  removista::Request request;
  // The getter kinds are told apart by the field that is set, not by the name. The same name may
  // be asked for as a float, an int, a long or a string.
  request.set_get_named_float(name);
  const std::optional<removista::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  *result = response->get_named_float();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus DiagnosticRemovistaRenderSession::setNamedFloat(const std::string& name,
                                                                   float value) {
  removista::Request request;
  request.mutable_set_named_float()->set_name(name);
  request.mutable_set_named_float()->set_value(value);
  // Unlike the Ostel setters, this one also fails when the inner message in the answer can't be
  // parsed, because sendRequest refuses it.
  return sendRequest(request) ? ndk::ScopedAStatus::ok() : IllegalState();
}

ndk::ScopedAStatus DiagnosticRemovistaRenderSession::getNamedInt(const std::string& name,
                                                                 int32_t* result) {
  removista::Request request;
  request.set_get_named_int(name);
  const std::optional<removista::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  *result = response->get_named_int();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus DiagnosticRemovistaRenderSession::setNamedInt(const std::string& name,
                                                                 int32_t value) {
  removista::Request request;
  request.mutable_set_named_int()->set_name(name);
  request.mutable_set_named_int()->set_value(value);
  return sendRequest(request) ? ndk::ScopedAStatus::ok() : IllegalState();
}

// Kept apart from getNamedInt so that 64-bit values pass without being cut to 32 bits.
ndk::ScopedAStatus DiagnosticRemovistaRenderSession::getNamedLong(const std::string& name,
                                                                  int64_t* result) {
  removista::Request request;
  request.set_get_named_long(name);
  const std::optional<removista::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  *result = response->get_named_long();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus DiagnosticRemovistaRenderSession::setNamedLong(const std::string& name,
                                                                  int64_t value) {
  removista::Request request;
  request.mutable_set_named_long()->set_name(name);
  request.mutable_set_named_long()->set_value(value);
  return sendRequest(request) ? ndk::ScopedAStatus::ok() : IllegalState();
}

// Numbers outside 0 to 3 are mapped to 0 before the cast, so the client never sees a value beyond
// that range: 3 stays 3, while 7 and -1 both become 0.
ndk::ScopedAStatus DiagnosticRemovistaRenderSession::getComponentVisibility(
    int32_t component_id, diag::IDiagnosticRemovistaRenderSession::Visibility* result) {
  removista::Request request;
  request.set_get_component_visibility(component_id);
  const std::optional<removista::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  const int visibility = response->get_component_visibility();
  *result = static_cast<diag::IDiagnosticRemovistaRenderSession::Visibility>(
      visibility >= 0 && visibility <= 3 ? visibility : 0);
  return ndk::ScopedAStatus::ok();
}

// The component is named by its numeric id, as in getComponentVisibility.
ndk::ScopedAStatus DiagnosticRemovistaRenderSession::getTextLayoutText(int32_t component_id,
                                                                       std::string* result) {
  removista::Request request;
  request.set_get_text_layout_text(component_id);
  const std::optional<removista::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  *result = response->get_text_layout_text();
  return ndk::ScopedAStatus::ok();
}

// ---------------------------------------------------------------- testing

DiagnosticTestingRenderSession::DiagnosticTestingRenderSession(int32_t session_id,
                                                               MessageSender sender)
    : session_id_(session_id), sender_(std::move(sender)) {}

// Only the common status decides between nullopt and a result. As with Ostel, a renderer message
// that fails to parse is still returned, so callers check inner_case() wherever a default would
// mislead.
std::optional<testing::Response> DiagnosticTestingRenderSession::sendRequest(
    const testing::Request& request) {
  const std::vector<uint8_t> answer =
      ExchangeRendererRequest(sender_, session_id_, request.SerializeAsString());
  diag_proto::Response response;
  response.ParseFromArray(answer.data(), static_cast<int>(answer.size()));
  if (response.status() != diag_proto::STATUS_SUCCESS) return std::nullopt;
  testing::Response renderer;
  renderer.ParseFromString(RendererBytes(response));
  return renderer;
}

// A successful response that carries another field reads as false, not as an error. The case test
// comes first so that the value is used only when it was really sent.
ndk::ScopedAStatus DiagnosticTestingRenderSession::hasIncomingMessageQueue(bool* result) {
  testing::Request request;
  request.mutable_has_incoming_message_queue();
  const std::optional<testing::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  *result = response->inner_case() == testing::Response::kHasIncomingMessageQueue &&
            response->has_incoming_message_queue();
  return ndk::ScopedAStatus::ok();
}

// Asks whether a message is waiting, while hasIncomingMessageQueue asks whether the queue exists
// at all. The fallback to false is the same.
ndk::ScopedAStatus DiagnosticTestingRenderSession::hasIncomingMessageInQueue(bool* result) {
  testing::Request request;
  request.mutable_has_incoming_message_in_queue();
  const std::optional<testing::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  *result = response->inner_case() == testing::Response::kHasIncomingMessageInQueue &&
            response->has_incoming_message_in_queue();
  return ndk::ScopedAStatus::ok();
}

// The header is always replaced, but the payload is set only when bytes came. With no payload,
// result->payload keeps what the caller passed in.
ndk::ScopedAStatus DiagnosticTestingRenderSession::popIncomingMessageFromQueue(
    aidl_do::RenderSessionMessage* result) {
  testing::Request request;
  request.mutable_pop_incoming_message_from_queue();
  const std::optional<testing::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  // Defaults (empty header and payload) for another case.
  const testing::RenderSessionMessage& message = response->pop_incoming_message_from_queue();
  // Protobuf holds bytes in a std::string and AIDL in a byte vector, so the contents are copied
  // element by element.
  result->header.assign(message.header().begin(), message.header().end());
  if (!message.payload().empty()) {
    result->payload = aidl_do::RenderSessionMessage::Payload::make<
        aidl_do::RenderSessionMessage::Payload::Tag::data>(
        std::vector<uint8_t>(message.payload().begin(), message.payload().end()));
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus DiagnosticTestingRenderSession::hasOutgoingMessageSender(bool* result) {
  testing::Request request;
  request.mutable_has_outgoing_message_sender();
  const std::optional<testing::Response> response = sendRequest(request);
  if (!response) return IllegalState();
  *result = response->inner_case() == testing::Response::kHasOutgoingMessageSender &&
            response->has_outgoing_message_sender();
  return ndk::ScopedAStatus::ok();
}

// Takes inline data only. The reply is judged by its status, since there is no value to read back.
ndk::ScopedAStatus DiagnosticTestingRenderSession::sendOutgoingMessage(
    const aidl_do::RenderSessionMessage& message) {
  using Tag = aidl_do::RenderSessionMessage::Payload::Tag;
  testing::Request request;
  testing::RenderSessionMessage* out = request.mutable_send_outgoing_message();
  out->set_header(std::string(message.header.begin(), message.header.end()));
  if (message.payload.has_value()) {
    // Tested before get<Tag::data>(), which needs data to be the active member of the union.
    // Returning here means that nothing has been sent yet.
    if (message.payload->getTag() == Tag::sharedMemory) return Exception(EX_UNSUPPORTED_OPERATION);
    const std::vector<uint8_t>& bytes = message.payload->get<Tag::data>();
    out->set_payload(std::string(bytes.begin(), bytes.end()));
  }
  return sendRequest(request) ? ndk::ScopedAStatus::ok() : IllegalState();
}

ndk::ScopedAStatus DiagnosticTestingRenderSession::echoIncomingMessage() {
  testing::Request request;
  request.mutable_echo_incoming_message();
  return sendRequest(request) ? ndk::ScopedAStatus::ok() : IllegalState();
}

// The answer must carry the ambient state and one of the two known values; anything else is
// EX_ILLEGAL_STATE and leaves *result unwritten.
ndk::ScopedAStatus DiagnosticTestingRenderSession::getAmbientState(
    diag::IDiagnosticTestingRenderSession::AmbientStateType* result) {
  testing::Request request;
  request.mutable_get_ambient_state();
  const std::optional<testing::Response> response = sendRequest(request);
  if (!response || response->inner_case() != testing::Response::kGetAmbientState) {
    return IllegalState();
  }
  // The interface numbers ambient 0 and interactive 1.
  switch (response->get_ambient_state()) {
    case testing::AMBIENT_STATE_AMBIENT:
      *result = static_cast<diag::IDiagnosticTestingRenderSession::AmbientStateType>(0);
      return ndk::ScopedAStatus::ok();
    case testing::AMBIENT_STATE_INTERACTIVE:
      *result = static_cast<diag::IDiagnosticTestingRenderSession::AmbientStateType>(1);
      return ndk::ScopedAStatus::ok();
    // A new or unspecified protobuf value ends here instead of being passed on as a number the
    // interface does not define.
    default:
      return IllegalState();
  }
}

}  // namespace display_offload::render_session_manager::diagnostic_hal
