// Every page call settles exactly once, from whichever thread answers it.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/command.h"

namespace {

// A main loop the test runs by hand. It has to be made on the test's own thread, because the id
// taken at construction is what counts as the main thread. The functions it hands out keep a
// pointer to it, so it must outlive every responder that uses them.
struct MainThread {
  std::thread::id id = std::this_thread::get_id();
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool alive = true;

  fw::Responder::PostToMain post() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      // False tells the responder that the task was not taken and will never run.
      if (!alive) return false;
      queue.push_back(std::move(task));
      return true;
    };
  }
  std::function<bool()> is_main() {
    return [this] { return std::this_thread::get_id() == id; };
  }
  // Tasks run with the mutex held, so a task must not post another one from here.
  void drain() {
    std::lock_guard lock(mutex);
    while (!queue.empty()) {
      queue.front()();
      queue.pop_front();
    }
  }
};

// Both lists grow together: threads[i] is the thread on which answers[i] was delivered.
struct Delivered {
  std::vector<std::pair<bool, fw::Json>> answers;
  std::vector<std::thread::id> threads;
  fw::Responder::Deliver deliver() {
    return [this](bool ok, fw::Json payload) {
      answers.emplace_back(ok, std::move(payload));
      threads.push_back(std::this_thread::get_id());
    };
  }
};

TEST(Responder, TheFirstSettleWinsAndLaterOnesAreIgnored) {
  MainThread main;
  Delivered out;
  {
    fw::Responder reply(out.deliver(), main.post(), main.is_main());
    // A copy stands for the same call, so settling either one settles both.
    fw::Responder copy = reply;
    reply.resolve("first");
    copy.reject("second");
    reply.resolve("third");
    EXPECT_TRUE(copy.settled());
  }
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_TRUE(out.answers[0].first);
  EXPECT_EQ(out.answers[0].second, "first");
}

// The inner scope destroys the last copy without an answer, and that alone has to produce the
// rejection, with a text as its payload.
TEST(Responder, ACallDroppedUnsettledIsRejected) {
  MainThread main;
  Delivered out;
  { fw::Responder reply(out.deliver(), main.post(), main.is_main()); }
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_FALSE(out.answers[0].first);
  EXPECT_TRUE(out.answers[0].second.is_string());
}

TEST(Responder, AnswersFromOtherThreadsAreDeliveredOnTheMainThread) {
  MainThread main;
  Delivered out;
  {
    fw::Responder reply(out.deliver(), main.post(), main.is_main());
    // Joining first makes sure that the answer is already queued when the next lines look at it.
    std::thread([reply] { reply.resolve(7); }).join();
    EXPECT_TRUE(out.answers.empty());  // not delivered on the worker
    main.drain();
  }
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_EQ(out.answers[0].second, 7);
  EXPECT_EQ(out.threads[0], main.id);
}

// The refused post loses the answer, and the end of the scope must not add a rejection in its
// place, although it is reached on the main thread.
TEST(Responder, NothingIsDeliveredOnceTheLoopIsGone) {
  MainThread main;
  Delivered out;
  main.alive = false;
  {
    fw::Responder reply(out.deliver(), main.post(), main.is_main());
    std::thread([reply] { reply.resolve(1); }).join();
  }
  main.drain();
  EXPECT_TRUE(out.answers.empty());
}

}  // namespace
