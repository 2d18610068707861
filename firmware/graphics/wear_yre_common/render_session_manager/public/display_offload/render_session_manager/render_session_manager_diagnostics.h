#pragma once

// The MCU's end of the render-session diagnostics: one encoded Request
// (package com.norvale.display_offload.diagnostics, proto/
// render_session_diagnostics.proto) in, one encoded Response out. Requests
// read a session, list the selected sessions, inject an ambient transition
// or a session failure, or go to the diagnostics handler of the session's
// renderer.
//
// The requests are obeyed as they come: whether the caller may poke the
// sessions is checked by the application processor's diagnostics service,
// before a request reaches the MCU.

#include <array>
#include <utility>

#include "display_offload/render_session_manager/owned_buffer.h"
#include "display_offload/render_session_manager/render_session.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "pw_allocator/allocator.h"
#include "pw_bytes/span.h"
#include "pw_result/result.h"

namespace display_offload::render_session_manager::diagnostics {

// A renderer's diagnostics: the renderer's own request bytes for one of its
// sessions in, an encoded common Response out.
class RenderSessionDiagnosticHandler {
 public:
  virtual ~RenderSessionDiagnosticHandler() = default;
  virtual pw::Result<OwnedBuffer> handleDiagnosticMessage(RenderSession& session,
                                                          pw::ConstByteSpan request) = 0;
};

// The Response's status values.
enum class DiagnosticStatus : uint32_t { kSuccess = 1, kNoSession = 2, kInvalidRequest = 3 };

class RenderSessionManagerDiagnostics {
 public:
  using HandlerEntry = std::pair<RendererType, RenderSessionDiagnosticHandler*>;
  static constexpr size_t kHandlers = 4;

  // A pair without a handler counts as none for its renderer type.
  RenderSessionManagerDiagnostics(pw::Allocator& allocator, RenderSessionManager& manager,
                                  const std::array<HandlerEntry, kHandlers>& handlers);

  // The Response for one Request; an error only when no memory is left for
  // the answer.
  pw::Result<OwnedBuffer> handleDiagnosticMessage(pw::ConstByteSpan request);

  // The common Response with `status` alone.
  static pw::Result<OwnedBuffer> StatusResponse(pw::Allocator& allocator, DiagnosticStatus status);

 private:
  pw::Result<OwnedBuffer> handleGetSessionById(int32_t id);
  pw::Result<OwnedBuffer> handleRendererSpecificMessage(pw::ConstByteSpan body);
  pw::Result<OwnedBuffer> handleInjectAmbientTransition(uint32_t event);
  pw::Result<OwnedBuffer> handleGetSelectedSessionIds();
  pw::Result<OwnedBuffer> handleInjectOnFailure(pw::ConstByteSpan body);
  RenderSessionDiagnosticHandler* handlerFor(RendererType type) const;

  pw::Allocator& allocator_;
  RenderSessionManager& manager_;
  std::array<HandlerEntry, kHandlers> handlers_;
};

}  // namespace display_offload::render_session_manager::diagnostics
