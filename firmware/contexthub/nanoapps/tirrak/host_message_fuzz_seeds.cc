// Seeds of tirrak_host_message_fuzz: enable, disable and status requests of
// two host clients, utility envelopes encoded with nanopb and wrist changes,
// each behind its {selector, type, length} record header.
//   tirrak_host_message_fuzz_seeds firmware/contexthub/nanoapps/tirrak/fuzz_corpus

#include "fuzz_testing/nanoapp_message_seed.h"
#include "fuzz_testing/seed_writer.h"
#include "nanoapp_cli_util.pb.h"
#include "tirrak.pb.h"

namespace {

using vek::fuzz::Encode;
using vek::fuzz::Record;
using vek::fuzz::Seed;

// Sets all three groups plus the verbose flag, so decoding this seed reaches every assignment in
// DecodeTirrakEnableRequest. The has_ flags matter as much as the values, because nanopb leaves
// out an optional field whose flag is false.
Seed FullEnable() {
  tirrak_TirrakEnableRequest r = tirrak_TirrakEnableRequest_init_zero;
  r.has_barometer_min_hpa = r.has_barometer_max_delta_hpa = r.has_countdown_length_ns = true;
  r.barometer_min_hpa = 747.0f;
  r.barometer_max_delta_hpa = 224.0f;
  r.countdown_length_ns = 60'000'000'000ull;
  r.has_verbose_logging = r.verbose_logging = true;
  r.has_ppg_samples_post_detection = true;
  r.ppg_samples_post_detection = 1000;
  r.has_post_check_enabled = true;
  // An explicit false differs from an absent field: has_post_check_enabled makes it travel.
  r.post_check_enabled = false;
  r.has_probability_threshold = r.has_probability_min_count = r.has_probability_lookback_count =
      true;
  r.probability_threshold = 0.6f;
  // Both counts lie outside the 16-bit range on purpose. ClampCount turns 70000 into 65535 and -3
  // into 0.
  r.probability_min_count = 70000;
  r.probability_lookback_count = -3;
  return Encode(tirrak_TirrakEnableRequest_fields, r);
}

Seed PartialEnable() {
  tirrak_TirrakEnableRequest r = tirrak_TirrakEnableRequest_init_zero;
  r.has_barometer_min_hpa = true;  // alone: not applied
  r.barometer_min_hpa = 800.0f;
  // The lookback count is left out, so the decoder drops this group as well. The request still
  // decodes successfully, with neither group applied.
  r.has_probability_threshold = r.has_probability_min_count = true;
  r.probability_threshold = 0.5f;
  r.probability_min_count = 3;
  return Encode(tirrak_TirrakEnableRequest_fields, r);
}

// `which` selects the oneof member that nanopb encodes, and the switch stores the value in the
// matching union member. A false value is still written, since presence in a oneof comes from the
// tag and not from the value.
Seed Utility(pb_size_t which, bool value) {
  nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
  r.which_request = nanoapp_cli_util_Request_tirrak_nanoapp_request_tag;
  auto& tirrak = r.request.tirrak_nanoapp_request;
  tirrak.which_command = which;
  switch (which) {
    case nanoapp_cli_util_TirrakNanoappRequest_enable_tag:
      tirrak.command.enable = value;
      break;
    case nanoapp_cli_util_TirrakNanoappRequest_trigger_detection_event_tag:
      tirrak.command.trigger_detection_event = value;
      break;
    case nanoapp_cli_util_TirrakNanoappRequest_restrict_to_gating_stage_tag:
      tirrak.command.restrict_to_gating_stage = value;
      break;
    default:
      tirrak.command.trigger_repeat_detection_event = value;
      break;
  }
  return Encode(nanoapp_cli_util_Request_fields, r);
}

// Names another nanoapp's member, which DecodeUtilityRequest accepts without error and reports as
// not meant for this one.
Seed OtherNanoapp() {
  nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
  r.which_request = nanoapp_cli_util_Request_udpa_nanoapp_request_tag;
  return Encode(nanoapp_cli_util_Request_fields, r);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  Seed s;
  Record(s, 1, 1, FullEnable());  // client 0x42: enable, status, disable
  Record(s, 3, 0);                // on the wrist
  Record(s, 1, 6);
  Record(s, 1, 3);
  writer.Add("enable_status_disable", s);

  // Records accumulate in `s` until it is cleared, so each seed must start from an empty one.
  s.clear();
  Record(s, 1, 1, PartialEnable());
  Record(s, 2, 6);  // another client's status leaves the endpoint
  Record(s, 2, 1);
  Record(s, 1, 3);  // a disable from anyone forgets it
  Record(s, 4, 0);
  writer.Add("two_clients", s);

  s.clear();
  // An enable request with no body is valid: it decodes to a config with nothing set.
  Record(s, 1, 1);
  Record(s, 0, 1, Utility(nanoapp_cli_util_TirrakNanoappRequest_enable_tag, true));
  Record(s, 0, 1, Utility(nanoapp_cli_util_TirrakNanoappRequest_trigger_detection_event_tag, true));
  Record(s, 0, 1,
         Utility(nanoapp_cli_util_TirrakNanoappRequest_trigger_repeat_detection_event_tag, false));
  Record(s, 0, 1,
         Utility(nanoapp_cli_util_TirrakNanoappRequest_restrict_to_gating_stage_tag, true));
  Record(s, 3, 0);
  // The closing command switches off again what the first one enabled, after the triggers and the
  // restriction.
  Record(s, 0, 1, Utility(nanoapp_cli_util_TirrakNanoappRequest_enable_tag, false));
  writer.Add("utility_commands", s);

  s.clear();
  Record(s, 0, 1, OtherNanoapp());
  Record(s, 0, 4);
  Record(s, 2, 9);  // an unknown message type
  writer.Add("utility_not_tirrak", s);
  return writer.Finish();
}
