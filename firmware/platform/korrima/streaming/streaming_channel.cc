// Connects one client read and one client write to the datagrams of the LLC. Outgoing data is cut
// from the client's write buffer; incoming data fills the pending read first and then the receive
// queue. Finished transfers and connection changes are only recorded under the channel's mutex,
// and a callback is queued. ExecuteCallbacks later takes these records and reports them to the
// client with the mutex released.
#define PW_LOG_MODULE_NAME "KRM"

#include "krm/streaming/streaming_channel.h"

#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace {

// Some callers hold the channel's mutex, so the hook must not call back into operations that take
// it.
void Stat(krm_StreamingChannel* ch, krm_StreamingChannel_Event event, uint32_t value = 0) {
  const auto* c = ch->config;
  if (c->stats_hook != nullptr) c->stats_hook(c->stats_context, event, value);
}

const krm_llc_Llc_Interface& Llc(krm_StreamingChannel* ch) { return ch->config->llc; }

// May run with the channel's mutex held, and also from endpoint functions that the LLC calls under
// its own channel mutex.
void QueueCallback(krm_StreamingChannel* ch) {
  Llc(ch).functions->CallbackNotification(Llc(ch).llc, ch->config->channel_number, ch->endpoint);
}

// A queue smaller than the threshold would count as full even when empty. With 4096 bytes of
// storage, the channel is full from 2049 queued bytes on.
bool RxFull(const krm_StreamingChannel* ch) {
  return krm_Queue_Free(&ch->rx_queue) < krm_StreamingChannel_kRxFreeThreshold;
}

}  // namespace

// Entries are matched to the struct by position, so their order must follow
// krm_llc_ChannelFunctions. Each handle is the channel pointer that Init stored in the endpoint.
const krm_llc_ChannelFunctions channel_client_functions = {
    [](void* handle, uint8_t* buffer, uint32_t* size, uint8_t* more) {
      return krm_StreamingChannel_GetTxDatagram(static_cast<krm_StreamingChannel*>(handle), buffer,
                                                size, more);
    },
    [](void* handle, const uint8_t* data, uint32_t size) {
      return krm_StreamingChannel_ProcessRxDatagram(static_cast<krm_StreamingChannel*>(handle),
                                                    data, size);
    },
    [](void* handle, bool open) {
      krm_llc_StreamingChannel_HandleConnectionStatus(static_cast<krm_StreamingChannel*>(handle),
                                                      open);
    },
    [](void* handle) {
      krm_llc_StreamingChannel_ExecuteCallbacks(static_cast<krm_StreamingChannel*>(handle));
    },
    [](void* handle) {
      return krm_llc_StreamingChannel_GetRxStatus(static_cast<krm_StreamingChannel*>(handle));
    },
};

void krm_StreamingChannel_Init(krm_StreamingChannel* channel,
                               const krm_StreamingChannel_Config* config) {
  PW_CHECK_NOTNULL(config);
  PW_CHECK_NOTNULL(config->mutex);
  std::memset(static_cast<void*>(channel), 0, sizeof(*channel));
  channel->config = config;
  channel->endpoint = {&channel_client_functions, channel};
  krm_Queue_Init(&channel->rx_queue, config->rx_queue_storage, config->rx_queue_size);
  // Zero means a pending open event, so the memset alone would leave a false one behind.
  channel->pending_connection_event = krm_StreamingChannel_kEventNone;
}

bool krm_StreamingChannel_Open(krm_StreamingChannel* channel, krm_StreamingChannel_Client client) {
  {
    // The old transfer state is dropped before registration, because the LLC may use the endpoint
    // as soon as it is added. The mutex is released first: the LLC takes its lock before this one
    // when it calls the endpoint, and the opposite order could deadlock.
    std::lock_guard lock(*channel->config->mutex);
    channel->client = client;
    channel->write_data = nullptr;
    channel->write_done = false;
    channel->read_buffer = nullptr;
    channel->read_done = false;
    krm_Queue_Clear(&channel->rx_queue);
  }
  return Llc(channel).functions->AddChannel(Llc(channel).llc, channel->endpoint,
                                            channel->config->channel_number,
                                            channel->config->priority);
}

void krm_StreamingChannel_Close(krm_StreamingChannel* channel) {
  Llc(channel).functions->RequestRemoveChannel(Llc(channel).llc, channel->config->channel_number);
}

