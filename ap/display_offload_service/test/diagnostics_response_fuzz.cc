// Diagnostics responses from the MCU into every diagnostics object: the
// input is the serialized common response that the scripted exchange
// returns to each call of the diagnostics interface and of the snapshot,
// Ostel, Removista and testing session objects.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_offload_service/display_offload_diagnostics.h"

namespace {

namespace hal = ::display_offload::render_session_manager::diagnostic_hal;
namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;
namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input of size 0 gives an empty vector, which the objects take as no answer.
  const std::vector<uint8_t> answer(data, data + size);
  // Each call gets a fresh copy, so all of them see the same bytes whatever the earlier ones did.
  // The lambda refers to `answer`, which is declared before the objects that hold the sender and
  // so is destroyed after them.
  const hal::MessageSender sender = [&answer](std::vector<uint8_t>&) { return answer; };
  auto diagnostics = ndk::SharedRefBase::make<hal::IDisplayOffloadDiagnosticsProto>(sender);

  std::shared_ptr<diag::IDiagnosticRenderSession> snapshot;
  // The snapshot stays null when the answer is refused, so the getters run only for an input that
  // passes as a successful session answer.
  if (diagnostics->getRenderSessionById(1, &snapshot).isOk()) {
    int32_t value = 0;
    aidl_do::RendererType type;
    std::optional<aidl_do::RectF> box;
    snapshot->getId(&value);
    snapshot->getRendererType(&type);
    snapshot->getEligibility(&value);
    snapshot->getZOrder(&value);
    snapshot->getBoundingBox(&box);
    snapshot->getExperienceType(&value);
  }
  std::vector<int32_t> ids;
  diagnostics->getSelectedSessionIds(&ids);
  std::optional<diag::ConcreteRenderSession> concrete;
  // Takes the same session answer further, to the renderer object that its type number selects.
  diagnostics->getConcreteRenderSessionById(1, &concrete);
  diagnostics->injectAmbientTransitionEvent({});
  diagnostics->injectOnFailure(1, 2, "fuzz");

  // The three session objects are built directly for id 1, so an input reaches their parsers
  // without having to describe a session as well.
  auto ostel = ndk::SharedRefBase::make<hal::DiagnosticOstelRenderSession>(1, sender);
  std::string text;
  std::vector<diag::CacheItem> items;
  int64_t time = 0;
  diag::OffloadState state{};
  bool flag = false;
  int32_t count = 0;
  ostel->getAttribute("v", "e", "a", &text);
  ostel->getCacheInfo(&items);
  // The setters parse the answer too, though they accept another case than their own.
  ostel->setAttribute("v", "e", "a", "x");
  ostel->setDebugTimeDirect(5);
  ostel->getDebugTime(&time);
  ostel->getOffloadState(&state);
  ostel->isReadyToRender(&flag);
  // The hash -1 has all 32 bits set and travels as ffffffff.
  ostel->countResourcesByHash(-1, &count);

  // The named getters read the answer by its case: the one that matches yields a value, the others
  // a default.
  auto removista = ndk::SharedRefBase::make<hal::DiagnosticRemovistaRenderSession>(1, sender);
  float number = 0;
  int64_t long_value = 0;
  diag::IDiagnosticRemovistaRenderSession::Visibility visibility{};
  removista->getNamedString("n", &text);
  removista->setNamedString("n", "v");
  removista->getNamedFloat("n", &number);
  removista->setNamedFloat("n", 1.5f);
  removista->getNamedInt("n", &count);
  removista->setNamedInt("n", 2);
  removista->getNamedLong("n", &long_value);
  removista->setNamedLong("n", 3);
  removista->getComponentVisibility(4, &visibility);
  removista->getTextLayoutText(4, &text);

  auto testing = ndk::SharedRefBase::make<hal::DiagnosticTestingRenderSession>(1, sender);
  aidl_do::RenderSessionMessage message;
  diag::IDiagnosticTestingRenderSession::AmbientStateType ambient{};
  testing->hasIncomingMessageQueue(&flag);
  testing->hasIncomingMessageInQueue(&flag);
  testing->popIncomingMessageFromQueue(&message);
  testing->hasOutgoingMessageSender(&flag);
  // Sends on whatever the pop stored, so bytes taken from the input also pass through the outgoing
  // conversion. The pop therefore has to come first; if it stored nothing, an empty message goes
  // out.
  testing->sendOutgoingMessage(message);
  testing->echoIncomingMessage();
  testing->getAmbientState(&ambient);
  return 0;
}
