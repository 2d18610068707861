/*
 * Tests the vibrator server through its Binder interface, once over the dummy chip, which refuses
 * playback, and once over a scripted chip. The scripted chip writes each call into a Script that
 * the test shares, and parks the completion handlers there until the test ends an effect or the
 * server cancels it. Tests therefore compare three things: the status a client sees, the ordered
 * calls that reached the chip, and the text captured from the system log. The log checks depend on
 * the global environment having set up the logger before the first test.
 */
#include "zandrel_vibrator/ivibrator_server.h"

#include <aidl/android/hardware/vibrator/BnVibratorCallback.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "vibrator_logger/vibrator_logger.h"
#include "zandrel_vibrator/dummy_chip_vibrator.h"

namespace zandrel_vibrator {
namespace {

using hal::CompositeEffect;
using hal::CompositePrimitive;
using hal::Effect;
using hal::EffectStrength;

// Counts the onComplete calls it receives.
class Callback : public hal::BnVibratorCallback {
 public:
  ndk::ScopedAStatus onComplete() override {
    ++completions;
    return ndk::ScopedAStatus::ok();
  }
  // Atomic because a completion can arrive on another thread than the one that reads the count.
  std::atomic<int> completions{0};
};

// The server's records reach the system log, as in the service.
class LogLayers : public ::testing::Environment {
 public:
  void SetUp() override { vibrator_logger::VibratorLogger::init_logger(); }
};
// The variable exists for its initializer, which registers the environment before the tests are
// run. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const log_layers = ::testing::AddGlobalTestEnvironment(new LogLayers);

// Goes through the binder instead of using the server object directly, so the tests hold the
// interface the way a client obtains it.
std::shared_ptr<hal::IVibrator> Serve(std::shared_ptr<hal::BnVibrator> server) {
  return hal::IVibrator::fromBinder(server->asBinder());
}

// ---- the dummy chip ----

class DummyChipTest : public ::testing::Test {
 protected:
  std::shared_ptr<hal::IVibrator> vibrator_ =
      Serve(ndk::SharedRefBase::make<IVibratorServer<DummyChipVibrator>>(
          std::make_shared<ZandrelVibrator<DummyChipVibrator>>(ChipProperties{},
                                                               DummyChipVibrator{})));
  // Declared after vibrator_, so the capture opens only once the server has been built.
  vek::android_log::ScopedCapture log_;
};

// The outputs start with values that would be wrong answers, such as a filled vector or -1, so a
// query that returned ok without writing its result would fail here.
TEST_F(DummyChipTest, AnswersQueriesFromEmptyProperties) {
  int32_t capabilities = 0;
  ASSERT_TRUE(vibrator_->getCapabilities(&capabilities).isOk());
  EXPECT_EQ(capabilities, 7087);
  std::vector<Effect> effects{Effect::CLICK};
  std::vector<CompositePrimitive> primitives{CompositePrimitive::CLICK};
  std::vector<hal::FrequencyAccelerationMapEntry> map(1);
  EXPECT_TRUE(vibrator_->getSupportedEffects(&effects).isOk());
  EXPECT_TRUE(vibrator_->getSupportedPrimitives(&primitives).isOk());
  EXPECT_TRUE(vibrator_->getFrequencyToOutputAccelerationMap(&map).isOk());
  EXPECT_TRUE(effects.empty() && primitives.empty() && map.empty());
  float resonance = -1.0f;
  EXPECT_TRUE(vibrator_->getResonantFrequency(&resonance).isOk());
  EXPECT_EQ(resonance, 0.0f);
  using Query = ndk::ScopedAStatus (hal::IVibrator::*)(int32_t*);
  // These queries share one signature, so a pointer to member lets a single loop check that each
  // answers 0 for default properties.
  for (Query query :
       {&hal::IVibrator::getCompositionDelayMax, &hal::IVibrator::getCompositionSizeMax,
        &hal::IVibrator::getPwleV2CompositionSizeMax,
        &hal::IVibrator::getPwleV2PrimitiveDurationMaxMillis,
        &hal::IVibrator::getPwleV2PrimitiveDurationMinMillis}) {
    int32_t limit = -1;
    EXPECT_TRUE(((*vibrator_).*query)(&limit).isOk());
    EXPECT_EQ(limit, 0);
  }
  float q = 0.0f;
  // With default properties the Q factor is refused rather than answered with 0, unlike the
  // resonant frequency above.
  EXPECT_EQ(vibrator_->getQFactor(&q).getExceptionCode(), EX_ILLEGAL_STATE);
  int32_t duration = 0;
  // A query about an unsupported primitive is an illegal argument, whereas compose reports such a
  // primitive as an unsupported operation.
  EXPECT_EQ(vibrator_->getPrimitiveDuration(CompositePrimitive::NOOP, &duration).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(log_.Contains("Requested Duration for unsupported primitive: NOOP"));
  int32_t version = 0;
  std::string hash;
  EXPECT_TRUE(vibrator_->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(vibrator_->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 4);
  EXPECT_EQ(hash, "dec155403ea3aa5395b0226de399873712b16082");
}

TEST_F(DummyChipTest, RefusedOperationsAreUnsupportedAndPlaybackIsAChipFailure) {
  float value = 0.0f;
  std::vector<float> bandwidth;
  std::vector<hal::Braking> braking;
  std::vector<Effect> always_on;
  int32_t number = 0;
  auto callback = ndk::SharedRefBase::make<Callback>();
  // The calls in the list have all been made before the loop body first runs; the loop then only
  // compares their codes.
  for (const ndk::ScopedAStatus& status :
       {vibrator_->getFrequencyMinimum(&value), vibrator_->getFrequencyResolution(&value),
        vibrator_->getBandwidthAmplitudeMap(&bandwidth),
        vibrator_->getPwleCompositionSizeMax(&number),
        vibrator_->getPwlePrimitiveDurationMax(&number), vibrator_->getSupportedBraking(&braking),
        vibrator_->getSupportedAlwaysOnEffects(&always_on),
        vibrator_->alwaysOnEnable(1, Effect::CLICK, EffectStrength::LIGHT),
        vibrator_->alwaysOnDisable(1), vibrator_->composePwle({}, callback)}) {
    EXPECT_EQ(status.getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  }
  // Playback fails at the amplitude update, which the server sends to the chip before it prepares
  // the effect. The logged line nests three layers: the server's prefix, the failed operation and
  // the chip's own reason.
  EXPECT_EQ(vibrator_->on(100, callback).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_TRUE(log_.Contains(
      "Vibrator operation failed: Vibrator on failed: Dummy vibrator does not support "
      "live_amplitude_update"));
  EXPECT_EQ(vibrator_->setExternalControl(true).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_TRUE(log_.Contains("Dummy vibrator does not support set_external_control"));
  // A playback that was refused must not report a completion to the client.
  EXPECT_EQ(callback->completions, 0);
}

// ---- a chip whose answers the test scripts ----

struct Script {
  // Guards calls and pending. It must be free whenever a handler runs, because a handler that led
  // back into the chip would try to lock it again, and std::mutex is not recursive.
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<CompletionHandler> pending;  // handlers of prepared effects, oldest first
  // Makes trigger fail after prepare has already stored the handler, so a refused trigger leaves
  // that handler in pending.
  bool fail_trigger = false;
  // What prepare reports as the effect's length; perform hands this number on to the client.
  int32_t duration_ms = 40;
  void Record(std::string call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(std::move(call));
  }
  // Ends the oldest playing effect, as the chip's watcher thread does.
  void EndEffect() {
    CompletionHandler handler;
    {
      std::lock_guard<std::mutex> hold(lock);
      // A fatal assertion only returns from EndEffect, so with nothing pending the failure is
      // recorded, no handler runs and the calling test goes on.
      ASSERT_FALSE(pending.empty());
      // The handler is moved out under the lock and run after the inner block has released it.
      handler = std::move(pending.front());
      pending.erase(pending.begin());
    }
    handler.Run();
  }
};

// Holds nothing but a pointer to the Script, so the test still sees every call after the chip has
// been handed to ZandrelVibrator.
class ScriptedChip : public ChipVibrator {
 public:
  explicit ScriptedChip(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  vibhal::Result<int32_t> prepare(const ZandrelVibratorEffect& effect,
                                  CompletionHandler on_complete) override {
    // Record takes the lock itself, so it has to finish before this method locks; the other way
    // round the thread would block on its own mutex.
    script_->Record("prepare " + ToString(effect));
    std::lock_guard<std::mutex> hold(script_->lock);
    script_->pending.push_back(std::move(on_complete));
    return script_->duration_ms;
  }
  vibhal::Status trigger() override {
    script_->Record("trigger");
    // Recorded before the failure is decided, so a refused trigger still appears in the call list.
    if (script_->fail_trigger) return vibhal::Error("trigger refused");
    return {};
  }
  vibhal::Status cancel() override {
    script_->Record("cancel");
    // The cancelled effect's handler runs before cancel returns.
    while (true) {
      // Each round takes one handler under the lock and runs it with the lock released. Checking
      // pending anew each time also picks up a handler added while another one ran.
      CompletionHandler handler;
      {
        std::lock_guard<std::mutex> hold(script_->lock);
        if (script_->pending.empty()) break;
        handler = std::move(script_->pending.front());
        script_->pending.erase(script_->pending.begin());
      }
      handler.Run();
    }
    return {};
  }
  vibhal::Status set_external_control(bool enabled) override {
    script_->Record(std::string("set_external_control ") + (enabled ? "true" : "false"));
    return {};
  }
  vibhal::Status live_amplitude_update(float amplitude) override {
    script_->Record("live_amplitude_update " + vibhal::FloatText(amplitude));
    return {};
  }

 private:
  std::shared_ptr<Script> script_;
};

// Small, distinct limits let a test step just past one of them: five entries against a maximum of
// 4, a delay of 1001 against 1000, 501 ms against 500. NOOP is listed so that the all-NOOP rule
// can be reached, and the map rises in frequency because the server takes its first and last
// entries as bounds.
ChipProperties ScriptedProperties() {
  ChipProperties properties;
  properties.q_factor = 12.5f;
  properties.primitive_durations = {{CompositePrimitive::NOOP, 0},
                                    {CompositePrimitive::CLICK, 9},
                                    {CompositePrimitive::THUD, 30}};
  properties.supported_effects = {Effect::CLICK, Effect::TICK};
  properties.supported_expressive_primitives = {ExpressivePrimitiveEffect::MTHUD};
  properties.frequency_to_acceleration_map = {
      {.frequencyHz = 100.0f, .maxOutputAccelerationGs = 1.0f},
      {.frequencyHz = 300.0f, .maxOutputAccelerationGs = 2.0f}};
  properties.resonant_frequency_hz = 170.5f;
  properties.composition_delay_max_ms = 1000;
  properties.composition_size_max = 4;
  properties.pwle_v2_composition_size_max = 3;
  properties.pwle_v2_primitive_duration_max_ms = 500;
  properties.pwle_v2_primitive_duration_min_ms = 5;
  return properties;
}

class ScriptedChipTest : public ::testing::Test {
 protected:
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(script_->lock);
    // Empties the list as it returns it, so a later Calls() in the same test shows only what
    // happened since.
    return std::exchange(script_->calls, {});
  }

  // The members are initialized in this order and each builds on the one before: the chip in core_
  // needs script_, and the server needs core_. core_ is kept so that tests can read the state
  // directly.
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  std::shared_ptr<ZandrelVibrator<ScriptedChip>> core_ =
      std::make_shared<ZandrelVibrator<ScriptedChip>>(ScriptedProperties(), ScriptedChip(script_));
  std::shared_ptr<hal::IVibrator> vibrator_ =
      Serve(ndk::SharedRefBase::make<IVibratorServer<ScriptedChip>>(core_));
  std::shared_ptr<Callback> callback_ = ndk::SharedRefBase::make<Callback>();
  vek::android_log::ScopedCapture log_;
};

// Each case breaks a rule the server checks on its own, and names the expected code and log text.
// The chip must not be called for any of them.
TEST_F(ScriptedChipTest, ArgumentChecksDecideBeforeTheChip) {
  auto entry = [](int32_t delay, CompositePrimitive primitive, float scale) {
    return CompositeEffect{.delayMs = delay, .primitive = primitive, .scale = scale};
  };
  struct Case {
    const char* name;
    std::function<ndk::ScopedAStatus()> call;
    binder_exception_t code;
    const char* logged;
  };
  // NaN fails ordinary comparisons, so it shows whether a range check refuses what it cannot
  // order.
  const float nan = std::nanf("");
  // A missing optional leaves the key out of the bundle, which the server must tell apart from a
  // key that is present with value 0.
  auto vendor = [](std::optional<int32_t> type, std::optional<int32_t> id, float scale) {
    hal::VendorEffect effect;
    if (type) effect.vendorData.putInt("VendorEffectType", *type);
    if (id) effect.vendorData.putInt("id", *id);
    effect.scale = scale;
    effect.vendorScale = 0.5f;
    return effect;
  };
  auto pwle = [](std::vector<hal::PwleV2Primitive> points) {
    hal::CompositePwleV2 composite;
    composite.pwlePrimitives = std::move(points);
    return composite;
  };
  int32_t duration = 0;
  const std::vector<Case> cases = {
      {"on 0", [&] { return vibrator_->on(0, callback_); }, EX_ILLEGAL_ARGUMENT,
       "Out of Bounds timeout_ms: 0 for on playback."},
      {"on -1", [&] { return vibrator_->on(-1, callback_); }, EX_ILLEGAL_ARGUMENT,
       "Out of Bounds timeout_ms: -1 for on playback."},
      {"on 65536", [&] { return vibrator_->on(65536, callback_); }, EX_ILLEGAL_ARGUMENT,
       "Out of Bounds timeout_ms: 65536 for on playback."},
      {"amplitude 0", [&] { return vibrator_->setAmplitude(0.0f); }, EX_ILLEGAL_ARGUMENT,
       "Out of Range (0.0, 1.0] amplitude: 0.0 for setAmplitude."},
      {"amplitude NaN", [&] { return vibrator_->setAmplitude(nan); }, EX_ILLEGAL_ARGUMENT,
       "Out of Range (0.0, 1.0] amplitude: NaN for setAmplitude."},
      {"perform unsupported effect",
       [&] { return vibrator_->perform(Effect::POP, EffectStrength::LIGHT, callback_, &duration); },
       EX_UNSUPPORTED_OPERATION, "Perform request contains unsupported effect POP"},
      {"perform strength 3",
       [&] {
         // The strengths run from 0 to 2, so 3 is the first value past them. The effect itself is
         // supported, which leaves the strength as the only fault.
         return vibrator_->perform(Effect::CLICK, static_cast<EffectStrength>(3), callback_,
                                   &duration);
       },
       EX_UNSUPPORTED_OPERATION, "Perform request contains unsupported strength 3"},
      {"compose empty", [&] { return vibrator_->compose({}, callback_); }, EX_ILLEGAL_ARGUMENT,
       "All primitives are NOOP"},
      {"compose too long",
       [&] {
         // Each of the five entries would be valid alone, so only the length, 5 against 4, can
         // cause the refusal.
         return vibrator_->compose(
             std::vector<CompositeEffect>(5, entry(0, CompositePrimitive::CLICK, 1)), callback_);
       },
       EX_ILLEGAL_ARGUMENT, "Composition size 5 exceeds max 4"},
      {"compose only NOOPs the chip has",
       [&] {
         // Both entries pass the checks in the loop, since the chip lists NOOP and the delays and
         // scales are in range. The refusal comes from the test after the loop.
         return vibrator_->compose(
             {entry(0, CompositePrimitive::NOOP, 1), entry(5, CompositePrimitive::NOOP, 0.5f)},
             callback_);
       },
       EX_ILLEGAL_ARGUMENT, "All primitives are NOOP"},
      {"compose bad delay before bad primitive",
       [&] {
         // The second entry's delay and the third entry's primitive are both bad. Entries are
         // checked in order, so the delay is met first and the code is EX_ILLEGAL_ARGUMENT, not
         // EX_UNSUPPORTED_OPERATION.
         return vibrator_->compose(
             {entry(0, CompositePrimitive::CLICK, 1), entry(1001, CompositePrimitive::CLICK, 1),
              entry(0, CompositePrimitive::SPIN, 1)},
             callback_);
       },
       EX_ILLEGAL_ARGUMENT, "Effect delay 1001ms is out of range [0, 1000]"},
      {"compose NaN scale",
       [&] { return vibrator_->compose({entry(0, CompositePrimitive::THUD, nan)}, callback_); },
       EX_ILLEGAL_ARGUMENT, "Effect scale NaN is out of the valid range [0.0, 1.0]"},
      {"pwle too long",
       [&] {
         // The length is checked before any point is looked at, so the default contents of the
         // four points play no part.
         return vibrator_->composePwleV2(pwle(std::vector<hal::PwleV2Primitive>(4)), callback_);
       },
       EX_ILLEGAL_ARGUMENT, "PWLE V2 composition size 4 exceeds max 3"},
      {"pwle frequency below the map",
       [&] {
         // The values are amplitude, frequency and time. The frequency is checked last, so 0.5 and
         // 10 ms must be valid for 99.5 Hz to be the reason.
         return vibrator_->composePwleV2(pwle({{0.5f, 99.5f, 10}}), callback_);
       },
       EX_ILLEGAL_ARGUMENT, "PWLE V2 frequency 99.5Hz is out of supported range [100.0, 300.0]"},
      {"pwle time over the longest",
       [&] {
         return vibrator_->composePwleV2(pwle({{0.5f, 150.0f, 501}}), callback_);
       },
       EX_ILLEGAL_ARGUMENT, "PWLE V2 duration 501ms is out of range [0, 500]"},
      {"vendor without type",
       [&] { return vibrator_->performVendorEffect(vendor(std::nullopt, 4, 0.5f), callback_); },
       EX_SERVICE_SPECIFIC, "VendorEffect missing 'VendorEffectType' in vendorData"},
      {"vendor type 1",
       [&] { return vibrator_->performVendorEffect(vendor(1, 4, 0.5f), callback_); },
       EX_SERVICE_SPECIFIC, "Unsupported VendorEffectType 1: Unsupported vendor effect type: 1"},
      {"vendor id 5", [&] { return vibrator_->performVendorEffect(vendor(0, 5, 0.5f), callback_); },
       EX_SERVICE_SPECIFIC,
       "Invalid Expressive Primitive effect: 5: Unsupported predefined vendor effect ID: 5"},
      {"vendor primitive the chip lacks",
       [&] { return vibrator_->performVendorEffect(vendor(0, 1, 0.5f), callback_); },
       EX_SERVICE_SPECIFIC, "Perform request contains unsupported effect MQUICKRISE"},
      {"vendor scale above 1",
       [&] { return vibrator_->performVendorEffect(vendor(0, 4, 1.5f), callback_); },
       EX_ILLEGAL_ARGUMENT, "Effect scale 1.5 is out of the valid range [0.0, 1.0]"},
      {"disable external control while idle", [&] { return vibrator_->setExternalControl(false); },
       EX_ILLEGAL_STATE, "Invalid request to disable External Control while it's not enabled."},
  };
  for (const Case& c : cases) {
    // Without this, text left by an earlier case could satisfy a later one; several cases expect
    // the same message.
    log_.Clear();
    EXPECT_EQ(c.call().getExceptionCode(), c.code) << c.name;
    EXPECT_TRUE(log_.Contains(c.logged)) << c.name;
  }
  // Checked once after the loop: had any case reached the chip, its call would still be in the
  // list.
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(core_->state(), VibratorState::Idle());
}

// Counterpart of the all-NOOP case: with NOOP removed from the durations, the support check inside
// the loop answers first, so the code changes from illegal argument to unsupported operation.
TEST_F(ScriptedChipTest, ANoopTheChipLacksIsAnUnsupportedPrimitive) {
  ChipProperties properties = ScriptedProperties();
  properties.primitive_durations.erase(CompositePrimitive::NOOP);
  // This second server writes to the fixture's script_, so Calls() below covers it as well.
  auto vibrator = Serve(ndk::SharedRefBase::make<IVibratorServer<ScriptedChip>>(
      std::make_shared<ZandrelVibrator<ScriptedChip>>(properties, ScriptedChip(script_))));
  EXPECT_EQ(vibrator
                ->compose({{.delayMs = 0, .primitive = CompositePrimitive::NOOP, .scale = 1.0f}},
                          callback_)
                .getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(log_.Contains("Composition contains unsupported primitive NOOP"));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ScriptedChipTest, VendorEffectReadsOnlyTheLowSixteenBits) {
  hal::VendorEffect effect;
  // 65536 is 0x10000, whose low 16 bits are 0, the one accepted type. Likewise 65540 is 0x10004
  // and is read as id 4, MTHUD, the only expressive primitive this chip lists.
  effect.vendorData.putInt("VendorEffectType", 65536);
  effect.vendorData.putInt("id", 65540);
  effect.scale = 0.25f;
  effect.vendorScale = 1.0f;
  ASSERT_TRUE(vibrator_->performVendorEffect(effect, callback_).isOk());
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"prepare ExpressivePrimitive(MTHUD, 0.25)", "trigger"}));
}

TEST_F(ScriptedChipTest, OnPlaysAtBothEndsOfItsRangeWithTheStoredAmplitude) {
  // While idle the amplitude is only stored. The list below has one update per on and none for
  // this call.
  ASSERT_TRUE(vibrator_->setAmplitude(0.5f).isOk());
  ASSERT_TRUE(vibrator_->on(1, callback_).isOk());
  EXPECT_EQ(core_->state(), VibratorState::Playing(true));
  // Runs the parked handler on this thread, so the state and the callback count are settled when
  // it returns.
  script_->EndEffect();
  EXPECT_EQ(core_->state(), VibratorState::Idle());
  EXPECT_EQ(callback_->completions, 1);
  // 65535 is the largest accepted duration, and a null callback is allowed. The stored 0.5 is sent
  // again, so finishing an effect does not reset it.
  ASSERT_TRUE(vibrator_->on(65535, nullptr).isOk());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"live_amplitude_update 0.5", "prepare On(1)",
                                               "trigger", "live_amplitude_update 0.5",
                                               "prepare On(65535)", "trigger"}));
}

TEST_F(ScriptedChipTest, PerformDuringOnCancelsItAndReturnsTheChipsDuration) {
  auto first = ndk::SharedRefBase::make<Callback>();
  ASSERT_TRUE(vibrator_->on(500, first).isOk());
  // Changed after the first effect was prepared, so 77 can only come from the prepare that perform
  // makes.
  script_->duration_ms = 77;
  int32_t duration = 0;
  ASSERT_TRUE(
      vibrator_->perform(Effect::TICK, EffectStrength::STRONG, callback_, &duration).isOk());
  EXPECT_EQ(duration, 77);
  // The first client is told because the chip's cancel runs its handler before the new effect is
  // prepared; the second effect is still playing.
  EXPECT_EQ(first->completions, 1);
  EXPECT_EQ(callback_->completions, 0);
  EXPECT_TRUE(
      log_.Contains("Unexpected Playback request while ongoing playback. Cancelling to recover."));
  EXPECT_EQ(core_->state(), VibratorState::Playing(false));
  // A prebaked effect is prepared without an amplitude update, and its state is Playing(false)
  // where on gives Playing(true).
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"live_amplitude_update 1.0", "prepare On(500)", "trigger",
                                      "cancel", "prepare Prebaked(TICK, STRONG)", "trigger"}));
}

