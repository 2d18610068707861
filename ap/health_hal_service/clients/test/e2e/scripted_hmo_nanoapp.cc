/*
 * Logs each message in decoded form, then plays the nanoapp's side of a short exchange through the
 * host interface. OnMessage prints the line from Describe first and then picks its answer by
 * message type and, for a tracking start, by canonical type. No state is kept between messages, so
 * a repeated message gets the same answers again. Each answer goes to the endpoint that was passed
 * in with the message.
 */
#include "scripted_hmo_nanoapp.h"

#include <cstdio>
#include <string>

#include "hmo_msg.pb.h"

namespace vek::health_e2e {
namespace {

android::chre::Bytes Bytes(const google::protobuf::MessageLite& m) {
  std::string s = m.SerializeAsString();
  return android::chre::Bytes(s.begin(), s.end());
}

// Builds text for the log only; OnMessage parses the payload again for its answers. A payload that
// fails to parse still gives a text, so its log line appears all the same.
std::string Describe(uint32_t type, const android::chre::Bytes& payload) {
  const std::string bytes(payload.begin(), payload.end());
  switch (type) {
    case 1: {
      hmo::msg::SetTracking m;
      if (!m.ParseFromString(bytes)) return "SetTracking (undecodable)";
      std::string text = "SetTracking canonical_type=" + std::to_string(m.canonical_type()) +
                         " command=" + std::to_string(m.command()) + " derivations=";
      // Every number is followed by a comma: derivations 1 and 2 print as "1,2,", and an empty
      // list leaves nothing after the equals sign.
      for (int d : m.derivations()) text += std::to_string(d) + ",";
      return text;
    }
    case 6: {
      hmo::msg::SetGeoidHeight m;
      if (!m.ParseFromString(bytes)) return "SetGeoidHeight (undecodable)";
      char text[160];
      std::snprintf(text, sizeof(text),
                    "SetGeoidHeight height=%.2f expiration=%.0f latitude=%d longitude=%d",
                    m.geoid_value_1(), m.geoid_value_2(), m.latitude(), m.longitude());
      return text;
    }
    case 7:
      return "SetHostId bytes=" + std::to_string(payload.size());
    default:
      return "bytes=" + std::to_string(payload.size());
  }
}

}  // namespace

void ScriptedHmoNanoapp::OnMessage(uint32_t type, uint16_t endpoint,
                                   const android::chre::Bytes& payload,
                                   android::chre::NanoappHost& host) {
  std::printf("nanoapp 0x%llx type %u endpoint 0x%x %s\n",
              static_cast<unsigned long long>(kScriptedHmoAppId), type, endpoint,
              Describe(type, payload).c_str());
  // Standard output is block-buffered when it is not a terminal, so without this flush a process
  // waiting for the line could wait until the buffer fills.
  std::fflush(stdout);
  if (type == 7) {
    for (hmo::msg::CanonicalType t :
         {hmo::msg::CANONICAL_TYPE_DISTANCE, hmo::msg::CANONICAL_TYPE_ELEVATION_GAIN}) {
      hmo::msg::CanonicalTypeCapabilities capabilities;
      capabilities.set_canonical_type(t);
      capabilities.add_exercise_types(hmo::msg::EXERCISE_TYPE_RUNNING);
      host.SendToHost(kScriptedHmoAppId, 4, endpoint, Bytes(capabilities));
    }
    return;
  }
  // The geoid height that answers the poll below arrives as type 6 and ends here: it is logged and
  // gets no reply.
  if (type != 1) return;
  hmo::msg::SetTracking tracking;
  if (!tracking.ParseFromArray(payload.data(), static_cast<int>(payload.size())) ||
      tracking.command() != hmo::msg::TRACKING_COMMAND_START) {
    return;
  }
  if (tracking.canonical_type() == hmo::msg::CANONICAL_TYPE_DISTANCE) {
    hmo::msg::DataUpdates updates;
    updates.set_canonical_type(hmo::msg::CANONICAL_TYPE_DISTANCE);
    updates.set_elapsed_time_since_boot_base_us(2000000);
    // Gives 10 at 2 s, then 20 and 30 both at 3 s: the base is 2000000 us and the second and third
    // updates share the offset 1000000.
    for (int i = 0; i < 3; ++i) {
      hmo::msg::DataUpdate* u = updates.add_data_updates();
      u->set_derivation(hmo::msg::DATA_TYPE_DERIVATION_WORKOUT_TOTAL);
      u->set_elapsed_time_offset_us(i == 0 ? 0 : 1000000);
      u->set_float_value(10.0f * static_cast<float>(i + 1));
      u->set_accuracy(4);
    }
    android::chre::Bytes all = Bytes(updates);
    // The cut is by byte count and ignores field boundaries, so the receiver has to join the
    // halves in order before parsing. An odd size leaves the extra byte in the second half: 41
    // bytes split into 20 and 21.
    const size_t half = all.size() / 2;
    host.SendToHost(kScriptedHmoAppId, 5, endpoint,
                    android::chre::Bytes(all.begin(), all.begin() + static_cast<long>(half)));
    host.SendToHost(kScriptedHmoAppId, 6, endpoint,
                    android::chre::Bytes(all.begin() + static_cast<long>(half), all.end()));
  } else if (tracking.canonical_type() == hmo::msg::CANONICAL_TYPE_ELEVATION_GAIN) {
    hmo::msg::PollGeoidHeight poll;
    poll.set_canonical_type(hmo::msg::CANONICAL_TYPE_ELEVATION_GAIN);
    poll.set_latitude(kPollLatitudeE7);
    poll.set_longitude(kPollLongitudeE7);
    host.SendToHost(kScriptedHmoAppId, 14, endpoint, Bytes(poll));
  }
}

}  // namespace vek::health_e2e
