// The machine-learning service with two workers over the kit stand-in:
// routing, the worker's input and output checks, order, resets of stateful
// models, a worker that failed to start, and the blocking client's
// time-outs on kernel ticks that the test announces.

#include "vek/mf_services/ml/ml_service.h"

#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chre/extensions/inference_backend.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "tensorflow/lite/micro/micro_mutable_op_resolver.h"
#include "test/model_builder.h"
#include "vek/mf_services/ml/inference.h"
#include "vek/mf_services/ml/scripted_models.h"
#include "vek/msgframework/router.h"

namespace vek::mf_services::ml {
namespace {

using Bytes = std::vector<uint8_t>;
using test::AlignedModel;
using test::BuildModel;

// Model 1: stateful (2 variables), 4 bytes in, 4 out. Model 2: 8 bytes in,
// outputs of 2 and 3 bytes. Model 9 on the second worker.
const AlignedModel kModel1(BuildModel({{{4}}}, {{{4}}}));
// The output buffer for this model spans both outputs, 2 + 3 = 5 bytes.
const AlignedModel kModel2(BuildModel({{{8}}}, {{{2}}, {{1, 3}}}));
const AlignedModel kModel9(BuildModel({{{2}}}, {{{2}}}));

// Requests pass through two queues that the tests empty by hand: Drain moves them from the service
// queue to the owning worker, and Work runs the first worker's share. Between the two steps a test
// can check that nothing has run yet.
class MlServiceTest : public ::testing::Test {
 protected:
  MlServiceTest() {
    freertos::test::ResetPort();
    resolver_.AddFullyConnected();
    dispatcher_.AddServiceRoutes();
  }

  // Counts the service queue alone; requests already handed to a worker are not included.
  size_t Queued() {
    msgframework::QueueLList::Statistics statistics;
    dispatcher_.queue().GetStatistics(&statistics);
    return statistics.depth;
  }
  // A request that its worker turns away completes during this step, so its "-" can show up in
  // results_ before Work is called.
  void Drain() {
    while (Queued() > 0) dispatcher_.DispatchOne();
  }
  // Submits an inference and routes it; its result lands in `results_`.
  void Submit(vek::ml::ModelId id, const Bytes& input, Bytes& output, const char* tag) {
    // The callback appends the tag and the outcome, so results_ records completion order as well:
    // "a+b-" means a succeeded and then b failed.
    auto request = MlService::CreateRequest(
        id, static_cast<uint32_t>(input.size()), output,
        [this, tag](void*, bool ok) { results_ += std::string(tag) + (ok ? "+" : "-"); }, nullptr);
    ASSERT_NE(request, nullptr);
    std::copy(input.begin(), input.end(), request->input().begin());
    ASSERT_EQ(service_.SubmitRequest(request), pw::OkStatus());
    // SubmitRequest has taken the request over and left the pointer null.
    EXPECT_EQ(request, nullptr);
    Drain();
  }
  void Reset(vek::ml::ModelId id) {
    auto request = MlService::CreateResetRequest(
        id, [this](void*, bool ok) { results_ += ok ? "R+" : "R-"; }, nullptr);
    ASSERT_EQ(service_.SubmitRequest(request), pw::OkStatus());
    Drain();
  }
  // Runs what the first worker has queued.
  void Work() {
    while (first_.ProcessOneRequest()) {
    }
  }

