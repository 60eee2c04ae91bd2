// What may leave the app for the browser or mail client, and when.
#include "framework/hand_off.h"

#include <gtest/gtest.h>

#include "url/url.h"

namespace {

using namespace std::chrono_literals;
using Clock = fw::HandOffGate::Clock;

TEST(HandOffGate, ClicksAlwaysPassAndUnaskedOnesWaitTheirTurn) {
  Clock::time_point now{};
  fw::HandOffGate gate([&] { return now; });
  struct Step {
    std::chrono::milliseconds at;
    bool user_gesture;
    bool admitted;
  };
  const Step steps[] = {
      {0ms, false, true},    // the first unasked one passes
      {10ms, false, false},  // the next right after it does not
      {20ms, true, true},    // a click always does, and does not count against the page
      {30ms, true, true},     {2999ms, false, false},  // still too soon after the first unasked one
      {3000ms, false, true},                           // its turn
      {3001ms, false, false},                          // the refused ones did not move the turn
      {9000ms, false, true},
  };
  for (const Step& step : steps) {
    now = Clock::time_point(step.at);
    EXPECT_EQ(gate.admit(step.user_gesture), step.admitted)
        << "at " << step.at.count() << " ms, gesture " << step.user_gesture;
  }
}

TEST(MailAttachments, AreRemovedHoweverTheyAreWritten) {
  struct Case {
    const char* address;
    const char* sent;
  };
  const Case cases[] = {
      {"mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org"},
      {"mailto:a@example.org?subject=Hi&attach=/home/u/.ssh/id_rsa&body=x",
       "mailto:a@example.org?subject=Hi&body=x"},
      {"mailto:a@example.org?Attachment=file:///etc/passwd&subject=Hi",
       "mailto:a@example.org?subject=Hi"},
      {"mailto:a@example.org?ATTACH=a&attach=b&attachment=c", "mailto:a@example.org"},
      // Percent-encoded names are names too.
      {"mailto:a@example.org?att%61ch=/etc/passwd&cc=b@example.org",
       "mailto:a@example.org?cc=b@example.org"},
      {"mailto:a@example.org?%41TTACHMENT=x", "mailto:a@example.org"},
      // Look-alikes stay; so does everything without attachments.
      {"mailto:a@example.org?attached=yes&attachments=no",
       "mailto:a@example.org?attached=yes&attachments=no"},
      {"mailto:a@example.org?subject=attach%3D/etc/passwd",
       "mailto:a@example.org?subject=attach%3D/etc/passwd"},
      {"mailto:a@example.org", "mailto:a@example.org"},
      // Only mail addresses have such parameters.
      {"https://example.org/?attach=x", "https://example.org/?attach=x"},
  };
  for (const Case& c : cases) {
    auto parsed = url::parse(c.address);
    ASSERT_TRUE(parsed) << c.address;
    EXPECT_EQ(fw::without_mail_attachments(*parsed).href(), c.sent) << c.address;
  }
}

}  // namespace