TEST_F(ScriptedChipTest, AmplitudeChangesFollowTheState) {
  int32_t duration = 0;
  ASSERT_TRUE(vibrator_->perform(Effect::CLICK, EffectStrength::LIGHT, nullptr, &duration).isOk());
  // During a prebaked effect the amplitude cannot be changed, and the request is refused instead
  // of being stored for later.
  EXPECT_EQ(vibrator_->setAmplitude(0.5f).getExceptionCode(), EX_ILLEGAL_STATE);
  script_->EndEffect();

  ASSERT_TRUE(vibrator_->setAmplitude(0.75f).isOk());
  ASSERT_TRUE(vibrator_->on(100, nullptr).isOk());
  ASSERT_TRUE(vibrator_->setAmplitude(0.25f).isOk());  // reaches the chip, not the store
  script_->EndEffect();
  ASSERT_TRUE(vibrator_->on(100, nullptr).isOk());
  ASSERT_TRUE(vibrator_->off().isOk());  // cancels, and the store goes back to 1.0
  EXPECT_EQ(core_->state(), VibratorState::Idle());
  ASSERT_TRUE(vibrator_->on(100, nullptr).isOk());
  std::vector<std::string> calls = Calls();
  std::vector<std::string> amplitudes;
  // Prepare, trigger and cancel are left out so that only the order of amplitudes is compared.
  for (const std::string& call : calls) {
    if (call.starts_with("live_amplitude_update")) amplitudes.push_back(call);
  }
  // In turn: the stored 0.75 at the first on, the live change to 0.25, 0.75 again because the live
  // change was not stored, and 1.0 after off reset the store.
  EXPECT_EQ(amplitudes,
            (std::vector<std::string>{"live_amplitude_update 0.75", "live_amplitude_update 0.25",
                                      "live_amplitude_update 0.75", "live_amplitude_update 1.0"}));

  ASSERT_TRUE(vibrator_->setExternalControl(true).isOk());  // cancels the On first
  // Refused with another code than during a prebaked effect: external control gives
  // EX_UNSUPPORTED_OPERATION, not EX_ILLEGAL_STATE.
  EXPECT_EQ(vibrator_->setAmplitude(0.5f).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  ASSERT_TRUE(vibrator_->setExternalControl(true).isOk());  // already on: no chip call
  ASSERT_TRUE(vibrator_->setExternalControl(false).isOk());
  // Three entries for three requests plus one cancel: the repeated enable left no trace, and
  // cancel stands before the switch because the last on was still playing.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"cancel", "set_external_control true",
                                               "set_external_control false"}));
}