bool krm_StreamingChannel_Write(krm_StreamingChannel* channel, const uint8_t* data, uint32_t size) {
  PW_CHECK(data != nullptr && size != 0);
  Stat(channel, krm_StreamingChannel_Event_WriteCalled);
  bool open;
  {
    std::lock_guard lock(*channel->config->mutex);
    // The pointer stays set until ExecuteCallbacks collects the result, so a write already handed
    // over in full still blocks a new one.
    if (channel->write_data != nullptr) {
      PW_LOG_ERROR(
          "StreamingChannel error: a new Write was called while an existing Write is in "
          "progress");
      return false;
    }
    open = channel->open;
    if (open) {
      channel->write_data = data;
      channel->write_size = size;
      channel->write_taken = 0;
      channel->write_done = false;
    }
  }
  // Called after the mutex is released, to keep the lock order of LLC first, channel second.
  if (open) {
    Llc(channel).functions->TxDataAvailable(Llc(channel).llc, channel->config->channel_number);
  }
  return open;
}

bool krm_StreamingChannel_Read(krm_StreamingChannel* channel, uint8_t* buffer, uint32_t size) {
  PW_CHECK(buffer != nullptr && size != 0);
  Stat(channel, krm_StreamingChannel_Event_ReadCalled);
  bool freed = false;
  {
    std::lock_guard lock(*channel->config->mutex);
    if (channel->read_buffer != nullptr) {
      PW_LOG_ERROR(
          "StreamingChannel error: a new Read was called while an existing Read is in "
          "progress");
      return false;
    }
    if (!channel->open) return false;
    const bool was_full = RxFull(channel);
    channel->read_buffer = buffer;
    channel->read_size = size;
    // Queued bytes are older than anything still to arrive, so they go first. If they do not fill
    // the read, the queue is left empty, and later datagrams can go straight into the buffer
    // without breaking the byte order.
    const uint32_t queued = krm_Queue_Count(&channel->rx_queue);
    const uint32_t take = queued < size ? queued : size;
    krm_Queue_Pop(&channel->rx_queue, buffer, take);
    channel->read_filled = take;
    if (take == size) {
      channel->read_done = true;
      Stat(channel, krm_StreamingChannel_Event_ReadDone);
      QueueCallback(channel);
    }
    // The peer needs telling only when this read crosses the threshold. With 4096 bytes of storage
    // and 3000 queued, 1096 are free and the channel is full; reading 2000 leaves 3096 free, so
    // space is announced.
    freed = was_full && !RxFull(channel);
  }
  if (freed) {
    Stat(channel, krm_StreamingChannel_Event_RxQueueFreed);
    Llc(channel).functions->RxSpaceAvailable(Llc(channel).llc, channel->config->channel_number);
  }
  return true;
}

bool krm_StreamingChannel_GetTxDatagram(krm_StreamingChannel* channel, uint8_t* buffer,
                                        uint32_t* size, uint8_t* more) {
  std::lock_guard lock(*channel->config->mutex);
  *size = 0;
  *more = 0;
  // With nothing left to send, the call still returns true and the size stays 0.
  if (channel->write_data == nullptr || channel->write_done) return true;
  const uint32_t remaining = channel->write_size - channel->write_taken;
  // With a 1024-byte payload limit, a 2500-byte write leaves as 1024, 1024 and 452 bytes, with
  // more set on the first two.
  const uint32_t take = remaining < krm_llc_kMaxPayload ? remaining : krm_llc_kMaxPayload;
  std::memcpy(buffer, channel->write_data + channel->write_taken, take);
  channel->write_taken += take;
  *size = take;
  Stat(channel, krm_StreamingChannel_Event_TxBytes, take);
  if (channel->write_taken < channel->write_size) {
    *more = 1;
  } else {
    // Done means that the LLC has copied the last byte, not that the peer has received it. The
    // client's buffer is no longer read from here on.
    channel->write_done = true;
    QueueCallback(channel);
    Stat(channel, krm_StreamingChannel_Event_WriteHandedOver);
  }
  return true;
}

uint8_t krm_StreamingChannel_ProcessRxDatagram(krm_StreamingChannel* channel, const uint8_t* data,
                                               uint32_t size) {
  Stat(channel, krm_StreamingChannel_Event_RxDatagram, size);
  std::unique_lock lock(*channel->config->mutex);
  uint32_t used = 0;
  // A read that is done but not yet reported takes no more bytes; they go to the queue.
  if (channel->read_buffer != nullptr && !channel->read_done &&
      channel->read_filled < channel->read_size) {
    const uint32_t room = channel->read_size - channel->read_filled;
    // If a 100-byte read holds 60 bytes and 50 arrive, 40 complete the read and 10 are queued.
    used = size < room ? size : room;
    std::memcpy(channel->read_buffer + channel->read_filled, data, used);
    channel->read_filled += used;
    // A read completes once it holds every byte it asked for.
    if (channel->read_filled == channel->read_size) {
      channel->read_done = true;
      Stat(channel, krm_StreamingChannel_Event_ReadDone);
      QueueCallback(channel);
    }
  }
  // A push is all or nothing, so on overflow none of the remainder is stored. The stream would
  // then have a gap, which is why the channel is closed.
  if (used < size && !krm_Queue_Push(&channel->rx_queue, data + used, size - used)) {
    lock.unlock();
    PW_LOG_ERROR("Received data when queue is full. Data loss, closing channel!");
    return krm_llc_kRxClose;
  }
  // Returned for each datagram that leaves the queue below the threshold, not just for the one
  // that crosses it.
  if (RxFull(channel)) {
    Stat(channel, krm_StreamingChannel_Event_RxQueueFull);
    Stat(channel, krm_StreamingChannel_Event_RxQueueLevel, krm_Queue_Count(&channel->rx_queue));
    return krm_llc_kRxStateChanged;
  }
  return krm_llc_kRxAccepted;
}

