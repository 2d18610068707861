/*
 * Drives the shared framework through hand-made app contexts, and through the view callbacks on
 * small parsed faces, then checks the aggregate periods, the lookups by session id and the
 * captured log lines. A context takes the session id that the framework holds at the moment of its
 * construction, so the id is set first. The framework is one shared instance, so each test has to
 * destroy its contexts, or the next would not find the default periods.
 */
#include "tivro/app/app_framework.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pruliapi/api_test_util.h"
#include "tivro/app/wrist_orientation.h"

namespace zandrel_display_offload::tivro::app {
namespace {

// The framework's log lines (the Android log, empty tag).
class Logs {
 public:
  bool Has(const std::string& text) const { return Count(text) > 0; }
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& line : capture_.Texts("")) n += line.find(text) != std::string::npos;
    return n;
  }
  void Clear() { capture_.Clear(); }

 private:
  vek::android_log::ScopedCapture capture_;
};

class AppFrameworkTest : public ::testing::Test {
 protected:
  // The framework outlives the fixture, so an id set by an earlier test is cleared here.
  void SetUp() override { framework().SetRenderSessionId(std::nullopt); }
  AppFramework& framework() { return AppFramework::GetInstance(); }
  RenderTriggersManager& manager() { return framework().GetRenderTriggersManager(); }
  // Builds a context that is not active yet, so its periods count for nothing until the test calls
  // SetActive(true).
  std::unique_ptr<AppContext> App(std::optional<int32_t> session, std::optional<int32_t> data,
                                  std::optional<int32_t> time) {
    framework().SetRenderSessionId(session);
    auto app = std::make_unique<AppContext>();
    app->render_triggers().min_data_period_ms = data;
    app->render_triggers().min_time_period_ms = time;
    return app;
  }
  Logs logs;
};

TEST_F(AppFrameworkTest, AggregateIsTheSmallestPeriodOfTheActiveApps) {
  EXPECT_EQ(manager().min_data_period_ms(), 1);
  EXPECT_EQ(manager().min_time_period_ms(), 0);
  auto first = App(1, 1000, 60000);
  auto second = App(2, 500, std::nullopt);
  auto inactive = App(3, 10, 10);
  // Inactive apps take no part, and nothing is logged while nothing changed.
  first->render_triggers().Apply();
  EXPECT_FALSE(logs.Has("Minimum AOD period"));
  first->SetActive(true);
  second->SetActive(true);
  // Smallest of 1000 and 500; the time period comes from the first app alone, since the second has
  // none, and the inactive app's 10 is left out.
  EXPECT_EQ(manager().min_data_period_ms(), 500);
  EXPECT_EQ(manager().min_time_period_ms(), 60000);
  EXPECT_TRUE(logs.Has("Minimum AOD period (in ms) for (data metrics, time metrics)=(500, 60000)"));
  EXPECT_TRUE(
      logs.Has("  AppContext (session: 3, active: 0): min_data_period: 10, min_time_period: 10"));
  // A negative period counts as unset.
  second->render_triggers().min_data_period_ms = -5;
  second->render_triggers().Apply();
  EXPECT_EQ(manager().min_data_period_ms(), 1000);
  // Deactivating and destroying return the defaults.
  first->SetActive(false);
  // The second app is still active here but holds -5 and no time period, so neither value counts
  // and the defaults 1 and 0 come back.
  EXPECT_EQ(manager().min_data_period_ms(), 1);
  EXPECT_EQ(manager().min_time_period_ms(), 0);
  second.reset();
  EXPECT_EQ(manager().min_data_period_ms(), 1);
}

TEST_F(AppFrameworkTest, RegisteringTwiceUpdatesOnce) {
  auto app = App(7, 250, std::nullopt);
  app->SetActive(true);
  // Drops the line logged by the first activation, so the checks below see what the repeated calls
  // add.
  logs.Clear();
  app->SetActive(true);
  EXPECT_TRUE(app->render_triggers().registered());
  EXPECT_FALSE(logs.Has("Minimum AOD period"));
  app->SetActive(false);
  app->SetActive(false);
  // The repeated activation and the second deactivation add nothing, so the one line stems from
  // the first deactivation.
  EXPECT_EQ(logs.Count("Minimum AOD period"), 1u);
}

