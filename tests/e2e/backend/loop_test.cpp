// The main loop: run and quit, tasks posted from other threads, and the end of the loop
// when the last window closes.
#include <algorithm>
#include <atomic>
#include <thread>

#include "backend_fixture.h"
#include "gtk_refs.h"
#include "input.h"
#include "widgets.h"

namespace e2e {
namespace {

using LoopTest = BackendTest;

TEST_F(LoopTest, ReadyRunsInsideTheLoopAndQuitEndsIt) {
  bool ready = false;
  const int status = platform->run([&] {
    ready = true;
    // g_main_depth() is 0 outside a source's dispatch, so a positive depth shows that the callback
    // runs from the loop and is not called directly by run() beforehand.
    EXPECT_GT(g_main_depth(), 0);
    EXPECT_TRUE(platform->on_main_thread());
    platform->quit();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ready);
}

TEST_F(LoopTest, QuitFromAnotherThreadEndsTheLoop) {
  // Declared outside the callback because a std::thread destroyed while still joinable ends the
  // process; run() can return before the worker has left quit(), hence the join after it.
  std::thread worker;
  const int status = platform->run([&] {
    worker = std::thread([&] {
      EXPECT_FALSE(platform->on_main_thread());
      platform->quit();
    });
  });
  worker.join();
  EXPECT_EQ(status, 0);
}

TEST_F(LoopTest, TasksPostedFromOtherThreadsRunOnTheMainThreadInOrder) {
  constexpr int kTasks = 200;
  std::vector<int> order;
  std::atomic<int> off_main{0};
  std::thread worker;
  platform->run([&] {
    worker = std::thread([&] {
      for (int i = 0; i < kTasks; ++i)
        ASSERT_TRUE(platform->post_to_main([&, i] {
          // Atomic, since a task on the wrong thread would count here concurrently; `order` has no
          // lock and relies on the tasks sharing one thread.
          if (!platform->on_main_thread()) ++off_main;
          order.push_back(i);
          // Task 199 is the last one posted, so when order holds, the other 200 - 1 tasks have run
          // before the loop is told to end.
          if (i == kTasks - 1) platform->quit();
        }));
    });
  });
  worker.join();
  // Fatal on a mismatch, which keeps the indexing below within bounds.
  ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(off_main, 0);
}

TEST_F(LoopTest, OnceTheLoopIsGoneTasksAreRefusedAndLeftoversDropped) {
  // The tasks take over the only strong reference, so `watch` expires only once both the task that
  // ran and the one left behind are destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool late_ran = false;
  platform->run([&] {
    EXPECT_TRUE(platform->post_to_main([&, token = std::move(token)] {
      platform->quit();
      // Posted after the quit: the loop ends before it runs.
      EXPECT_TRUE(platform->post_to_main([&, token] { late_ran = true; }));
    }));
  });
  EXPECT_FALSE(late_ran);
  EXPECT_TRUE(watch.expired()) << "a task left behind was not destroyed";
  EXPECT_FALSE(platform->post_to_main([] {}));
  drain_main_context();
  EXPECT_FALSE(late_ran);
}

TEST_F(LoopTest, ClosingTheLastWindowEndsTheLoop) {
  std::vector<std::string> closed;
  const int status = platform->run([&] {
    for (const char* label : {"first", "second"}) {
      WindowOptions options;
      options.label = label;
      // `label` is captured by value because the handler runs after this iteration has ended;
      // `closed` outlives run().
      options.on_closing = [&closed, label] { closed.push_back(label); };
      open_window(options);
    }
    // Nothing here calls quit(), so run() returning at all is part of what is tested.
    for (GtkWindow* window : app_windows()) gtk_window_close(window);
  });
  EXPECT_EQ(status, 0);
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<std::string>{"first", "second"}));
}

TEST_F(LoopTest, QuitActionClosesEveryWindowThenEndsTheLoop) {
  platform->set_menu_bar(fw::standard_menu_bar("tarnwick"), [](const fw::MenuEvent&) {});
  std::vector<std::string> closed;
  const int status = platform->run([&] {
    for (const char* label : {"first", "second"}) {
      WindowOptions options;
      options.label = label;
      options.on_closing = [&closed, label] { closed.push_back(label); };
      open_window(options);
    }
    // One view gets the key, yet both labels are expected below; sorting them leaves the closing
    // order open.
    ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_q, GDK_CONTROL_MASK));
  });
  EXPECT_EQ(status, 0);
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<std::string>{"first", "second"}));
}

TEST_F(LoopTest, QuitBeforeRunMakesRunReturnAtOnce) {
  platform->quit();
  bool ready = false;
  EXPECT_EQ(platform->run([&] { ready = true; }), 0);
  EXPECT_FALSE(ready);
}

}  // namespace
}  // namespace e2e
