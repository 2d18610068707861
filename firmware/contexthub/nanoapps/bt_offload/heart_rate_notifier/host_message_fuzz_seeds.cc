// Seeds of heart_rate_notifier_host_fuzz: the host's requests encoded with
// nanopb from bt_offload.proto, behind their message type and endpoint byte.
//   heart_rate_notifier_host_fuzz_seeds
//   firmware/contexthub/nanoapps/bt_offload/heart_rate_notifier/fuzz_corpus
#include "bt_offload.pb.h"
#include "fuzz_testing/seed_writer.h"
#include "pb_encode.h"

namespace {

// Builds the fuzzer's starting inputs: main fills a nanopb struct per request, Encode puts the two
// header bytes in front of its encoding, and the writer stores the result under a name. A failed
// Open ends the program with 2 before anything is encoded.
template <typename Message>
vek::fuzz::Seed Encode(uint8_t type, const pb_msgdesc_t* fields, const Message& message) {
  // The header takes two of the 64 bytes, which leaves 62 for the encoded request.
  vek::fuzz::Seed bytes(64);
  bytes[0] = type;
  bytes[1] = 0;  // the host's endpoint
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data() + 2, bytes.size() - 2);
  pb_encode(&stream, fields, &message);
  // Drops the unused tail, so that the seed ends with its last encoded byte.
  bytes.resize(2 + stream.bytes_written);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  // The leading true is the has_ flag; nanopb leaves out an optional field whose flag is false.
  bt_offload_HeartRateNotifierTXStartLocalBroadcast local = {true, 2000};
  writer.Add("start_local",
             Encode(1, bt_offload_HeartRateNotifierTXStartLocalBroadcast_fields, local));
  bt_offload_HeartRateNotifierTXStartRemoteBroadcast remote = {true, 0x41, true, 0x2A, true, 1000};
  writer.Add("start_remote",
             Encode(2, bt_offload_HeartRateNotifierTXStartRemoteBroadcast_fields, remote));
  bt_offload_HeartRateNotifierTXStopRemoteBroadcast stop =
      bt_offload_HeartRateNotifierTXStopRemoteBroadcast_init_zero;
  // nanopb writes only as many repeated entries as this count says.
  stop.conn_handles_count = 2;
  stop.conn_handles[0] = 5;
  stop.conn_handles[1] = 0x41;
  writer.Add("stop_remote",
             Encode(4, bt_offload_HeartRateNotifierTXStopRemoteBroadcast_fields, stop));
  bt_offload_HeartRateNotifierTXConfig config = {true, 1, true, 2, true, 3};
  writer.Add("config", Encode(5, bt_offload_HeartRateNotifierTXConfig_fields, config));
  return writer.Finish();
}
