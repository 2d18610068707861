#pragma once

// Echo services of the display-offload and diagnostics interfaces for the
// round-trip test's server. Every answer is made from the arguments the
// service received:
//
// IDisplayOffload (every method one-way, every answer through a callback):
//   requestRenderSession opens a session (onOpened with the id, a
//   RendererInfo of the params' renderer type, z-order as the header size
//   and "v<reserved>" as the version, an echo sender and a session) or, for
//   a negative id, answers onOpenFailed with the params' text; the session
//   reports each call to the params' failure listener ("eligibility 2",
//   "box RectF{...}", "z 5", "closed"); the sender hands each message to the
//   params' message receiver. A capabilities listener is told the
//   capabilities on registering and default ones on unregistering; each
//   configuration is answered through its callback and its text reaches the
//   registered listener as the version of its only renderer. Display control
//   answers SUCCESS, FAILURE, SUCCESS and, at the end, the state it was
//   handed; the cycle statistics carry the selected sessions; the
//   framebuffer is a new 3 x 2 RGB buffer; reset answers FAILURE.
// IDisplayOffloadDiagnostics and the session interfaces: results made from
//   the arguments (see display_offload_echo.cc); commands without a result
//   answer the service-specific error kEchoed with their arguments' text.

#include <aidl/vendor/norvale/diagnostic_display_offload/IDisplayOffloadDiagnostics.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h>

#include <memory>

namespace round_trip {

std::shared_ptr<::aidl::vendor::norvale_hathwick::displayoffload3::IDisplayOffload>
MakeDisplayOffloadEcho();
std::shared_ptr<::aidl::vendor::norvale::diagnostic_display_offload::IDisplayOffloadDiagnostics>
MakeDiagnosticsEcho();

}  // namespace round_trip