TEST_F(AppFrameworkTest, DuplicateSessionIdWarnsAndLookupsReturnTheFirst) {
  auto unset = App(std::nullopt, std::nullopt, std::nullopt);
  auto first = App(4, std::nullopt, std::nullopt);
  EXPECT_FALSE(logs.Has("duplicate"));
  // The warning comes at construction; neither context has been activated.
  auto second = App(4, std::nullopt, std::nullopt);
  EXPECT_TRUE(logs.Has("AppContext registered with duplicate render session ID: 4"));
  EXPECT_EQ(framework().FindAppByRenderSessionId(4), first.get());
  // A context without an id never matches, not even -1.
  EXPECT_EQ(framework().FindAppByRenderSessionId(-1), nullptr);
  first.reset();
  EXPECT_EQ(framework().FindAppByRenderSessionId(4), second.get());
  EXPECT_TRUE(logs.Has("AppContext destroyed (session_id: 4)"));
}

// The view callback on a parsed face.
class DefaultViewCallbackTest : public pruliapi_testing::ApiTest {
 protected:
  // A static function because the reader is a plain function pointer; orientation_ is static for
  // the same reason.
  static WristOrientationResult Read(int32_t* out) {
    *out = orientation_;
    return WristOrientationResult::kOk;
  }
  static inline int32_t orientation_ = 0;
  Logs logs;
};

TEST_F(DefaultViewCallbackTest, WristOrientationOneAndThreeTurnTheDisplay) {
  Face("<svg><g id=\"watchface\"/></svg>");
  SetWristOrientationReader(&Read);
  for (int32_t value : {0, 1, 2, 3, 0}) {
    orientation_ = value;
    defaultViewCallback(view, Id("watchface"), nullptr, 0, 10, 0, 0, 0);
    EXPECT_EQ(pruliGetDisplayOrientation(view), (value == 1 || value == 3) ? 1 : 0) << value;
  }
  // Also keeps the reader from staying installed for later tests.
  SetWristOrientationReader(nullptr);
  defaultViewCallback(view, Id("watchface"), nullptr, 0, 33, 0, 0, 0);
  EXPECT_TRUE(logs.Has("Error retrieving reg path for orientation"));
}

TEST_F(DefaultViewCallbackTest, RenderTriggerElementSetsTheAppsPeriods) {
  Face(
      "<svg><g id=\"render-trigger\"><g id=\"min-time-period\" value=\"60000\"/></g>"
      "<g id=\"top\"/></svg>");
  AppFramework::GetInstance().SetRenderSessionId(9);
  ASSERT_EQ(onAppStart(view, 0, nullptr), 0);
  glueviewcontext record{view->ctx};
  auto* app = static_cast<AppContext*>(pruliGetApplicationContext(&record));
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->session_id(), 9);
  app->SetActive(true);
  defaultViewCallback(view, Id("render-trigger"), nullptr, 0, 33, 0, 0, 0);
  EXPECT_EQ(app->render_triggers().min_time_period_ms, 60000);
  // No data period in the markup: it stays unset, and the update still ran.
  EXPECT_FALSE(app->render_triggers().min_data_period_ms.has_value());
  auto& manager = AppFramework::GetInstance().GetRenderTriggersManager();
  EXPECT_EQ(manager.min_time_period_ms(), 60000);
  EXPECT_EQ(manager.min_data_period_ms(), 1);
  // Destroying the context takes it out of both the aggregate and the id lookup.
  onAppExit(view);
  EXPECT_EQ(manager.min_time_period_ms(), 0);
  EXPECT_EQ(AppFramework::GetInstance().FindAppByRenderSessionId(9), nullptr);
}

TEST_F(DefaultViewCallbackTest, ErrorEventIsLoggedAndPowerEventsNeedTheTopmostElement) {
  Face("<svg><g id=\"a\"/></svg>");
  EXPECT_EQ(defaultViewCallback(view, Id("a"), nullptr, 0, 1, 12, 3, 4), 0);
  EXPECT_TRUE(logs.Has("-> errno: 12, operation: 3, cause: 4"));
  // Element a is not the topmost one, so the event is accepted with 0 but nothing is sent or
  // logged.
  EXPECT_EQ(defaultViewCallback(view, Id("a"), nullptr, 0, 68, 0, 0, 0), 0);
  EXPECT_FALSE(logs.Has("pruliHiPowerEvent received"));
}

}  // namespace
}  // namespace zandrel_display_offload::tivro::app
