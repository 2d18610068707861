#pragma once

#include <cstdint>
#include <utility>

#include "vek/atomic_shared_ptr.h"
#include "vek/msgframework/ids.h"

namespace vek::msgframework {

class Message {
 public:
  enum class PayloadKind : uint8_t { kNone = 0, kValue = 1, kPayload = 2, kInvalid = 3 };

  // Base of every shared payload; only its destructor is virtual.
  class PayloadBase {
   public:
    virtual ~PayloadBase() = default;
  };

  // A payload holding one value of `T`, built in place.
  template <typename T>
  class TypedPayload : public PayloadBase {
   public:
    template <typename... Args>
    explicit TypedPayload(Args&&... args) : value_(std::forward<Args>(args)...) {}
    T& value() { return value_; }
    const T& value() const { return value_; }

   private:
    T value_;
  };

  using Payload = atomic_shared_ptr<PayloadBase>;

  Message() = default;
  explicit Message(MessageType type) : type_(type) {}
  Message(MessageType type, uint32_t value, uint8_t cookie = 0)
      : type_(type), cookie_(cookie), kind_(PayloadKind::kValue), value_(value) {}
  Message(MessageType type, Payload payload, uint8_t cookie = 0)
      : type_(type), cookie_(cookie), kind_(PayloadKind::kPayload), payload_(std::move(payload)) {}

  Message(const Message&) = default;
  Message& operator=(const Message&) = default;
  Message(Message&&) = default;
  Message& operator=(Message&&) = default;

  MessageType Type() const { return type_; }
  ServiceId DestinationId() const { return destination_; }
  ServiceId SourceId() const { return source_; }
  uint8_t Cookie() const { return cookie_; }
  uint16_t Sequence() const { return sequence_; }
  PayloadKind Kind() const { return kind_; }
  uint32_t Value() const { return value_; }
  const Payload& GetPayload() const { return payload_; }

  void DestinationId(ServiceId id) { destination_ = id; }
  void SourceId(ServiceId id) { source_ = id; }
  void Cookie(uint8_t cookie) { cookie_ = cookie; }
  void Sequence(uint16_t sequence) { sequence_ = sequence; }

  // The data: the payload object, the value field, or null.
  const void* _Data() const;

  // The payload viewed as the typed payload the message type implies.
  template <typename T>
  T& PayloadAs() const {
    return static_cast<TypedPayload<T>*>(payload_.get())->value();
  }

  bool IsValid() const { return kind_ != PayloadKind::kInvalid; }
  // Marks the message used: every field cleared, kind invalid, payload released.
  void Invalidate();
  // Keeps at most the first data word as the value and drops the payload.
  void Sanitize();

 private:
  MessageType type_ = 0;
  ServiceId destination_ = 0;
  ServiceId source_ = 0;
  uint8_t cookie_ = 0;
  PayloadKind kind_ = PayloadKind::kNone;
  uint16_t sequence_ = 0;
  uint32_t value_ = 0;
  Payload payload_;
};

}  // namespace vek::msgframework
