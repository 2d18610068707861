/*
 * Stores the message sender and the session handed over on opening and answers ok to either
 * outcome, so whoever holds the callback can send on the session or close it later.
 */
#pragma once

// A render-session request callback that keeps what the service opened, for
// the tests and the fuzz target.

#include <memory>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"

namespace display_offload::testing {

class OpenCallback
    : public ::aidl::vendor::norvale_hathwick::displayoffload3::BnRenderSessionRequestCallback {
 public:
  ndk::ScopedAStatus onOpened(
      const ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionProperties& properties,
      const std::shared_ptr<::aidl::vendor::norvale_hathwick::displayoffload3::IRenderSession>&
          session) override {
    sender = properties.messageSender;
    this->session = session;
    return ndk::ScopedAStatus::ok();
  }
  // A failed opening leaves both fields as they were: null, unless an earlier request on this
  // callback was opened.
  ndk::ScopedAStatus onOpenFailed(const std::string&, bool) override {
    return ndk::ScopedAStatus::ok();
  }
  std::shared_ptr<::aidl::vendor::norvale_hathwick::displayoffload3::IRenderSessionMessageSender>
      sender;
  std::shared_ptr<::aidl::vendor::norvale_hathwick::displayoffload3::IRenderSession> session;
};

}  // namespace display_offload::testing
