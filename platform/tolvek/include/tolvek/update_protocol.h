#pragma once

// The co-processor's side of a firmware update and of the misc-data push:
// its update state, its answer to a special operation, the images it asks
// for, and the misc-data packets and its answer to each (on
// "zlink_pkt_tolvek_custom_data": a 16-byte header, then data).

#include <cstddef>
#include <cstdint>

// The co-processor's update state (scoped: its names are also message
// names).
enum class DFUState : uint32_t {
  INIT = 0,
  INFO_REQ = 1,
  OFFSET_REQ = 2,
  SESSION_END_REQ = 3,
  CANCEL_UPDATE_REQ = 4,
};
constexpr uint32_t dfu_state_value(DFUState state) { return static_cast<uint32_t>(state); }

// Payload of DFU_SPCL_OPERATION_RESP.
struct dfu_spcl_cmd_response {
  uint32_t operation = 0;  // 0 flash erase, 1 get DFU state
  uint32_t response_code = 0;
  uint32_t reserved = 0;
  uint32_t state = 0;
  uint32_t image_id = 0;
  uint32_t offset = 0;
  uint32_t fragment_len = 0;
};

// The images the co-processor asks for by id.
inline constexpr uint32_t kFlashImageId = 1;
inline constexpr uint32_t kPartition1ImageId = 2;

// Misc-data packets.
enum shm_packet_kind : uint32_t {
  SHM_START = 0,
  SHM_DATA = 1,
  SHM_LAST = 2,
  SHM_CRC = 4,
  SHM_FINISH = 5,
};
inline constexpr size_t kShmHeaderSize = 16;
inline constexpr uint32_t kShmDefaultLimit = 4096;

// The co-processor's answer to every misc-data packet (24 bytes).
struct zlink__shm_packet_response {
  uint32_t words[4] = {0, 0, 0, 0};
  uint32_t status = 0;
  uint32_t max_payload = 0;
};
static_assert(sizeof(zlink__shm_packet_response) == 24, "misc-data response layout");
