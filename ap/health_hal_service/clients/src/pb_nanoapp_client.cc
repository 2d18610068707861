/*
 * Implements the non-template half of the protobuf clients: serializing requests into nanoapp
 * messages, and remembering the last host boot timestamp so that only a change is reported.
 */
#include "pb_nanoapp_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

uint32_t CounterTypeOf(SensorCounterType counter) {
  return counter == SensorCounterType::kWorkout ? 2u : 1u;
}

bool PbNanoappClient::SendPb(const google::protobuf::MessageLite& request) {
  std::string bytes(request.ByteSizeLong(), '\0');
  if (!request.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()))) return false;
  return SendMessageToNanoApp(out_type_, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The first call always yields a value. With 500 stored, another reading of 500 yields nullopt,
// while 510 is stored and returned.
std::optional<uint64_t> HostBootTimestamp::Changed() {
  uint64_t now = GetHostBootTimestampNano();
  if (stored_.has_value() && *stored_ == now) return std::nullopt;
  stored_ = now;
  return now;
}

void HostBootTimestamp::Dump(int fd, bool print_empty) const {
  if (stored_.has_value()) {
    dprintf(fd, "last hostBootTimestampNanos: %llu\n", static_cast<unsigned long long>(*stored_));
  } else if (print_empty) {
    dprintf(fd, "last hostBootTimestampNanos: empty\n");
  }
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