TEST_F(ScriptedChipTest, CompletionAfterOffOrFromAnotherThreadLeavesIdle) {
  ASSERT_TRUE(vibrator_
                  ->compose({{.delayMs = 0, .primitive = CompositePrimitive::THUD, .scale = 1.0f}},
                            callback_)
                  .isOk());
  // The chip's thread ends the effect while a Binder thread asks for the state.
  std::thread watcher([&] { script_->EndEffect(); });
  // Joining first guarantees that the handler has finished, so the checks below cannot race with
  // it.
  watcher.join();
  EXPECT_EQ(core_->state(), VibratorState::Idle());
  EXPECT_EQ(callback_->completions, 1);

  // A handler kept past off() (a chip that ran it late) still leaves Idle.
  script_->fail_trigger = true;
  EXPECT_EQ(vibrator_->on(10, nullptr).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_TRUE(log_.Contains("Vibrator on failed: trigger refused"));
  // A failed trigger does not return the state to idle by itself; prepare had already handed the
  // handler over, and the state stays playing until off or that handler changes it.
  EXPECT_EQ(core_->state(), VibratorState::Playing(true));
  CompletionHandler late;
  {
    std::lock_guard<std::mutex> hold(script_->lock);
    late = std::move(script_->pending.front());
    // Removes the moved-from entry as well, so the cancel made by off finds nothing to run and the
    // handler in late is the only one left.
    script_->pending.clear();
  }
  ASSERT_TRUE(vibrator_->off().isOk());
  late.Run();
  // The first run released the handler's references, so a second one must do nothing; running the
  // body again would use a null state.
  late.Run();  // one-shot
  EXPECT_EQ(core_->state(), VibratorState::Idle());
}

// Checks both ends of the accepted ids, 0 and 4, and the first one past them. The error text
// matters because the server copies it into its log line for a bad vendor id.
TEST(ExpressivePrimitiveTest, IdsMapToTheTable) {
  EXPECT_EQ(ExpressivePrimitiveFrom(4).value(), ExpressivePrimitiveEffect::MTHUD);
  EXPECT_EQ(ExpressivePrimitiveFrom(0).value(), ExpressivePrimitiveEffect::MSPIN);
  EXPECT_EQ(ExpressivePrimitiveFrom(5).error().message(),
            "Unsupported predefined vendor effect ID: 5");
}

}  // namespace
}  // namespace zandrel_vibrator
