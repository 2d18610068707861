#pragma once

// NanoMinion: typed, versioned messages between one nanoapp and a host
// application over context-hub host messages of type 0x401. Outgoing
// messages are split into fragments of at most 4000 bytes (4-byte fragment
// header + up to 3996 data bytes); incoming fragments are reassembled into
// messages of at most 2048 bytes and handed to every registered client
// (at most 32) whose type matches and whose version matches or is 255,
// decoded with nanopb first when the client gives a descriptor.
//
// Fragment header: flags (bits 4-7 message id mod 16, bit 0 last fragment),
// fragment index, big-endian data length. Message header (start of the
// joined data): 0, big-endian type, version.
//
// One state per image; every call runs on the owning nanoapp's event
// thread. Calls return 0 on success, -1 on failure. Replies go to the host
// endpoint of the message being handled, else of the last complete
// incoming message (broadcast before any).

#include <stddef.h>
#include <stdint.h>

#include "pb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NANO_MINION_MESSAGE_TYPE 0x401
#define NANO_MINION_MAX_FRAGMENT_SIZE 4000
#define NANO_MINION_MAX_MESSAGE_SIZE 2048
#define NANO_MINION_MAX_CLIENTS 32
#define NANO_MINION_ANY_VERSION 255

typedef int (*NanoMinionHandler)(uint16_t host_endpoint, uint16_t message_type, uint8_t version,
                                 const void* data, size_t length, void* context);

typedef struct NanoMinionClient {
  uint16_t message_type;
  uint8_t version;
  NanoMinionHandler handler;
  const pb_msgdesc_t* descriptor;  // decode the payload first when set
  void* decode_destination;        // none: NanoMinion's own receive-side buffer
  void* context;
} NanoMinionClient;

int NanoMinionInit(void);
int NanoMinionDeinit(void);
NanoMinionClient* NanoMinionClientStructInit(NanoMinionClient* client, uint16_t message_type,
                                             uint8_t version, NanoMinionHandler handler,
                                             const pb_msgdesc_t* descriptor,
                                             void* decode_destination, void* context);
int NanoMinionRegisterClient(NanoMinionClient* client);
int NanoMinionUnregisterClient(NanoMinionClient* client);

int NanoMinionSendMessageWithPermissions(uint16_t message_type, uint8_t version,
                                         const pb_msgdesc_t* descriptor, const void* source,
                                         size_t size, uint32_t sender_instance_id,
                                         uint64_t sender_app_id, uint32_t permissions);
int NanoMinionSendMessageNew(uint16_t message_type, uint8_t version, const pb_msgdesc_t* descriptor,
                             const void* source, size_t size);
int NanoMinionSendRawMessage(uint16_t message_type, uint8_t version, const void* data, size_t size,
                             uint32_t permissions);

// True when the event was a NanoMinion host message (type 0x401) with data,
// whatever became of it; other events are left to the caller.
bool NanoMinionHandleEvent(uint16_t event_type, const void* event_data);

void NanoMinionStartMessage(void);
void NanoMinionFree(void* message, size_t size);

#ifdef __cplusplus
}
#endif
