// The driver on the chip simulator, served in this process on its socket
// node: the chip records gains, uploads, plays and erases, and writes
// vibe_state itself; the test writes vibe_state and error_log as the kernel
// would, and can make the chip ignore plays or refuse an erase.
#include "cs40l26_vibrator/cs40l26.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cs40l26_sim/chip.h"
#include "cs40l26_sim/ff_socket_wire.h"
#include "cs40l26_test_chip.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "vibhal/tracing.h"

namespace cs40l26_vibrator {
namespace {

namespace hal = ::aidl::android::hardware::vibrator;
using cs40l26_test::ChipServer;
using namespace std::chrono_literals;
using zandrel_vibrator::CompletionHandler;

// The driver's messages.
class Events : public vibhal::tracing::Layer {
 public:
  // Messages can arrive on the driver's own threads while the test reads, so the lines are guarded
  // by lock_. The level name goes in front of the text, which is why expected lines read "DEBUG
  // ..." or "ERROR ...".
  void OnEvent(const vibhal::tracing::EventRecord& event) override {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(std::string(vibhal::tracing::LevelName(event.level)) + " " + event.message);
  }
  bool Has(const std::string& line) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  // Matches the start of a line, so a message can be counted although its tail, such as an error
  // text, varies.
  size_t Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::count_if(lines_.begin(), lines_.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Polls 500 times at 10 ms, about five seconds, before giving up. The lock is held only inside
  // Has, so OnEvent can add lines between two looks.
  bool WaitFor(const std::string& line) const {
    for (int i = 0; i < 500; ++i) {
      if (Has(line)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// The stream is a temporary: it is flushed and closed at the end of the statement, so the whole
// text is in the file when this returns. An earlier value is truncated, not appended to.
void WriteAttribute(const std::string& name, const std::string& text) {
  std::ofstream(vek::pathroot::Resolve(std::string(cs40l26_sim::kChipDir) + "/default/" + name),
                std::ios::binary | std::ios::trunc)
      << text;
}

class CS40L26Test : public ::testing::Test {
 protected:
  // The order matters: the vendor files come first, then the message layer, so that start-up
  // messages are caught, then the chip, so that its socket is listening before the driver is
  // created.
  void SetUp() override {
    // The vendor files of the simulated watch, as sim/ap-root.sh lays them out.
    const std::string lay_out =
        "r='" + root_.path() +
        "'; mkdir -p \"$r/dev/__properties__\" \"$r/vendor/firmware\"; "
        "eval \"$(sed -n '/--- the haptics chip.s files ---/,/--- end of the haptics chip.s "
        "files ---/p' \"$0\")\"";
    // The script's path follows the -c text and so becomes $0, from which sed takes the marked
    // part for eval to run with r set to the temporary root. The -e makes a failing command end
    // the shell with a non-zero status, which stops the test here.
    ASSERT_EQ(std::system(("bash -ec \"" + Escape(lay_out) + "\" " VEK_AP_ROOT_SCRIPT).c_str()), 0);
    previous_ = vibhal::tracing::SetLayers({events_});
    ASSERT_TRUE(chip_.Start());
    auto driver = CS40L26::create(kEventDeviceName);
    ASSERT_TRUE(driver.ok()) << driver.error().ToString();
    properties_ = std::move(driver.value().second);
    driver_ = std::make_unique<CS40L26>(std::move(driver.value().first));
  }
  // The driver goes first, while the chip still answers and the test's layer still takes its
  // messages. The layers that were there before are put back afterwards.
  void TearDown() override {
    driver_.reset();
    vibhal::tracing::SetLayers(previous_);
  }
  // Quotes text for the inside of double quotes in the shell that std::system starts. That shell
  // turns \$r back into $r, so it is the inner bash that expands it.
  static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
      out += c;
    }
    return out;
  }
  // A handler that counts its runs.
  CompletionHandler Counted() {
    // The handler holds its own share of the counter, so the counter stays valid for as long as
    // the driver keeps the handler.
    return CompletionHandler([runs = runs_] { runs->fetch_add(1); });
  }
  // Looks through the whole history, so an equal record from an earlier step satisfies it at once.
  // Like the wait for messages, it gives up after about five seconds.
  bool WaitForRecord(const std::string& record) {
    for (int i = 0; i < 500; ++i) {
      auto r = chip_.Records();
      if (std::find(r.begin(), r.end(), record) != r.end()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Members are destroyed in reverse order, so the root declared first outlives the chip and the
  // driver that use paths under it.
  vek::pathroot::TempRoot root_{"cs40l26_driver"};
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  vibhal::tracing::Layers previous_;
  ChipServer chip_;
  zandrel_vibrator::ChipProperties properties_;
  std::unique_ptr<CS40L26> driver_;
  std::shared_ptr<std::atomic<int>> runs_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(CS40L26Test, StartUpWritesTheChipAndReportsItsProperties) {
  EXPECT_EQ(
      properties_.supported_effects,
      (std::vector<hal::Effect>{hal::Effect::TEXTURE_TICK, hal::Effect::TICK, hal::Effect::CLICK,
                                hal::Effect::HEAVY_CLICK, hal::Effect::DOUBLE_CLICK}));
  EXPECT_FLOAT_EQ(properties_.resonant_frequency_hz, 170.0f);
  ASSERT_TRUE(properties_.q_factor.has_value());
  EXPECT_EQ(properties_.composition_delay_max_ms, 10000);
  EXPECT_EQ(properties_.pwle_v2_primitive_duration_min_ms, 20);
  // The driver writes this attribute during create; reading with >> ignores a trailing newline.
  std::ifstream delay(vek::pathroot::Resolve(std::string(cs40l26_sim::kChipDir) +
                                             "/default/delay_before_stop_playback_us"));
  std::string text;
  delay >> text;
  EXPECT_EQ(text, "8500");
}

TEST_F(CS40L26Test, RequestsGiveTheirWordsAndGains) {
  using zandrel_vibrator::OnEffect;
  using zandrel_vibrator::PrebakedEffect;
  struct Case {
    zandrel_vibrator::ZandrelVibratorEffect effect;
    std::vector<int16_t> words;
    int32_t duration;
    std::string gain;  // the chip's record, or empty when none is written
  };
  // 49 and 50 ms lie on the two sides of the switch between index 3 and index 0. On requests leave
  // the gain alone, while prebaked ones share index 2 and a length of 24 ms and differ in gain
  // only.
  const Case cases[] = {
      {OnEffect{49}, {0, 3}, 49, ""},
      {OnEffect{50}, {0, 0}, 50, ""},
      {PrebakedEffect{hal::Effect::CLICK, hal::EffectStrength::MEDIUM}, {0, 2}, 24, "gain 49"},
      {PrebakedEffect{hal::Effect::HEAVY_CLICK, hal::EffectStrength::STRONG},
       {0, 2},
       24,
       "gain 95"},
      {PrebakedEffect{hal::Effect::TICK, hal::EffectStrength::LIGHT}, {0, 2}, 24, "gain 28"},
  };
  for (const Case& c : cases) {
    // Remembers where the history stood, so that only records added by this prepare are judged.
    const size_t before = chip_.Records().size();
    auto duration = driver_->prepare(c.effect, Counted());
    ASSERT_TRUE(duration.ok()) << duration.error().ToString();
    EXPECT_EQ(duration.value(), c.duration);
    EXPECT_EQ(chip_.Uploads().back(), c.words) << zandrel_vibrator::ToString(c.effect);
    auto records = chip_.Records();
    std::vector<std::string> added(records.begin() + before, records.end());
    // The gain has to be the first new record, ahead of the upload; for an On request the upload
    // itself comes first.
    if (!c.gain.empty()) {
      EXPECT_EQ(added.front(), c.gain) << zandrel_vibrator::ToString(c.effect);
    } else {
      EXPECT_EQ(added.front().rfind("upload", 0), 0u) << added.front();
    }
    // Cancelling releases the prepared effect before the next round and runs its handler, which is
    // how five cases give five runs.
    ASSERT_TRUE(driver_->cancel().ok());
  }
  EXPECT_EQ(runs_->load(), 5);

  const size_t uploads = chip_.Uploads().size();
  // 65536 is one more than a 16-bit length can hold. The request is refused before anything
  // reaches the chip, as the unchanged upload count shows below.
  auto too_long = driver_->prepare(OnEffect{65536}, Counted());
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message(), "Cannot cast timeout_ms: 65536 to u16");
  auto thud =
      driver_->prepare(PrebakedEffect{hal::Effect::THUD, hal::EffectStrength::STRONG}, Counted());
  ASSERT_FALSE(thud.ok());
  EXPECT_EQ(thud.error().message(), "Unexpected Prebaked effect request: THUD");
  EXPECT_EQ(chip_.Uploads().size(), uploads);
  EXPECT_EQ(runs_->load(), 5);  // the refused requests' handlers were dropped unrun
  // Neither refused request left an effect behind, so there is nothing to trigger.
  vibhal::Status unprepared = driver_->trigger();
  ASSERT_FALSE(unprepared.ok());
  EXPECT_EQ(unprepared.error().message(), "Trigger called, but no effect is prepared.");
}

TEST_F(CS40L26Test, APlayedEffectCompletesOnceThroughVibeState) {
  auto duration = driver_->prepare(
      zandrel_vibrator::PrebakedEffect{hal::Effect::CLICK, hal::EffectStrength::MEDIUM}, Counted());
  ASSERT_TRUE(duration.ok());
  ASSERT_TRUE(driver_->trigger().ok());
  // The chip plays, writes vibe_state 1 then 0; the driver erases the effect.
  ASSERT_TRUE(WaitForRecord("erase 0"));
  // The chip's record becomes visible before the driver has its answer, so the driver may still be
  // finishing. Its message is awaited before the handler's runs are counted.
  ASSERT_TRUE(events_->WaitFor("DEBUG Effect 0 is now completed."));
  EXPECT_EQ(runs_->load(), 1);
  EXPECT_TRUE(events_->Has("DEBUG Effect 0 is now playing."));
  const std::vector<std::string> expected = {"gain 49", "upload 0: 2 words, 0 ms", "play 0",
                                             "end 0", "erase 0"};
  // The last five records are compared as a sequence: gain before upload, and the erase only after
  // the chip has ended the effect. The upload shows 0 ms because a click carries no length of its
  // own.
  auto records = chip_.Records();
  EXPECT_EQ(std::vector<std::string>(records.end() - 5, records.end()), expected);
  // A cancel afterwards finds nothing to clean.
  ASSERT_TRUE(driver_->cancel().ok());
  EXPECT_EQ(runs_->load(), 1);
}

TEST_F(CS40L26Test, CancelOfAnEffectThatNeverStartsWaitsFiftyMilliseconds) {
  // The server answers the play with success but keeps it from the chip, so trigger succeeds and
  // yet no vibe_state change follows.
  chip_.ignore_plays = true;
  ASSERT_TRUE(driver_
                  ->prepare(zandrel_vibrator::PrebakedEffect{hal::Effect::CLICK,
                                                             hal::EffectStrength::LIGHT},
                            Counted())
                  .ok());
  ASSERT_TRUE(driver_->trigger().ok());
  // The chip never reports the start: the effect stays Triggered.
  vibhal::Status again = driver_->trigger();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "Trigger called on effect not in Prepared state: Triggered");
  // From here time moves only when the test advances it, so the 50 ms limit can be approached from
  // both sides without depending on machine load.
  pw::chrono::stl::ScopedVirtualClock virtual_time;
  // The cancel blocks on the virtual clock, which this thread has to advance, so it runs on
  // another thread.
  auto cancelled = std::async(std::launch::async, [&] { return driver_->cancel().ok(); });
  // The clock may move only once the cancel is waiting; an earlier advance would pass before its
  // 50 ms began.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  hostsim::VirtualClock::Get().AdvanceBy(hostsim::MicrosToTicks(49'000));
  // This wait is in real time and gives a cancel that ends too early the chance to show itself. At
  // 49 ms it must still be blocked and the handler not yet run.
  EXPECT_EQ(cancelled.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(runs_->load(), 0);
  // Past 50 ms (the clock counts 1/32768 s).
  hostsim::VirtualClock::Get().AdvanceBy(hostsim::MicrosToTicks(51'000) -
                                         hostsim::MicrosToTicks(49'000));
  ASSERT_TRUE(cancelled.get());
  EXPECT_TRUE(events_->Has(
      "WARN Timed out waiting for effect to start before cancelling. Forcing cleanup."));
  EXPECT_EQ(runs_->load(), 1);
  EXPECT_TRUE(WaitForRecord("erase 0"));
}

TEST_F(CS40L26Test, AFailedEraseIsRetriedAtTheNextCleanUp) {
  // One erase gets an I/O error from the server, which then counts down to 0 and lets later ones
  // through.
  chip_.refuse_erases = 1;
  const zandrel_vibrator::PrebakedEffect click{hal::Effect::CLICK, hal::EffectStrength::STRONG};
  ASSERT_TRUE(driver_->prepare(click, Counted()).ok());
  ASSERT_TRUE(driver_->cancel().ok());  // the erase fails, the cancel does not
  EXPECT_EQ(events_->Count("ERROR Failed to erase effect 0, queueing for retry. Error: "), 1u);
  EXPECT_EQ(runs_->load(), 1);
  // The next prepare's clean-up erases it before the new upload takes id 0.
  ASSERT_TRUE(driver_->prepare(click, Counted()).ok());
  // The refused erase logs no success, so the first success is the retry inside prepare and the
  // second comes from the final cancel.
  EXPECT_EQ(events_->Count("DEBUG Successfully erased effect id 0"), 1u);
  ASSERT_TRUE(driver_->cancel().ok());
  EXPECT_EQ(events_->Count("DEBUG Successfully erased effect id 0"), 2u);
  EXPECT_EQ(runs_->load(), 2);
  ASSERT_TRUE(WaitForRecord("gain 68"));
  // The refused erase never reached the chip and left no record. The first "erase 0" is therefore
  // the retry, and it stands before the second gain and upload.
  const std::vector<std::string> expected = {"gain 68", "upload 0: 2 words, 0 ms", "erase 0",
                                             "gain 68", "upload 0: 2 words, 0 ms", "erase 0"};
  EXPECT_EQ(chip_.Records(), expected);
}

TEST_F(CS40L26Test, AmplitudeAndExternalControlSetTheGain) {
  ASSERT_TRUE(driver_->live_amplitude_update(0.5f).ok());
  ASSERT_TRUE(driver_->prepare(zandrel_vibrator::OnEffect{200}, Counted()).ok());
  // Enabling external control cleans up the prepared effect, with its handler.
  ASSERT_TRUE(driver_->set_external_control(true).ok());
  EXPECT_EQ(runs_->load(), 1);
  EXPECT_TRUE(events_->Has(
      "WARN Unexpected external control enable before active effect is completed or cancelled"));
  ASSERT_TRUE(driver_->set_external_control(false).ok());
  // Amplitude 0.5 gives gain 50, and enabling external control raises it to 100 before the
  // prepared effect is erased. Disabling it again adds no record.
  const std::vector<std::string> expected = {"gain 50", "upload 0: 2 words, 200 ms", "gain 100",
                                             "erase 0"};
  EXPECT_EQ(chip_.Records(), expected);
}

TEST_F(CS40L26Test, KernelTextsAreCheckedWithinTheirBounds) {
  struct Case {
    const char* text;
    std::optional<VibeState> state;
  };
  // White space around the digit is accepted, but the rest must be exactly one known value: "10"
  // and "1 1" fail although they begin with a valid digit.
  const Case cases[] = {{"1\n", VibeState::Playing}, {" 2 ", VibeState::Asp},
                        {"0", VibeState::Idle},      {"3", std::nullopt},
                        {"", std::nullopt},          {"10", std::nullopt},
                        {"1 1", std::nullopt}};
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ParseVibeState(text), c.state) << '"' << c.text << '"';
  }
  // Through the attribute, as the kernel writes it.
  WriteAttribute("vibe_state", "3");
  EXPECT_TRUE(events_->WaitFor("ERROR Unexpected vibe_state value from sysfs: 3"));
  WriteAttribute("vibe_state", "1\n");
  EXPECT_TRUE(
      events_->WaitFor("DEBUG Received positive vibe_state while no active effect is set!"));
  WriteAttribute("vibe_state", "1");
  EXPECT_TRUE(events_->WaitFor("WARN Spurious vibe_state notification (state unchanged): Playing"));
  WriteAttribute("vibe_state", "2");
  EXPECT_TRUE(events_->WaitFor("WARN Unexpected vibe_state transition Playing -> Asp"));

  // Both lines come from one write, and b is the later one, so once it is seen a needs no wait.
  // The count of two shows that neither the \r nor the final newline yields a message of its own.
  WriteAttribute("error_log", "a\r\nb\n");
  EXPECT_TRUE(events_->WaitFor("ERROR DEP: b"));
  EXPECT_TRUE(events_->Has("ERROR DEP: a"));
  EXPECT_EQ(events_->Count("ERROR DEP: "), 2u);
}

}  // namespace
}  // namespace cs40l26_vibrator
