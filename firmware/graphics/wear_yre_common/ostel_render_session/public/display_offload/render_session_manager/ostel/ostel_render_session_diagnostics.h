#pragma once

// The Ostel renderer's diagnostics handler: requests of the package
// com.norvale.display_offload.diagnostics.ostel (render_session_manager/
// proto/ostel_diagnostics.proto) for one Ostel session. Only the request's
// first field is read: set or read the engine's debug time, read its
// offload state, read or set a view attribute, count the cache files of a
// path hash, list the cache, ask whether the engine is ready to render. A
// step that fails (no engine callback, attribute access refused, a missing
// field) gives no answer: status 3.
//
// Pokes (debug time, attributes) are obeyed as they come: the application
// processor's diagnostics service checks who may send them.
//
// Render thread only; the cache is read under the engine's lock.

#include <string_view>

#include "display_offload/render_session_manager/diagnostic_answer.h"
#include "display_offload/render_session_manager/ostel/ostel_render_session.h"
#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"
#include "pw_allocator/allocator.h"
#include "pw_protobuf/stream_decoder.h"

namespace display_offload::render_session_manager::ostel::diagnostics {

class DiagnosticOstelRenderSession final
    : public render_session_manager::diagnostics::RenderSessionDiagnosticHandler {
 public:
  // Answers come from `allocator`.
  explicit DiagnosticOstelRenderSession(pw::Allocator& allocator) : allocator_(allocator) {}

  pw::Result<OwnedBuffer> handleDiagnosticMessage(RenderSession& session,
                                                  pw::ConstByteSpan request) override;

 private:
  using Stream = render_session_manager::diagnostics::GrowableMemoryStream;
  // Each reads its request from the decoder standing on its field and
  // writes the answer's field into `answer`; an error leaves no answer.
  pw::Status handleGetAttribute(pw::protobuf::StreamDecoder& request, OstelRenderSession& session,
                                Stream& answer);
  pw::Status handleSetAttribute(pw::protobuf::StreamDecoder& request, OstelRenderSession& session,
                                Stream& answer);
  pw::Status handleCountResourcesByHash(pw::protobuf::StreamDecoder& request,
                                        OstelRenderSession& session, Stream& answer);
  pw::Status handleGetCacheInfo(OstelRenderSession& session, Stream& answer);

  pw::Allocator& allocator_;
};

}  // namespace display_offload::render_session_manager::ostel::diagnostics
