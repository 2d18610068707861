#pragma once

// The round-trip tests' fixture: round_trip_server in its own process, its
// services' binders, and bare transactions on them.

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

class RoundTripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vek::binder_ndk::testing::TestRoot();
    ABinderProcess_startThreadPool();  // the server's callbacks arrive here
    server_ = new vek::binder_ndk::testing::ChildProcess({ROUND_TRIP_SERVER});
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->Stop(), 0);
    delete server_;
  }
  static ndk::SpAIBinder Service(const char* descriptor) {
    std::string name = std::string(descriptor) + "/default";
    ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
    EXPECT_NE(binder.get(), nullptr) << name;
    EXPECT_TRUE(AIBinder_isRemote(binder.get()));
    return binder;
  }
  // The status of a bare transaction with 'code' and no arguments.
  static binder_status_t Transact(const ndk::SpAIBinder& binder, transaction_code_t code) {
    AParcel* in = nullptr;
    binder_status_t status = AIBinder_prepareTransaction(binder.get(), &in);
    if (status != STATUS_OK) return status;
    ndk::ScopedAParcel out;
    return AIBinder_transact(binder.get(), code, &in, out.getR(), 0);
  }

  static inline vek::binder_ndk::testing::ChildProcess* server_ = nullptr;
};
