// The notification budget: a few at once, then one more every refill period, counted on a
// clock the test moves.
#include "framework/notification_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fw::NotificationBudget;
using fw::NotificationBudgets;
using fw::NotificationLimits;
using namespace std::chrono_literals;

// One call at `at_ms` after the start, and whether it may show a notification.
struct Step {
  int at_ms;
  // What take() must return for this call, given every earlier call of the same case.
  bool shown;
};

// The steps run in order against one budget, so each outcome depends on the steps before it. Times
// count from the start of the case, not from the step before.
struct BudgetCase {
  const char* name;
  NotificationLimits limits;
  std::vector<Step> steps;
};

// `count` calls at the same moment with the same outcome.
std::vector<Step> repeat(int count, int at_ms, bool shown) {
  return std::vector<Step>(count, Step{at_ms, shown});
}

// Keeps the order of the parts and does not sort by time, which lets a case move the clock
// backwards.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Earning runs in whole periods and keeps the remainder. After five at 0 ms, the call at 3000 uses
// the one earned at 2000, and the 1000 ms left over make the next one due at 4000, not 5000. While
// the budget is full no time is saved up: after the quiet minute the count starts at 60'000, so
// the next is due at 62'000. A clock that goes back must not move the starting point: with five
// spent at 10'000, the call at 0 leaves the next one due at 12'000.
TEST(NotificationBudget, AFewAtOnceThenOneMoreEveryPeriod) {
  const NotificationLimits standard;  // 5 at once, one more every 2 s
  const BudgetCase cases[] = {
      {"five at once, the sixth is held back", standard,
       join({repeat(5, 0, true), repeat(1, 0, false)})},
      {"one more once a whole period has passed, not before", standard,
       join({repeat(5, 0, true),
             {{1999, false}, {2000, true}, {2001, false}, {3999, false}, {4000, true}}})},
      {"held-back calls spend nothing and do not delay the next one", standard,
       join({repeat(5, 0, true),
             repeat(1000, 10, false),
             repeat(1000, 1999, false),
             {{2000, true}}})},
      {"a long quiet spell gives back five, never more", standard,
       join({repeat(5, 0, true), repeat(5, 3'600'000, true), repeat(1, 3'600'000, false)})},
      {"time spent full earns nothing afterwards", standard,
       join({repeat(1, 0, true),
             repeat(5, 60'000, true),
             {{60'001, false}, {62'000, true}, {62'001, false}}})},
      {"the part of a period that passed carries over", standard,
       join({repeat(5, 0, true), {{3000, true}, {3000, false}, {4000, true}, {4000, false}}})},
      {"several periods at once earn several", standard,
       join({repeat(5, 0, true), repeat(3, 6000, true), repeat(1, 6000, false)})},
      {"spaced out by the period, a page never runs out",
       standard,
       {{0, true},
        {2000, true},
        {4000, true},
        {6000, true},
        {8000, true},
        {10000, true},
        {12000, true}}},
      {"a clock that goes back earns nothing", standard,
       join({repeat(5, 10'000, true), {{0, false}, {11'999, false}, {12'000, true}}})},
      {"other limits",
       {2, 500ms},
       join({repeat(2, 0, true), {{0, false}, {499, false}, {500, true}, {500, false}}})},
      {"no burst: nothing is ever shown",
       {0, 2000ms},
       {{0, false}, {2000, false}, {3'600'000, false}}},
  };
  // An hour past the clock's zero, so that no step falls on a default-made time point.
  const auto start = NotificationBudget::Clock::time_point{} + 1h;
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh budget for each case; it starts full, which is why the bursts at 0 ms pass without
    // any waiting.
    NotificationBudget budget(c.limits);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(budget.take(start + std::chrono::milliseconds(step.at_ms)), step.shown)
          << "call " << i << " at " << step.at_ms << " ms";
    }
  }
}

TEST(NotificationBudget, EachWindowHasItsOwnOnTheSharedClock) {
  // The clock handed to the budgets reads this variable by reference, so moving it moves the time
  // for every window at once.
  auto now = NotificationBudget::Clock::time_point{} + 1h;
  NotificationBudgets budgets([&] { return now; });
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(budgets.take("main"));
  EXPECT_FALSE(budgets.take("main"));
  // Another window is not held back by the first one's flood, and the other way round.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(budgets.take("second"));
  EXPECT_FALSE(budgets.take("second"));
  EXPECT_FALSE(budgets.take("main"));
  // One refill period under the default limits. Each window earns one of its own from it, so the
  // call for "main" does not use up the one for "second".
  now += 2s;
  EXPECT_TRUE(budgets.take("main"));
  EXPECT_FALSE(budgets.take("main"));
  EXPECT_TRUE(budgets.take("second"));
}

}  // namespace
