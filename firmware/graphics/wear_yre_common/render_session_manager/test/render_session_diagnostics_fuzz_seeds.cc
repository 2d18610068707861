// Seeds of render_session_diagnostics_fuzz: diagnostics requests as the
// application processor's protobuf writes them, one a seed:
//   render_session_diagnostics_fuzz_seeds <corpus-dir>
// (firmware/graphics/wear_yre_common/render_session_manager/test/diagnostics_corpus).
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "render_session_diagnostics.pb.h"
#include "testing_diagnostics.pb.h"

namespace {

namespace diag = ::com::norvale::display_offload::diagnostics;
namespace tdiag = ::com::norvale::display_offload::diagnostics::testing;

vek::fuzz::Seed Bytes(const diag::Request& request) {
  const std::string wire = request.SerializeAsString();
  return vek::fuzz::Seed(wire.begin(), wire.end());
}

// A testing renderer's request for the testing session 7.
vek::fuzz::Seed ForTesting(const tdiag::Request& inner) {
  diag::Request request;
  request.mutable_renderer_specific_message()->set_session_id(7);
  request.mutable_renderer_specific_message()->set_payload(inner.SerializeAsString());
  return Bytes(request);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  diag::Request session;
  session.set_get_session_by_id(7);
  writer.Add("get_session_by_id", Bytes(session));
  diag::Request renderer;
  renderer.mutable_renderer_specific_message()->set_session_id(7);
  renderer.mutable_renderer_specific_message()->set_payload(std::string("\x0a\x00", 2));
  writer.Add("renderer_specific_message", Bytes(renderer));
  diag::Request ambient;
  ambient.set_inject_ambient_transition(diag::AMBIENT_TRANSITION_TO_INTERACTIVE);
  writer.Add("inject_ambient_transition", Bytes(ambient));
  diag::Request selected;
  selected.mutable_get_selected_session_ids();
  writer.Add("get_selected_session_ids", Bytes(selected));
  diag::Request failure;
  failure.mutable_inject_on_failure()->set_id(9);
  failure.mutable_inject_on_failure()->set_reason(3);
  failure.mutable_inject_on_failure()->set_message_string("injected");
  writer.Add("inject_on_failure", Bytes(failure));
  // The testing session sends a message (which comes back into its queue),
  // then finds it queued and pops it; and asks its ambient state.
  tdiag::Request send;
  send.mutable_send_outgoing_message()->set_header("head");
  send.mutable_send_outgoing_message()->set_payload("body");
  writer.Add("testing_send_outgoing_message", ForTesting(send));
  tdiag::Request in_queue;
  in_queue.mutable_has_incoming_message_in_queue();
  tdiag::Request pop;
  pop.mutable_pop_incoming_message_from_queue();
  // Fields 2 and 3 in one request: the last (the pop) answers.
  diag::Request joined;
  joined.mutable_renderer_specific_message()->set_session_id(7);
  joined.mutable_renderer_specific_message()->set_payload(in_queue.SerializeAsString() +
                                                          pop.SerializeAsString());
  writer.Add("testing_queue_then_pop", Bytes(joined));
  tdiag::Request ambient_state;
  ambient_state.mutable_get_ambient_state();
  writer.Add("testing_get_ambient_state", ForTesting(ambient_state));
  return writer.Finish();
}