void krm_llc_StreamingChannel_HandleConnectionStatus(krm_StreamingChannel* channel, bool open) {
  {
    std::lock_guard lock(*channel->config->mutex);
    // Only one event is kept until the callback thread collects it. A close replaces an
    // uncollected open, so the client then hears only of the close.
    uint8_t& pending = channel->pending_connection_event;
    const int number = channel->config->channel_number;
    if (pending == krm_StreamingChannel_kEventNone) {
      pending = open ? krm_StreamingChannel_kEventOpen : krm_StreamingChannel_kEventClose;
    } else if (pending == krm_StreamingChannel_kEventOpen) {
      if (open) {
        PW_LOG_WARN("StreamingChannel: Received open connection while being open %d", number);
      } else {
        pending = krm_StreamingChannel_kEventClose;
      }
    } else if (!open) {
      PW_LOG_WARN("StreamingChannel: Received close connection while being closed %d", number);
    }
  }
  QueueCallback(channel);
}

void krm_llc_StreamingChannel_ExecuteCallbacks(krm_StreamingChannel* channel) {
  const uint8_t* written = nullptr;
  uint32_t written_size = 0;
  uint8_t* read = nullptr;
  uint32_t read_size = 0;
  uint8_t event;
  const uint8_t* failed_write = nullptr;
  uint32_t failed_write_size = 0;
  uint8_t* failed_read = nullptr;
  uint32_t failed_read_size = 0;
  krm_StreamingChannel_Client client;
  {
    // Results are moved into locals and the pending fields cleared under the mutex. The client is
    // then called without it, so it can start its next Read or Write from inside a callback.
    std::lock_guard lock(*channel->config->mutex);
    client = channel->client;
    if (channel->write_done) {
      written = channel->write_data;
      written_size = channel->write_size;
      channel->write_data = nullptr;
      channel->write_done = false;
    }
    if (channel->read_done) {
      read = channel->read_buffer;
      read_size = channel->read_size;
      channel->read_buffer = nullptr;
      channel->read_done = false;
    }
    event = channel->pending_connection_event;
    channel->pending_connection_event = krm_StreamingChannel_kEventNone;
    if (event == krm_StreamingChannel_kEventOpen) {
      if (channel->open) {
        PW_LOG_ERROR(
            "StreamingChannel error: a streaming channel received an open callback while "
            "being already open");
      }
      channel->open = true;
    } else if (event == krm_StreamingChannel_kEventClose) {
      if (!channel->open) {
        PW_LOG_ERROR(
            "StreamingChannel error: a streaming channel received a close callback while "
            "being already closed");
      }
      // Finished transfers were taken out above, so only unfinished ones are failed here. Their
      // full requested size is reported, even if some bytes were already moved.
      channel->open = false;
      // A close ends what is still pending.
      failed_write = channel->write_data;
      failed_write_size = channel->write_size;
      channel->write_data = nullptr;
      failed_read = channel->read_buffer;
      failed_read_size = channel->read_size;
      channel->read_buffer = nullptr;
    }
  }
  // Init leaves the client empty until Open supplies one.
  if (client.functions == nullptr) return;
  if (written != nullptr)
    client.functions->write_result(client.handle, true, written, written_size);
  if (read != nullptr) client.functions->read_result(client.handle, true, read, read_size);
  // Completed transfers are reported before the connection change, and failed ones after it. By
  // then the channel is marked closed, so a retry from a failure callback is refused.
  if (event != krm_StreamingChannel_kEventNone) {
    client.functions->connection_status(client.handle, event == krm_StreamingChannel_kEventOpen);
  }
  if (failed_write != nullptr) {
    client.functions->write_result(client.handle, false, failed_write, failed_write_size);
  }
  if (failed_read != nullptr) {
    client.functions->read_result(client.handle, false, failed_read, failed_read_size);
  }
}

uint8_t krm_llc_StreamingChannel_GetRxStatus(krm_StreamingChannel* channel) {
  std::lock_guard lock(*channel->config->mutex);
  // Uses the same threshold as the receive path, so both give the LLC a consistent answer.
  return RxFull(channel) ? 0 : 1;
}
