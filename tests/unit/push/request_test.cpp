// The push-registration request: from authorization to the page's answer.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "doubles.h"
#include "push/request.h"
#include "push/token.h"
#include "push/waiters.h"

namespace {

using namespace push_test;
using Authorization = ScriptedPushSystem::Authorization;
using Registration = ScriptedPushSystem::Registration;

// The user-facing texts, spelled out byte by byte so an encoding slip in the source shows.
const std::string kRefused =
    "Notifications are turned off for tarnwick. Turn them on in System Settings \xE2\x86\x92 "
    "Notifications \xE2\x86\x92 tarnwick.";
// A \x escape takes in every hex digit that follows it. The t after \x99 is not one, so the byte
// ends there; a letter from a to f in that place would be read as part of the escape and would
// need a split literal.
const std::string kTimedOut =
    "macOS didn\xE2\x80\x99t hand out a push token. Check that tarnwick is allowed to send "
    "notifications.";
const std::string kLinux = "Push notifications aren\xE2\x80\x99t available for tarnwick on Linux.";

class PushRequest : public ::testing::Test {
 protected:
  // Entries left by requests of earlier tests that gave up go with one delivery.
  void SetUp() override { push::deliver_push_result(push::PushOutcome::failure("clear")); }

  // Waits kGuard at most, so a lost answer fails the test instead of hanging it. get() empties the
  // future, so an answer can be awaited once. After a timeout the caller still receives an
  // ordinary failure and can go on to its own checks.
  PushResult await(std::future<PushResult>& answer) {
    if (answer.wait_for(kGuard) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return base::fail("no answer");
    }
    return answer.get();
  }

  // Declared before app, so it is destroyed after the fixture has let go of its reference to the
  // app.
  fw::Executor executor{2};
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>("org.example.tarnwick");
};

// One scripted system and what the request has to make of it. Each row sets either token or
// rejection, and the loop chooses its branch by token. An empty string counts as set, so the
// "empty token" row expects a success.
struct OutcomeCase {
  const char* name;
  ScriptedPushSystem::Script script;
  std::optional<std::string> token;      // expected success
  std::optional<std::string> rejection;  // expected failure
  bool registers;                        // registration is asked for
};

TEST_F(PushRequest, AnswersAsTheSystemDoes) {
  const std::vector<OutcomeCase> cases = {
      {"token", {Authorization::kGrant, {}, Registration::kToken, "0aff"}, "0aff", {}, true},
      {"empty token", {Authorization::kGrant, {}, Registration::kToken, ""}, "", {}, true},
      {"registration fails",
       {Authorization::kGrant, {}, Registration::kFail, "no valid aps-environment entitlement"},
       {},
       "no valid aps-environment entitlement",
       true},
      {"refused without error", {Authorization::kRefuse, {}, {}, {}}, {}, kRefused, false},
      {"refused with error",
       {Authorization::kRefuse, "Notifications are not allowed for this application", {}, {}},
       {},
       "Notifications are not allowed for this application",
       false},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh system for each row keeps the options and threads recorded by one row out of the
    // next.
    auto system = std::make_shared<ScriptedPushSystem>(c.script);
    // No deadline: each answer has to arrive as an event or the guard fails the case.
    auto answer = start_request(executor, app, system, kNoDeadline);
    PushResult result = await(answer);

    // The whole list is compared, so asking for authorization twice fails here just as a different
    // option value does.
    EXPECT_EQ(system->options(), std::vector<unsigned>{7});
    // Work still queued on the main loop has to run before the records are read; otherwise a
    // registration wrongly posted in a refused row would go unnoticed.
    app->main.drain();
    auto threads = system->registration_threads();
    if (c.registers) {
      // Guards the index below. A failed ASSERT leaves the test function, so the remaining rows do
      // not run either.
      ASSERT_EQ(threads.size(), 1u);
      EXPECT_EQ(threads[0], app->main.id()) << "registered off the main thread";
    } else {
      EXPECT_TRUE(threads.empty());
    }
    if (c.token) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ((*result)["token"], *c.token);
      EXPECT_EQ((*result)["topic"], "org.example.tarnwick");
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.rejection);
    }
    // Refusals count too: a request that ends without registering must also take its entry out of
    // the list.
    EXPECT_EQ(push::push_waiter_count(), 0u);
  }
}

TEST_F(PushRequest, RunsOutWhenTheSystemStaysSilent) {
  // Silence can fall at either step, before authorization is answered or after it is granted. Both
  // have to end at the deadline with the same sentence.
  for (auto authorization : {Authorization::kSilent, Authorization::kGrant}) {
    auto system = std::make_shared<ScriptedPushSystem>(
        ScriptedPushSystem::Script{authorization, {}, Registration::kSilent, {}});
    auto answer = start_request(executor, app, system, kShortWait);
    PushResult result = await(answer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kTimedOut);
  }
}

TEST_F(PushRequest, LinuxBackendRefusesAtOnceWithItsSentence) {
  auto answer =
      start_request(executor, app, std::make_shared<push::LinuxPushSystem>(), kNoDeadline);
  PushResult result = await(answer);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kLinux);
}

