// Seeds of bt_offload_rpc_fuzz: a method byte (bit 7: diagnostics allowed,
// low bits the method in declaration order) and a nanopb request payload:
//   bt_offload_rpc_fuzz_seeds <corpus-dir>
// (firmware/services/bt_offload/corpus/rpc).

#include <cstdint>
#include <string>

#include "bt_offload_rpc.pb.h"
#include "fuzz_testing/seed_writer.h"
#include "pb_encode.h"

namespace {

// Lays out one seed as the method byte followed by the encoded message, then cuts the 128-byte
// buffer to the length used; an empty message leaves the method byte alone. `fields` must describe
// Message: pb_encode takes the message as a void pointer, so a mismatch still compiles.
template <typename Message>
vek::fuzz::Seed Request(uint8_t method, const Message& message, const pb_msgdesc_t* fields) {
  vek::fuzz::Seed seed(128);
  seed[0] = method;
  pb_ostream_t out = pb_ostream_from_buffer(seed.data() + 1, seed.size() - 1);
  if (!pb_encode(&out, fields, &message)) seed.resize(1);
  seed.resize(1 + out.bytes_written);
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  const vek_services_bt_offload_Empty empty{};
  // 0x80 sets the diagnostics bit and picks method 0; 0x85 below is the same bit with method 5.
  writer.Add("change_baud_rate",
             Request(0x80, vek_services_bt_offload_ChangeBaudRateRequest{3000000},
                     &vek_services_bt_offload_ChangeBaudRateRequest_msg));
  writer.Add("enable", Request(0x81, empty, &vek_services_bt_offload_Empty_msg));
  writer.Add("set_power_state", Request(0x85, vek_services_bt_offload_SetPowerStateRequest{true},
                                        &vek_services_bt_offload_SetPowerStateRequest_msg));
  writer.Add("latency_probe", Request(0x86, vek_services_bt_offload_LatencyProbeRequest{10},
                                      &vek_services_bt_offload_LatencyProbeRequest_msg));
  writer.Add("loopback", Request(0x87, vek_services_bt_offload_LoopbackThroughputRequest{10, 1021},
                                 &vek_services_bt_offload_LoopbackThroughputRequest_msg));
  // Bit 7 is clear, so method 9 runs with diagnostics off.
  writer.Add("snoop_chunks", Request(0x09, empty, &vek_services_bt_offload_Empty_msg));
  vek_services_bt_offload_StartGattOffloadRequest gatt{};
  gatt.field1 = 5;
  // The bytes stay zero from the initializer; the size alone makes the field four bytes long.
  gatt.field5.size = 4;
  writer.Add("start_gatt",
             Request(0x0A, gatt, &vek_services_bt_offload_StartGattOffloadRequest_msg));
  // Same method and payload as the "enable" seed but with the diagnostics bit clear, so the corpus
  // holds both settings.
  writer.Add("release_enable", Request(0x01, empty, &vek_services_bt_offload_Empty_msg));
  return writer.Finish();
}
