// Seeds of health_hmo_fuzz: daemon messages as the daemon writes them (a
// nanoapp list, chunked flat and older-form batches, an achieved goal, a
// flush acknowledgement, a persistent configuration, a capability
// announcement), each record a 16-bit length and the message.
//   health_hmo_fuzz_seeds ap/health_hal_service/clients/test/fuzz/corpus

#include <string>

#include "chre_host/host_protocol_host.h"
#include "fuzz_testing/seed_writer.h"
#include "hmo_fuzz_target.h"
#include "hmo_msg.pb.h"

namespace {

using vek::fuzz::Seed;
using vek::health_fuzz::kFuzzAppId;
namespace fbs = ::chre::fbs;

// Appends one record in the layout the fuzz target reads: the low length byte, the high one, then
// the message. A 300-byte message starts with 0x2c 0x01. Two bytes hold the length, so a message
// may have at most 65535 bytes.
void Record(Seed& seed, const flatbuffers::FlatBufferBuilder& builder) {
  size_t n = builder.GetSize();
  seed.push_back(static_cast<uint8_t>(n & 0xff));
  seed.push_back(static_cast<uint8_t>(n >> 8));
  seed.insert(seed.end(), builder.GetBufferPointer(), builder.GetBufferPointer() + n);
}

// Wraps the payload as a nanoapp message from the fuzz target's app id and appends it to the seed.
// Several calls on one seed make a series that the target feeds in call order. The 1024 is only
// the builder's initial size; it grows when needed.
void Message(Seed& seed, uint32_t type, const std::string& payload) {
  flatbuffers::FlatBufferBuilder builder(1024);
  chre::HostProtocolCommon::encodeNanoappMessage(builder, kFuzzAppId, type, 0x9026, payload.data(),
                                                 payload.size(), 0, 0, false, false, 0);
  Record(seed, builder);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  Seed list;
  {
    flatbuffers::FlatBufferBuilder builder(1024);
    // FlatBuffers are built from the inside out: the entry must be finished before the vector that
    // refers to it, and the vector before the response.
    auto entry = fbs::CreateNanoappListEntry(builder, kFuzzAppId, 1, true);
    auto response = fbs::CreateNanoappListResponse(
        builder, builder.CreateVector(std::vector<decltype(entry)>{entry}));
    chre::HostProtocolCommon::finalize(builder, fbs::ChreMessage::NanoappListResponse,
                                       response.Union(), 0);
    Record(list, builder);
  }
  writer.Add("nanoapp_list", list);

  hmo::msg::FlatDataUpdates flat;
  flat.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  flat.set_elapsed_time_since_boot_base_us(1000000);
  // Four updates with values 60 to 63 and accuracies 0 to 3, so each accuracy differs.
  for (int i = 0; i < 4; ++i) {
    auto* u = flat.add_data_updates();
    u->set_elapsed_time_since_boot_delta_us(500);
    u->set_volatile_base_value_float(60.0f + i);
    u->set_accuracy(i);
  }
  // A fifth update carries segment statistics in place of a plain value; its count of 4 and
  // maximum of 63 agree with the four updates above.
  auto* stats = flat.add_data_updates();
  stats->set_elapsed_time_since_boot_delta_us(1);
  stats->set_segment_number(2);
  stats->mutable_segment_stats()->set_count(4);
  stats->mutable_segment_stats()->mutable_stats_value()->mutable_float_stats()->set_max(63);
  const std::string flat_bytes = flat.SerializeAsString();
  Seed chunked;
  // Both chunks must be in one seed, type 15 before type 16, because the target empties the
  // clients' buffers after each input. The cut at half the bytes may fall inside a field.
  Message(chunked, 15, flat_bytes.substr(0, flat_bytes.size() / 2));
  Message(chunked, 16, flat_bytes.substr(flat_bytes.size() / 2));
  writer.Add("flat_batch_two_chunks", chunked);

  hmo::msg::DataUpdates old_form;
  old_form.set_canonical_type(hmo::msg::CANONICAL_TYPE_DISTANCE);
  old_form.set_elapsed_time_since_boot_base_us(5);
  // One update holds a float and the other an integer, under different derivations, so a single
  // batch covers both value kinds.
  auto* d = old_form.add_data_updates();
  d->set_derivation(hmo::msg::DATA_TYPE_DERIVATION_WORKOUT_TOTAL);
  d->set_elapsed_time_offset_us(1);
  d->set_float_value(12.5f);
  auto* p = old_form.add_data_updates();
  p->set_derivation(hmo::msg::DATA_TYPE_DERIVATION_ALL_DAY_TOTAL);
  p->set_elapsed_time_offset_us(1);
  p->set_int_value(300);
  Seed old_seed;
  Message(old_seed, 6, old_form.SerializeAsString());
  writer.Add("data_updates", old_seed);

  // Four unrelated messages share this seed as separate records. They name both heart rate and
  // distance, the canonical types of the target's two clients.
  Seed others;
  hmo::msg::AchievedGoal goal;
  goal.set_goal_id(3);
  goal.set_achieved_time_ns(99);
  Message(others, 8, goal.SerializeAsString());
  hmo::msg::FlushCompleted flushed;
  flushed.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  Message(others, 10, flushed.SerializeAsString());
  hmo::msg::PersistentConfiguration kept;
  kept.set_canonical_type(hmo::msg::CANONICAL_TYPE_DISTANCE);
  kept.set_data("model");
  Message(others, 12, kept.SerializeAsString());
  hmo::msg::CanonicalTypeCapabilities capabilities;
  capabilities.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  capabilities.add_exercise_types(hmo::msg::EXERCISE_TYPE_RUNNING);
  Message(others, 4, capabilities.SerializeAsString());
  writer.Add("goal_flush_configuration_capabilities", others);
  return writer.Finish();
}
