/*
 * Turns an asynchronous raw pw_rpc unary call into a blocking one: the callbacks fulfil a promise
 * whose future the calling thread waits on, up to the timeout.
 */
#include "mcu_supervisord/rpc_pool/unary_call.h"

#include <cstring>
#include <future>
#include <memory>
#include <mutex>

#include "pw_rpc/channel.h"

namespace mcu_supervisord {

UnaryAnswer CallUnary(pw::rpc::Client& client, uint32_t channel, uint32_t service,
                      const char* method, pw::ConstByteSpan request,
                      std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<UnaryAnswer>>();
  // Shared by both callbacks so that the first outcome wins; a second set_value on the promise
  // would throw.
  auto done = std::make_shared<std::once_flag>();
  pw::rpc::RawUnaryReceiver call;
  const pw::Status sent = client.InvokeUnary(
      call, channel, service, pw::rpc::internal::Hash(method, std::strlen(method)), request,
      [promise, done](pw::ConstByteSpan payload, pw::Status status) {
        std::call_once(*done, [&] {
          // Copies the payload because the span does not own its bytes.
          promise->set_value({status, std::vector<std::byte>(payload.begin(), payload.end())});
        });
      },
      [promise, done](pw::Status status) {
        std::call_once(*done, [&] { promise->set_value({status, {}}); });
      });
  if (!sent.ok()) return {sent, {}};
  std::future<UnaryAnswer> future = promise->get_future();
  // A timeout yields a value-initialised answer, whereas a failed send returns its own status.
  if (future.wait_for(timeout) != std::future_status::ready) return {};
  return future.get();
}

}  // namespace mcu_supervisord
