#pragma once

// The testing renderer's diagnostics handler: requests of the package
// com.norvale.display_offload.diagnostics.testing (proto/
// testing_diagnostics.proto) for one testing session. Every field of the
// request is handled in order and each recognised one replaces the answer,
// so the last decides it: whether the session has a message queue and a
// sender, whether a message is queued, the oldest queued message (taken
// out), a message sent through the session, the ambient state, an echo of
// the oldest queued message. No answer (an empty queue popped, a message to
// send without its header, a session of another kind) gives status 3.
//
// Render thread only.

#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "pw_allocator/allocator.h"

namespace display_offload::render_session_manager::diagnostics {

class DiagnosticTestingRenderSession final : public RenderSessionDiagnosticHandler {
 public:
  // Answers and the copies of messages sent come from `allocator`.
  explicit DiagnosticTestingRenderSession(pw::Allocator& allocator) : allocator_(allocator) {}

  pw::Result<OwnedBuffer> handleDiagnosticMessage(RenderSession& session,
                                                  pw::ConstByteSpan request) override;

 private:
  // Sends `message` (a RenderSessionMessage: header required, payload
  // optional) through the session.
  pw::Status handleSendOutgoingMessage(testing::TestingRenderSession& session,
                                       pw::ConstByteSpan message);

  pw::Allocator& allocator_;
};

}  // namespace display_offload::render_session_manager::diagnostics