TEST_F(PushRequest, OneTokenAnswersEveryWaitingRequest) {
  auto system = std::make_shared<ScriptedPushSystem>(
      ScriptedPushSystem::Script{Authorization::kGrant, {}, Registration::kSilent, {}});
  auto first = start_request(executor, app, system, kNoDeadline);
  auto second = start_request(executor, app, system, kNoDeadline);
  // With no deadline on either request, a token delivered before the second one was listed would
  // be lost to it, and its await would run into the guard.
  system->wait_for_registrations(2);  // both are waiting by now
  EXPECT_EQ(push::push_waiter_count(), 2u);

  push::deliver_push_result(push::PushOutcome::success("c0ffee"));
  // The list holds pointers because a future cannot be copied into an initializer list.
  for (auto* answer : {&first, &second}) {
    PushResult result = await(*answer);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)["token"], "c0ffee");
  }
  EXPECT_EQ(push::push_waiter_count(), 0u);
}

TEST_F(PushRequest, LateTokenReachesOnlyTheRequestsWaitingThen) {
  auto system = std::make_shared<ScriptedPushSystem>(
      ScriptedPushSystem::Script{Authorization::kGrant, {}, Registration::kSilent, {}});
  auto gave_up = start_request(executor, app, system, kShortWait);
  EXPECT_EQ(await(gave_up).error(), kTimedOut);

  auto waiting = start_request(executor, app, system, kNoDeadline);
  // The system counts registrations over its whole life. The request that gave up made the first,
  // so a count of two means the second request has got that far.
  system->wait_for_registrations(2);
  push::deliver_push_result(push::PushOutcome::success("abcd"));
  PushResult result = await(waiting);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["token"], "abcd");

  // Nobody keeps the token for requests that start afterwards.
  auto after = start_request(executor, app, system, kShortWait);
  EXPECT_EQ(await(after).error(), kTimedOut);
}

TEST_F(PushRequest, AnswerGivenBeforeAuthorizationReturnsIsNotLost) {
  // A system that registers and answers inside the authorization call itself.
  class Immediate final : public push::PushSystem {
   public:
    // The completion is dropped uncalled, so the delivery made here is the only answer. It finds
    // the request only if that entered itself as a waiter before asking for authorization.
    void request_authorization(unsigned, AuthorizationCompletion) override {
      push::deliver_push_result(push::PushOutcome::success("01"));
    }
    void register_for_remote_notifications() override {}
  };
  auto answer = start_request(executor, app, std::make_shared<Immediate>(), kNoDeadline);
  PushResult result = await(answer);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["token"], "01");
}

TEST_F(PushRequest, NoRegistrationWhenTheMainLoopIsGone) {
  // Authorization is still granted, and the script would hand out "ff" on registration. A timeout
  // together with an empty thread list therefore shows that registration was never reached, not
  // even on another thread.
  app->main.stop();
  auto system = std::make_shared<ScriptedPushSystem>(
      ScriptedPushSystem::Script{Authorization::kGrant, {}, Registration::kToken, "ff"});
  auto answer = start_request(executor, app, system, kShortWait);
  EXPECT_EQ(await(answer).error(), kTimedOut);
  EXPECT_TRUE(system->registration_threads().empty());
}

TEST(PushRegistration, HasTheFixedMembersInKeyOrder) {
  // Comparing the dumped text rather than a parsed object also fixes the order of the members.
  EXPECT_EQ(push::push_registration("0aff", "org.example.tarnwick").dump(),
            R"({"env":"production","name":"Mac","token":"0aff","topic":"org.example.tarnwick"})");
}

TEST(HexToken, TwoLowercaseDigitsPerByte) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{0x0a, 0xff}, "0aff"},
      {{0x00, 0x01, 0x10}, "000110"},
      {{0xde, 0xad, 0xBE, 0xEF}, "deadbeef"},
  };
  for (const Case& c : cases) EXPECT_EQ(push::hex_token(c.bytes.data(), c.bytes.size()), c.text);
  // An empty vector's data() need not be null, so the null pointer gets a check of its own: with
  // length 0 it must not be read.
  EXPECT_EQ(push::hex_token(nullptr, 0), "");
}

TEST(HexToken, ThirtyTwoByteTokenKeepsItsLeadingZero) {
  std::vector<unsigned char> bytes(32);
  // The bytes run 0, 8, 16 and so on, which gives "000810" at the start. The last is 31 * 8 = 248,
  // or f8, so no value overflows a byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 8);
  std::string text = push::hex_token(bytes.data(), bytes.size());
  ASSERT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 6), "000810");
  EXPECT_EQ(text.substr(62), "f8");
}

TEST(OutcomeChannel, KeepsOrderAndDropsWhatArrivesAfterTheReceiverIsGone) {
  auto [sender, receiver] = push::make_outcome_channel();
  sender.send(push::PushOutcome::success("a"));
  sender.send(push::PushOutcome::failure("b"));
  // Both outcomes were queued before the first receive, so waiting without a deadline returns at
  // once. The third receive finds the channel empty while the sender still lives, and needs a
  // short limit to come back.
  EXPECT_EQ(receiver.receive_for(kNoDeadline), push::PushOutcome::success("a"));
  EXPECT_EQ(receiver.receive_for(kNoDeadline), push::PushOutcome::failure("b"));
  EXPECT_EQ(receiver.receive_for(std::chrono::milliseconds(1)), std::nullopt);
  { auto gone = std::move(receiver); }
  sender.send(push::PushOutcome::success("late"));  // must neither block nor crash
}

}  // namespace
