// The black box's replies into the client, as the context-hub library's
// receive thread hands them over. The input is a series of records
// {u8 message type, u16 little-endian length, payload}: each becomes a
// message of the black-box nanoapp to this client's endpoint (type 0: the
// payload is a whole host-protocol frame instead). The section is then
// printed (without waiting) to /dev/null.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "sensor_black_box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto client =
      std::make_shared<vek::dumpstate::SensorBlackBoxClient>(vek::dumpstate::kBlackBoxNanoappId);
  size_t at = 0;
  while (size - at >= 3) {
    const uint8_t type = data[at];
    size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
    at += 3;
    if (length > size - at) length = size - at;
    if (type == 0) {
      client->onMessageReceived(data + at, length);
    } else {
      flatbuffers::FlatBufferBuilder builder(64 + length);
      ::chre::HostProtocolCommon::encodeNanoappMessage(builder, vek::dumpstate::kBlackBoxNanoappId,
                                                       type, vek::dumpstate::kBlackBoxHostEndpoint,
                                                       data + at, length, 0, 0, false, false, 0);
      client->onMessageReceived(builder.GetBufferPointer(), builder.GetSize());
    }
    at += length;
  }
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  client->PrintToFd(null_fd, 0);
  ::close(null_fd);
  return 0;
}
