// Seeds of render_session_diagnostics_fuzz: diagnostics requests as the
// application processor's protobuf writes them, one a seed:
//   render_session_diagnostics_fuzz_seeds <corpus-dir>
// (firmware/wear_yre_common/render_session_manager/test/diagnostics_corpus).
#include <string>

#include "render_session_diagnostics.pb.h"
#include "seed_writer.h"

namespace {

namespace diag = ::com::norvale::display_offload::diagnostics;

// The serialized request is binary and may contain zero bytes, so it is copied by its range and
// not as a C string.
vek::fuzz::Seed Bytes(const diag::Request& request) {
  const std::string wire = request.SerializeAsString();
  return vek::fuzz::Seed(wire.begin(), wire.end());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  diag::Request session;
  // Session 7 is one that the fuzz target sets up, so this request finds a session.
  session.set_get_session_by_id(7);
  writer.Add("get_session_by_id", Bytes(session));
  diag::Request renderer;
  renderer.mutable_renderer_specific_message()->set_session_id(7);
  // The length is given because the payload ends in a zero byte, which would otherwise be taken
  // for the end of the string.
  renderer.mutable_renderer_specific_message()->set_payload(std::string("\x0a\x00", 2));
  writer.Add("renderer_specific_message", Bytes(renderer));
  diag::Request ambient;
  ambient.set_inject_ambient_transition(diag::AMBIENT_TRANSITION_TO_INTERACTIVE);
  writer.Add("inject_ambient_transition", Bytes(ambient));
  diag::Request selected;
  // Calling the mutable accessor is enough to mark the empty message as present; without it the
  // request would serialize to nothing.
  selected.mutable_get_selected_session_ids();
  writer.Add("get_selected_session_ids", Bytes(selected));
  diag::Request failure;
  // Aims at session 9, the brightness session of the fuzz target.
  failure.mutable_inject_on_failure()->set_id(9);
  failure.mutable_inject_on_failure()->set_reason(3);
  failure.mutable_inject_on_failure()->set_message_string("injected");
  writer.Add("inject_on_failure", Bytes(failure));
  return writer.Finish();
}
