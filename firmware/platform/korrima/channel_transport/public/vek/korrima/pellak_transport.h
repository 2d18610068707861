#pragma once

// The link's channel transport as its users see it: whole messages of 1 to
// 255 bytes per channel, and one message listener per message service.

#include <cstdint>

#include "pw_status/status.h"
#include "vek/mf_services/ap/message_service_channels.h"

namespace vek::mf_services::ap {

class PellakTransport {
 public:
  class MessageListener {
   public:
    virtual ~MessageListener() = default;
    // Called on the link's receive thread for each message on a channel of
    // the listener's service; `bytes` are valid only during the call. The
    // listener never blocks there: UNAVAILABLE says it has kept the message
    // but cannot take another yet, and the channel's next message waits on
    // the link (whose receive queue then fills and holds the peer back)
    // until the listener calls `ResumeMessages`. Any other status: the
    // channel's next message is delivered as it comes.
    virtual pw::Status DoOnMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) = 0;
  };

  virtual ~PellakTransport() = default;
  // Queues one message on `channel`; anything but OK means it was refused.
  virtual pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) = 0;
  // One listener per service; anything but OK means it was not taken.
  virtual pw::Status AddMessageListener(MessageService service, MessageListener* listener) = 0;
  virtual void RemoveMessageListener(MessageService service, MessageListener* listener) = 0;
  // Any task: a channel whose listener answered UNAVAILABLE delivers its next
  // message again. Transports that never hold a channel back ignore it.
  virtual void ResumeMessages(uint8_t /*channel*/) {}
};

}  // namespace vek::mf_services::ap
