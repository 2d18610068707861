// Seeds of wear_comms_frame_fuzz and wear_comms_control_fuzz, written with
// the schema's encoders:
//   wear_comms_fuzz_seeds <corpus-dir>
// (firmware/services/wear_comms_offload/fuzz_corpus; frames/ and
// control/ below it).

#include "fuzz_testing/seed_writer.h"
#include "testing/wire.h"

namespace {

using namespace vek::mf_services::wear_comms_offload::testing;

// Builds one input in the layout the control fuzzer splits: the endpoint byte, then the messages
// with 0xFF 0xFE between them. Two messages A and B give endpoint, A, 0xFF, 0xFE, B, with no
// marker at the end.
vek::fuzz::Seed Control(uint8_t endpoint, std::initializer_list<Bytes> messages) {
  vek::fuzz::Seed out{endpoint};
  bool first = true;
  for (const Bytes& message : messages) {
    // The marker goes before each message but the first, as a leading one would yield an empty
    // message.
    if (!first) out.insert(out.end(), {0xFF, 0xFE});
    first = false;
    out.insert(out.end(), message.begin(), message.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("frames/handshake", HandshakeFrame({'x', 'y', 'z'}));
  writer.Add("frames/message", MessageFrame(7, {1, 2, 3, 4}));
  writer.Add("frames/empty_message", MessageFrame(7, {}));
  writer.Add("frames/request", RequestFrame(3, 7, 8, {9, 9}));
  writer.Add("frames/response", ResponseFrame(7, {5}));

  const Bytes challenge{'a', 'b', 'c'}, reply{'x', 'y', 'z'};
  writer.Add("control/init", Control(0, {InitControl()}));
  writer.Add("control/session",
             Control(0, {InitControl(), StartControl(0x1234, &challenge, &reply)}));
  // Endpoint 1 here, so the seeds cover both values of the bit the fuzzer takes from the first
  // byte.
  writer.Add("control/lookup",
             Control(1, {InitControl(), LookupResponseControl({{"/android/echo_service", 8}})}));
  writer.Add("control/stop", Control(0, {InitControl(), StartControl(5), StopControl(5)}));
  return writer.Finish();
}