  pw::log_host::ScopedCapture log_;
  std::string results_;
  // Room for one operator, which the constructor's AddFullyConnected uses up.
  tflite::MicroMutableOpResolver<1> resolver_;
  // The last number of each entry is the model's variable count: 2 for the stateful m1, 0 for m2.
  const std::array<vek::ml::ModelConfig, 2> first_models_{{
      {1, "m1", kModel1.data(), kModel1.size(), 2},
      {2, "m2", kModel2.data(), kModel2.size(), 0},
  }};
  const std::array<vek::ml::ModelConfig, 1> second_models_{
      {{9, "m9", kModel9.data(), kModel9.size(), 0}}};
  // One interpreter slot for each model of the worker.
  std::array<MlWorker::InterpreterSlot, 2> first_slots_;
  std::array<MlWorker::InterpreterSlot, 1> second_slots_;
  alignas(16) std::array<uint8_t, 2048> first_arena_{};
  alignas(16) std::array<uint8_t, 1024> second_arena_{};
  // The workers are given the resolver, slots, arenas and model tables above, so those are
  // declared first and destroyed last. The service, router and dispatcher build on the workers in
  // turn.
  MlWorker first_{{"First", nullptr, first_slots_, &resolver_, first_arena_, first_models_}};
  MlWorker second_{{"Second", nullptr, second_slots_, &resolver_, second_arena_, second_models_}};
  std::array<MlWorker*, 2> workers_{&first_, &second_};
  MlService service_{workers_};
  msgframework::Router router_;
  std::array<msgframework::Service*, 1> services_{&service_};
  msgframework::QueueDispatcher dispatcher_{"service_queue", router_, services_};
};

TEST_F(MlServiceTest, WorkersStartWithTheirModelsOnTheirArenas) {
  service_.Setup();
  EXPECT_TRUE(first_.initialized());
  EXPECT_TRUE(second_.initialized());
  EXPECT_EQ(log_.Count("ML Worker 'First' using "), 1u);
  // Model 2's two outputs added up, 2 + 3.
  EXPECT_EQ(service_.GetOutputBytes(2), 5u);
  EXPECT_EQ(service_.GetOutputBytes(9), 2u);
  EXPECT_TRUE(service_.HasModel(9));
  EXPECT_FALSE(service_.HasModel(77));
  EXPECT_TRUE(first_.Owns(1));
  EXPECT_FALSE(first_.Owns(9));
}

TEST_F(MlServiceTest, StartingBindsTheNanoappsInferenceAndStoppingUnbindsIt) {
  // The backend is global to the process. Clearing it first proves that the pointer read below was
  // set by this Setup.
  chre::extensions::SetInferenceBackend(nullptr);
  service_.Setup();
  chre::extensions::InferenceBackend* backend = chre::extensions::GetInferenceBackend();
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->GetOutputBytes(2), 5u);
  EXPECT_EQ(backend->GetOutputBytes(77), 0u) << "a model no worker holds is not fatal here";
  Bytes output(4);
  auto request = MlRequest::CreateInference(
      1, 4, output, [this](void*, bool ok) { results_ += ok ? "n+" : "n-"; }, nullptr);
  ASSERT_NE(request, nullptr);
  // Submitting through the backend ends up on the same service queue, so Drain and Work serve this
  // request too.
  ASSERT_EQ(backend->SubmitRequest(request), pw::OkStatus());
  Drain();
  Work();
  EXPECT_EQ(results_, "n+");
  service_.Teardown();
  EXPECT_EQ(chre::extensions::GetInferenceBackend(), nullptr);
}

TEST_F(MlServiceTest, TwoRequestsOnOneWorkerCompleteInSubmissionOrder) {
  service_.Setup();
  // Sized to the full outputs of models 1 and 2 and filled with zeros, so the comparisons at the
  // end show that the worker wrote to them.
  Bytes a(4), b(5);
  Submit(1, {1, 2, 3, 4}, a, "a");
  Submit(2, {1, 2, 3, 4, 5, 6, 7, 8}, b, "b");
  EXPECT_EQ(results_, "") << "nothing runs before the worker does";
  ASSERT_TRUE(first_.ProcessOneRequest());
  EXPECT_EQ(results_, "a+");
  ASSERT_TRUE(first_.ProcessOneRequest());
  EXPECT_EQ(results_, "a+b+");
  EXPECT_FALSE(first_.ProcessOneRequest());
  EXPECT_NE(a, Bytes(4)) << "the outputs were written";
  EXPECT_NE(b, Bytes(5));
}

TEST_F(MlServiceTest, InputAndOutputSizesAreChecked) {
  service_.Setup();
  struct Case {
    size_t input;
    size_t output;
    const char* log;  // "" for success
  };
  // Model 2 takes exactly 8 bytes and gives exactly 5. An output of 6 is too large, 4 too small,
  // and an input of 7 is one byte short; each mismatch fails the request instead of being cut or
  // padded.
  for (const Case& c :
       {Case{8, 5, ""}, Case{8, 6, "Output buffer larger than model output for model 2"},
        Case{8, 4, "Output buffer too small for model 2"},
        Case{7, 5, "Received incorrect input size for model 2"}}) {
    results_.clear();
    // A fresh capture for each case, so the expected count of 1 belongs to this case alone.
    pw::log_host::ScopedCapture log;
    Bytes output(c.output);
    Submit(2, Bytes(c.input, 1), output, "x");
    Work();
    EXPECT_EQ(results_, std::string(c.log).empty() ? "x+" : "x-") << c.log;
    if (!std::string(c.log).empty()) {
      EXPECT_EQ(log.Count(c.log), 1u);
    }
  }
}

TEST_F(MlServiceTest, AStandInAnswersTheModelsItScriptsAndLeavesTheRestAndResetsToTheKit) {
  service_.Setup();
  ScriptedModels scripted;
  // Two answers for three calls. Each is one float, which fills model 1's 4 output bytes exactly.
  scripted.Script(1, {{0.25f}, {0.75f}});
  service_.SetStandIn(&scripted);
  float outputs[3] = {};
  for (float& out : outputs) {
    Bytes output(4);
    Submit(1, {1, 2, 3, 4}, output, "s");
    Work();
    std::memcpy(&out, output.data(), sizeof(out));
  }
  EXPECT_EQ(results_, "s+s+s+");
  EXPECT_EQ(outputs[0], 0.25f);
  EXPECT_EQ(outputs[1], 0.75f);
  EXPECT_EQ(outputs[2], 0.75f) << "the last answer repeats";
  EXPECT_EQ(scripted.calls(1), 3);

  // An answer longer than the model's outputs fails the inference.
  scripted.Script(1, {{1.0f, 2.0f}});
  // The new script holds two floats, 8 bytes against the model's 4, so the next call must fail.
  results_.clear();
  Bytes output(4);
  Submit(1, {1, 2, 3, 4}, output, "l");
  Work();
  EXPECT_EQ(results_, "l-");

  // Model 2 has no script: the kit runs it and checks its sizes; a reset
  // of the scripted model reaches the kit.
  results_.clear();
  Bytes wrong(4);
  Submit(2, Bytes(8, 1), wrong, "k");
  Reset(1);
  Work();
  EXPECT_EQ(results_, "k-R+");
  EXPECT_EQ(scripted.calls(2), 0);
  // `scripted` is a local that dies before the fixture's service, so it is detached here.
  service_.SetStandIn(nullptr);
}

TEST_F(MlServiceTest, AResetClearsAStatefulModel) {
  service_.Setup();
  const Bytes input = {5, 6, 7, 8};
  Bytes first(4), second(4), after_reset(4);
  // All four requests are queued before Work runs them in order, which puts the reset between the
  // second and third inference. The input stays the same, so any difference in output comes from
  // the model's state.
  Submit(1, input, first, "1");
  Submit(1, input, second, "2");
  Reset(1);
  Submit(1, input, after_reset, "3");
  Work();
  EXPECT_EQ(results_, "1+2+R+3+");
  EXPECT_NE(first, second) << "the model keeps state between invocations";
  EXPECT_EQ(after_reset, first) << "after the reset it starts from the initial state";
}

TEST_F(MlServiceTest, AWorkerThatFailedToStartFailsItsRequestsAtOnce) {
  // A well-formed model whose schema version, 2, differs from the supported 3, so the start fails
  // on the version check.
  const AlignedModel old(BuildModel({{{2}}}, {{{2}}}, /*version=*/2));
  const std::array<vek::ml::ModelConfig, 1> models{{{5, "old", old.data(), old.size(), 0}}};
  std::array<MlWorker::InterpreterSlot, 1> slots;
  alignas(16) std::array<uint8_t, 1024> arena{};
  MlWorker broken({"Broken", nullptr, slots, &resolver_, arena, models});
  EXPECT_EQ(broken.StartWorker(), pw::Status::ResourceExhausted());
  EXPECT_EQ(log_.Count("Model ID=5 is schema version 2 not equal to supported version 3"), 1u);
  EXPECT_EQ(log_.Count("Failed to initialize ML Worker Broken"), 1u);

  Bytes output(2);
  auto request = MlService::CreateRequest(
      5, 2, output, [this](void*, bool ok) { results_ += ok ? "+" : "-"; }, nullptr);
  // Goes straight to the worker, as `broken` is not in the service's list. Ownership passes from
  // the unique pointer to the shared one.
  broken.SubmitRequest(SharedMlRequest(request.release()));
  EXPECT_EQ(results_, "-") << "completed with failure, not left waiting";
  // The failed request was completed inside SubmitRequest and never queued.
  EXPECT_FALSE(broken.ProcessOneRequest());

  // Without an op resolver, or with a buffer that is no model, nothing starts either.
  MlWorker no_resolver({"NoResolver", nullptr, slots, nullptr, arena, models});
  EXPECT_EQ(no_resolver.StartWorker(), pw::Status::ResourceExhausted());
  const Bytes junk(64, 0xA5);
  const std::array<vek::ml::ModelConfig, 1> junk_models{{{6, "junk", junk.data(), 64, 0}}};
  MlWorker no_model({"NoModel", nullptr, slots, &resolver_, arena, junk_models});
  EXPECT_EQ(no_model.StartWorker(), pw::Status::ResourceExhausted());
  EXPECT_EQ(log_.Count("Model ID=6 is not a valid model"), 1u);
}

TEST_F(MlServiceTest, AFullWorkerQueueFailsTheRequestsBeyondIt) {
  service_.Setup();
  // Two more than the queue holds. The buffers are all created up front because each request keeps
  // a view of its own until Work runs.
  std::vector<Bytes> outputs(MlWorker::kQueueCapacity + 2, Bytes(4));
  for (Bytes& output : outputs) Submit(1, {1, 2, 3, 4}, output, "q");
  // Work has not run yet, so these two failures come from handing over the requests beyond the
  // capacity.
  EXPECT_EQ(results_, "q-q-");
  EXPECT_EQ(log_.Count("ML Worker First queue full: request for model 1 fails"), 2u);
  Work();
  // Each completion adds two characters, so this length means that every request was answered
  // once, whether it succeeded or failed.
  EXPECT_EQ(results_.size(), 2 * outputs.size());
}

TEST_F(MlServiceTest, TheAsynchronousClientReportsThroughItsCallbackOnTheWorker) {
  service_.Setup();
  Inference client(first_models_[0], service_);
  EXPECT_EQ(client.DoGetOutputSizeBytes(), 4u);
  const Bytes input = {4, 3, 2, 1};
  Bytes first(4), again(4);
  int context = 0;
  // Counts through the context pointer, which shows that the client passes it on unchanged for
  // inferences and resets alike.
  auto record = [this](void* ctx, bool ok) {
    results_ += ok ? "+" : "-";
    ++*static_cast<int*>(ctx);
  };
  client.DoInvoke(input, first, record, &context);
  client.DoReset(record, &context);
  client.DoInvoke(input, again, record, &context);
  Drain();
  EXPECT_EQ(results_, "");
  Work();
  EXPECT_EQ(results_, "+++");
  EXPECT_EQ(context, 3);
  // Model 1 carries state between calls, so equal outputs mean the reset ran between the two
  // inferences.
  EXPECT_EQ(first, again) << "the reset between them";
}

using MlServiceDeathTest = MlServiceTest;

TEST_F(MlServiceDeathTest, AModelThatNoWorkerOwnsIsFatal) {
  // Runs each death test in a newly started process instead of a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  service_.Setup();
  Bytes output(2);
  // The crash comes from Dispatch, while Submit drains the service queue; creating and posting the
  // request succeed.
  EXPECT_DEATH(Submit(77, {1, 2}, output, "x"),
               "Crash: Requested inference of unsupported model_id 77");
  EXPECT_DEATH(service_.GetOutputBytes(77), "Crash: Requested output size of unknown model_id 77");
  EXPECT_DEATH(first_.GetModelConfig(9), "Crash: Requested model config for unknown model id 9");
}

// The blocking client: a caller thread waits on kernel ticks that the test
// announces; the worker runs only when the test says so.
class BlockingInferenceTest : public MlServiceTest {
 protected:
  // Ticks until `done`.
  static void TickUntil(const std::atomic<bool>& done) {
    while (!done.load()) {
      // Kernel time moves only when announced here, and the yield gives the waiting thread a
      // chance to notice.
      freertos::test::Tick();
      std::this_thread::yield();
    }
  }
  // Waits (without ticking) until `count` requests are queued for the service.
  void AwaitQueued(size_t count) {
    while (Queued() < count) std::this_thread::yield();
  }
};

TEST_F(BlockingInferenceTest, ATimedOutCallsLateResultIsStaleAndSatisfiesNoLaterCall) {
  service_.Setup();
  BlockingInference client(first_models_[0], service_);
  const Bytes input = {1, 2, 3, 4};
  Bytes output(4);
  // Set by the caller thread and polled by the test thread, hence atomic. The plain results are
  // read after the matching flag or the join.
  std::atomic<bool> first_done{false}, second_done{false};
  // Both start at the opposite of what is expected, so a call that never stored its result would
  // fail the test.
  bool first = true, second = false;
  std::thread caller([&] {
    first = client.DoTryInvokeFor(input, output, 5);
    first_done = true;
    second = client.DoTryInvokeFor(input, output, 1000);
    second_done = true;
  });
  TickUntil(first_done);
  EXPECT_FALSE(first);
  EXPECT_EQ(log_.Count("Timed out waiting for inference result for m1"), 1u);

  // Two queued requests prove that the second call has begun and the current number is 2.
  // Completing the first request earlier could find number 1 still current, and no stale warning
  // would be logged.
  AwaitQueued(2);  // both calls' requests wait for the service
  Drain();
  ASSERT_TRUE(first_.ProcessOneRequest());
  EXPECT_EQ(log_.Count("Ignoring stale inference result for m1 (1 != 2)"), 1u);
  EXPECT_FALSE(second_done.load());
  // This one carries number 2, matches and wakes the caller.
  ASSERT_TRUE(first_.ProcessOneRequest());
  caller.join();
  EXPECT_TRUE(second);
}

TEST_F(BlockingInferenceTest, AResultThatCameAfterItsTimeOutIsNotTakenForTheNextCall) {
  service_.Setup();
  BlockingInference client(first_models_[1], service_);
  const Bytes input(8, 3);
  // Model 2 needs 5 bytes, so `too_small` makes the second call fail and its result can be told
  // apart from the first call's success.
  Bytes output(5), too_small(4);
  std::atomic<bool> done{false};
  bool result = true;
  std::thread first_call([&] {
    result = client.DoTryInvokeFor(input, output, 3);
    done = true;
  });
  TickUntil(done);
  first_call.join();
  EXPECT_FALSE(result);
  Drain();
  // No newer call has begun, so number 1 is still current: the result is accepted and leaves a
  // notification behind.
  ASSERT_TRUE(first_.ProcessOneRequest());  // a successful result nobody waits for

  done = false;
  std::thread second_call([&] {
    // BeginCall has to discard that leftover notification. Otherwise this call would return true
    // at once, before its own request had run.
    result = client.DoTryInvokeFor(input, too_small, 1000);
    done = true;
  });
  AwaitQueued(1);
  Drain();
  ASSERT_TRUE(first_.ProcessOneRequest());
  second_call.join();
  EXPECT_FALSE(result) << "the second call gets its own (failed) result";
  EXPECT_EQ(log_.Count("Inference result was not successful for m2"), 1u);
}

TEST_F(BlockingInferenceTest, AResetWaitsForItsResult) {
  service_.Setup();
  BlockingInference client(first_models_[0], service_);
  std::atomic<bool> done{false};
  bool result = false;
  std::thread caller([&] {
    result = client.DoTryResetFor(1000);
    done = true;
  });
  // Waits for the request without ticking, so the 1000 ms time-out cannot expire however slowly
  // the caller thread starts.
  AwaitQueued(1);
  Drain();
  ASSERT_TRUE(first_.ProcessOneRequest());
  caller.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(client.DoGetOutputSizeBytes(), 4u);
}

}  // namespace
}  // namespace vek::mf_services::ml
