// The control table and what each control maps to, and the view's enumerated fields as JSON.
#include "ui/control.h"

#include <gtest/gtest.h>

#include "ui/view_json.h"

namespace talmora::ui {
namespace {

// Each row states in full what one button stands for, empty columns included, so a button that
// gains a second meaning by accident fails as surely as one that loses its own. Cancel, settings,
// retry and the like map to nothing here: the window or the view rules handle them.
TEST(ControlTable, EachButtonMapsExplicitly) {
  using release::Environment;
  using update::Action;
  // The columns are optionals because zero is a real value in two of them: the first article has
  // index 0 and "limit off" is a limit of 0, and neither may be confused with a button that has no
  // article or limit at all.
  struct Case {
    Button button;
    std::optional<Action> action;
    std::optional<Environment> environment;
    std::optional<size_t> article;
    // In bytes per second: 5 << 20 is 5242880, the button labelled "5 MiB/s".
    std::optional<int64_t> limit;
  } cases[] = {
      {Button::kInstall, Action::kInstall, {}, {}, {}},
      {Button::kPlay, Action::kPlay, {}, {}, {}},
      {Button::kRepair, Action::kRepair, {}, {}, {}},
      {Button::kCheck, Action::kCheck, {}, {}, {}},
      {Button::kCancel, {}, {}, {}, {}},
      {Button::kAllNews, {}, {}, {}, {}},
      {Button::kArticle1, {}, {}, 0, {}},
      {Button::kArticle2, {}, {}, 1, {}},
      {Button::kRestart, {}, {}, {}, {}},
      {Button::kSettings, {}, {}, {}, {}},
      {Button::kProduction, {}, Environment::kProd, {}, {}},
      {Button::kQa, {}, Environment::kQa, {}, {}},
      {Button::kDevelopment, {}, Environment::kDev, {}, {}},
      {Button::kDetails, {}, {}, {}, {}},
      {Button::kRetry, {}, {}, {}, {}},
      {Button::kOpenLog, {}, {}, {}, {}},
      {Button::kPause, {}, {}, {}, {}},
      {Button::kResume, {}, {}, {}, {}},
      {Button::kLimitOff, {}, {}, {}, 0},
      {Button::kLimit1, {}, {}, {}, 1 << 20},
      {Button::kLimit5, {}, {}, {}, 5 << 20},
      {Button::kLimit10, {}, {}, {}, 10 << 20},
      {Button::kLimit25, {}, {}, {}, 25 << 20},
  };
  // A new button without a row stops the test here, before the loop could pass over an incomplete
  // table.
  ASSERT_EQ(std::size(cases), kButtonCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(ButtonNumber(c.button));
    EXPECT_EQ(ButtonAction(c.button), c.action);
    EXPECT_EQ(ButtonEnvironment(c.button), c.environment);
    EXPECT_EQ(ArticleIndex(c.button), c.article);
    EXPECT_EQ(ButtonDownloadLimit(c.button), c.limit);
    // The number must lead back to the same button, which also means that no two buttons share
    // one.
    EXPECT_EQ(ButtonFromNumber(ButtonNumber(c.button)), c.button);
    // Catches a control table whose rows are out of step with the enumeration: looking up a button
    // must find the row that carries its own id.
    EXPECT_EQ(ControlOf(c.button).id, c.button);
  }
  // With 23 buttons numbered from 0, 22 is the last valid number and 23 the first beyond it. Minus
  // one is also what "no button" is written as below, so it has to read back as none.
  for (int64_t outside : {-1, -2, 23, 1000}) EXPECT_EQ(ButtonFromNumber(outside), std::nullopt);
  EXPECT_EQ(ButtonNumber(std::nullopt), -1);
}

// Keyboard order is kept apart from the numbering: resume has a high number but comes third here,
// next to the other actions that can fill the main slot. A new button needs a place in this list
// as well as a row in the table above.
TEST(ControlTable, FocusOrder) {
  // The status card from the primary action down, the header, then the settings panel row by
  // row, then the news.
  const std::array<Button, kButtonCount> expected{
      Button::kInstall,     Button::kPlay,     Button::kResume,     Button::kRepair,
      Button::kPause,       Button::kCancel,   Button::kRetry,      Button::kDetails,
      Button::kRestart,     Button::kSettings, Button::kProduction, Button::kQa,
      Button::kDevelopment, Button::kCheck,    Button::kOpenLog,    Button::kLimitOff,
      Button::kLimit1,      Button::kLimit5,   Button::kLimit10,    Button::kLimit25,
      Button::kAllNews,     Button::kArticle1, Button::kArticle2};
  EXPECT_EQ(kFocusOrder, expected);
}

// Decoding is checked first on known names, then on empty ones, then on values that must be
// refused with a message naming the field.
TEST(ViewJson, EnumeratedFieldsByName) {
  auto view = DecodeView(R"({"Action":"check","Phase":"running","Environment":"qa"})");
  // The assertion must end the test on failure, because the lines below dereference the view.
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->Action, update::Action::kCheck);
  EXPECT_EQ(view->Phase, update::Phase::kRunning);
  EXPECT_EQ(view->Environment, release::Environment::kQa);
  EXPECT_EQ(DecodeView(EncodeView(*view)).value(), *view) << "round trip";

  // An empty name means "not set" and is no error, unlike an unknown name.
  auto none = DecodeView(R"({"Action":"","Phase":"","Environment":""})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Action, std::nullopt);
  EXPECT_EQ(none->Phase, std::nullopt);
  EXPECT_EQ(none->Environment, std::nullopt);
  // A field that is not set is still written, as an empty string, so the key is there for a
  // reader.
  EXPECT_NE(EncodeView(View{}).find(R"("Action":"")"), std::string::npos);

  // Names are matched by exact case: "running" is accepted above and "Running" refused here. A
  // value of the wrong JSON type gets a message of its own.
  struct Case {
    const char* text;
    const char* message;
  } refused[] = {
      {R"({"Action":"dance"})", "view: Action has an unknown value"},
      {R"({"Phase":"Running"})", "view: Phase has an unknown value"},
      {R"({"Environment":"QA"})", "view: Environment has an unknown value"},
      {R"({"Action":3})", "view: Action has the wrong type"},
  };
  for (const auto& c : refused) {
    auto decoded = DecodeView(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().message(), c.message);
  }
}

}  // namespace
}  // namespace talmora::ui
