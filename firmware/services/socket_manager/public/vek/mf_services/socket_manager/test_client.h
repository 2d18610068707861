#pragma once

// The socket test client: the phone opens an offloaded socket towards one of
// five test endpoints, and the endpoint selects the case that runs over it:
// echo, transmit blast, disconnect, receive blast or power. Test packets are
// 100 bytes, every byte holding the packet's number.
//
// The socket events arrive on the offload's threads and the timer fires in
// its interrupt; both only post to the client, so every case runs on the
// "service_queue" thread. One case at most is current: from the offload
// event of its socket until that socket's close event.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_multibuf/simple_allocator.h"
#include "vek/chrono/virtual_steady_timer.h"
#include "vek/mf_services/socket_manager/socket_manager_interface.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::socket_manager {

class TestCaseInterface {
 public:
  using Client = SocketClientInterface;
  virtual ~TestCaseInterface() = default;
  virtual void onOpen(const Client::SocketOffloadedParameters&) {}
  virtual void onReadReceived(Client::SocketReadReceivedParameters&&) {}
  virtual void onWriteResponse(Client::SocketWriteResponseParameters&&) {}
  virtual void onWriteAvailable(const Client::SocketWriteAvailableParameters&) {}
  virtual void onClose(const Client::SocketClosedParameters&) {}
  virtual void onTimerExpired() {}
};

inline constexpr size_t kTestPacketBytes = 100;

// Writes test packet `number` on the socket; false when no buffer was free.
bool SendTestPacket(pw::multibuf::MultiBufAllocator& allocator,
                    SocketManagerInterface& socket_manager, uint64_t socket_id, uint8_t number);

class EchoTest final : public TestCaseInterface {
 public:
  EchoTest(pw::multibuf::MultiBufAllocator& allocator, SocketManagerInterface& socket_manager)
      : allocator_(allocator), socket_manager_(socket_manager) {}
  void onOpen(const Client::SocketOffloadedParameters& params) override;
  void onReadReceived(Client::SocketReadReceivedParameters&& params) override;
  void onWriteResponse(Client::SocketWriteResponseParameters&& params) override;
  void onWriteAvailable(const Client::SocketWriteAvailableParameters& params) override;
  void onClose(const Client::SocketClosedParameters& params) override;

 private:
  pw::multibuf::MultiBufAllocator& allocator_;
  SocketManagerInterface& socket_manager_;
  uint64_t socket_id_ = 0;
  std::optional<pw::multibuf::MultiBuf> unsent_;
};

// Packets 0 to 100, each after the previous one was written.
class TxBlastTest final : public TestCaseInterface {
 public:
  static constexpr uint8_t kLastPacket = 100;
  TxBlastTest(pw::multibuf::MultiBufAllocator& allocator, SocketManagerInterface& socket_manager)
      : allocator_(allocator), socket_manager_(socket_manager) {}
  void onOpen(const Client::SocketOffloadedParameters& params) override;
  void onWriteResponse(Client::SocketWriteResponseParameters&& params) override;
  void onWriteAvailable(const Client::SocketWriteAvailableParameters& params) override;

 private:
  void Send();

  pw::multibuf::MultiBufAllocator& allocator_;
  SocketManagerInterface& socket_manager_;
  uint64_t socket_id_ = 0;
  uint8_t counter_ = 0;
  bool resend_ = false;  // a write was refused; write-available sends it again
};

// Checks that packets 0, 1, 2 ... arrive whole and in order; closes the
// socket at the first one that does not.
class RxBlastTest final : public TestCaseInterface {
 public:
  explicit RxBlastTest(SocketManagerInterface& socket_manager) : socket_manager_(socket_manager) {}
  void onOpen(const Client::SocketOffloadedParameters& params) override;
  void onReadReceived(Client::SocketReadReceivedParameters&& params) override;
  void onClose(const Client::SocketClosedParameters& params) override;
  uint32_t expected() const { return expected_; }

 private:
  uint32_t expected_ = 0;
  uint64_t socket_id_ = 0;
  SocketManagerInterface& socket_manager_;
};

// Closes the socket at the first data received.
class DisconnectTest final : public TestCaseInterface {
 public:
  explicit DisconnectTest(SocketManagerInterface& socket_manager)
      : socket_manager_(socket_manager) {}
  void onOpen(const Client::SocketOffloadedParameters& params) override;
  void onReadReceived(Client::SocketReadReceivedParameters&& params) override;

 private:
  SocketManagerInterface& socket_manager_;
  bool closing_ = false;
};

// After 10 s one packet a second, packets 0 to 100, then the socket closes.
class PowerTest final : public TestCaseInterface {
 public:
  static constexpr chrono::SteadyClock::duration kFirstDelay{327680};  // 10 s
  static constexpr chrono::SteadyClock::duration kPeriod{32768};       // 1 s
  static constexpr uint8_t kLastPacket = 100;
  PowerTest(pw::multibuf::MultiBufAllocator& allocator, SocketManagerInterface& socket_manager,
            chrono::VirtualSteadyTimer& timer)
      : allocator_(allocator), socket_manager_(socket_manager), timer_(timer) {}
  void onOpen(const Client::SocketOffloadedParameters& params) override;
  void onWriteResponse(Client::SocketWriteResponseParameters&& params) override;
  void onWriteAvailable(const Client::SocketWriteAvailableParameters& params) override;
  void onClose(const Client::SocketClosedParameters& params) override;
  void onTimerExpired() override;

 private:
  void Send();

  pw::multibuf::MultiBufAllocator& allocator_;
  SocketManagerInterface& socket_manager_;
  chrono::VirtualSteadyTimer& timer_;
  uint8_t packet_id_ = 0;
  uint64_t socket_id_ = 0;
  bool resend_ = false;  // a write was refused; write-available sends it again
};

class TestClient : public SocketClientInterface, public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kSocketManagerTestClientService;
  static constexpr MessageType kSocketOffloaded =
      MessageTypeOf(kSocketManagerTestClientService, 0x01);
  static constexpr MessageType kDataReceived = MessageTypeOf(kSocketManagerTestClientService, 0x02);
  static constexpr MessageType kSocketClosed = MessageTypeOf(kSocketManagerTestClientService, 0x03);
  static constexpr MessageType kWriteResponse =
      MessageTypeOf(kSocketManagerTestClientService, 0x04);
  static constexpr MessageType kWriteAvailable =
      MessageTypeOf(kSocketManagerTestClientService, 0x05);
  static constexpr MessageType kTimerExpired = MessageTypeOf(kSocketManagerTestClientService, 0x06);

  // `timer` replaces the client's own steady timer (tests drive theirs and
  // call OnTimerExpired).
  TestClient(pw::multibuf::MultiBufAllocator& allocator, SocketManagerInterface& socket_manager,
             chrono::VirtualSteadyTimer* timer = nullptr);

  void SocketOffloaded(const SocketOffloadedParameters& params) override;
  void SocketReadReceived(SocketReadReceivedParameters&& params) override;
  void SocketWriteResponse(SocketWriteResponseParameters&& params) override;
  void SocketWriteAvailable(const SocketWriteAvailableParameters& params) override;
  void SocketClosed(const SocketClosedParameters& params) override;
  // The timer's expiry: posts kTimerExpired.
  void OnTimerExpired();

  void Dispatch(const msgframework::Message* message) override;
  void Setup() override {}
  void Teardown() override {}

  bool HasCurrentCase() const { return current_ != nullptr; }

 private:
  TestCaseInterface* CaseFor(int64_t endpoint_id);

  chrono::SteadyTimerAdapter own_timer_;
  chrono::VirtualSteadyTimer& timer_;
  TestCaseInterface* current_ = nullptr;
  EchoTest echo_;
  TxBlastTest tx_blast_;
  RxBlastTest rx_blast_;
  DisconnectTest disconnect_;
  PowerTest power_;
};

}  // namespace vek::mf_services::socket_manager
