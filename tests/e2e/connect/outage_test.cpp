// A server that goes away and comes back, end to end: the window shows the app's own error
// page at the address that failed, retries by itself, and Reload, Back and Forward behave
// as on any page. The server is a real one on loopback that stops listening and listens
// again on the same port. The window's retry timers run when the test says so: each timed
// attempt is seen without waiting out its seconds, and none comes by itself.
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "connect_fixture.h"
#include "manual_timers.h"

namespace e2e {
namespace {

class OutageTest : public ConnectTest {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    timers = retries;
    server.page("/tasks/myday", "<h1>My Day</h1>", "My Day");
    answer_health(200);
    write_server_file(saved_contents(server.origin()));
  }

  std::string host_port() const { return server.origin().substr(7); }
  std::string refused_sentence() const {
    return "Nothing accepted the connection at " + host_port() +
           ". tarnwick may be stopped or restarting.";
  }
  // The error page stands in the window, naming the server.
  bool wait_for_error_page() {
    return run_until([&] {
      return js("(document.getElementById('what') || {}).textContent").to_string() ==
             refused_sentence();
    });
  }
  // Seconds until the error page's next attempt, as it says.
  int retry_in() const {
    return static_cast<int>(
        js("JSON.parse(document.getElementById('facts').textContent).retry_in").to_number());
  }
  // The timed attempt comes: after `seconds`, as the error page said.
  ::testing::AssertionResult next_attempt_after(int seconds) {
    const auto waiting = retries->waiting();
    if (waiting != std::vector<std::chrono::milliseconds>{std::chrono::seconds(seconds)})
      return ::testing::AssertionFailure() << waiting.size() << " retries wait";
    retries->run_next();
    return ::testing::AssertionSuccess();
  }
  // A failed attempt brings the error page back, with the next attempt `seconds` away.
  bool wait_for_next_attempt_in(int seconds) {
    return run_until([&] {
      return retries->waiting() ==
                 std::vector<std::chrono::milliseconds>{std::chrono::seconds(seconds)} &&
             js("(document.getElementById('facts') || {}).textContent")
                     .to_string()
                     .find("\"retry_in\":" + std::to_string(seconds)) != std::string::npos;
    });
  }
  size_t requests_for(const std::string& path) const {
    const auto log = server.requests();
    return static_cast<size_t>(std::count(log.begin(), log.end(), "GET " + host_port() + path));
  }

  // The person goes to My Day as the server goes away, and two timed attempts fail, so that
  // the next one is eight seconds away; then the server is back. `asked` is how often My Day
  // had been asked for by then.
  void fail_on_my_day_until_the_next_attempt_is_far(size_t& asked) {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    server.stop();
    ASSERT_TRUE(js("location.href = '/tasks/myday', true").ok());
    ASSERT_TRUE(wait_for_error_page());
    ASSERT_TRUE(next_attempt_after(2));
    ASSERT_TRUE(wait_for_next_attempt_in(4));
    ASSERT_TRUE(next_attempt_after(4));
    ASSERT_TRUE(wait_for_next_attempt_in(8));
    asked = requests_for("/tasks/myday");
    server.start();
  }
  // My Day is back, asked for once more, though the timed attempt never came.
  void expect_my_day_back_at_once(size_t asked) {
    ASSERT_TRUE(wait_for_js("document.title === 'My Day'", 5s));
    EXPECT_EQ(requests_for("/tasks/myday"), asked + 1);
    EXPECT_EQ(uri(), server.url("/tasks/myday"));
    EXPECT_TRUE(retries->waiting().empty()) << "the timed attempt still waits";
  }

  std::shared_ptr<ManualTimers> retries = std::make_shared<ManualTimers>();
};

// The test process in a network namespace of its own (it needs root), made before anything
// listens or connects: there a default route can appear, as when a laptop joins a network,
// and the system's own network monitor (netlink) reports the network back, without touching
// the machine's routes. Loopback is brought up in it for the test server.
class PrivateNetwork {
 public:
  PrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
      error_ = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (socket_ < 0 || ::ioctl(socket_, SIOCGIFFLAGS, &loopback) != 0) {
      error_ = std::string("loopback: ") + std::strerror(errno);
      return;
    }
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    if (::ioctl(socket_, SIOCSIFFLAGS, &loopback) != 0)
      error_ = std::string("loopback up: ") + std::strerror(errno);
  }
  ~PrivateNetwork() {
    if (socket_ >= 0) ::close(socket_);
  }
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  const std::string& network_error() const { return error_; }

  // A default route appears in the namespace (through loopback: nothing leaves the machine).
  bool add_default_route() {
    rtentry route{};
    for (sockaddr* any : {&route.rt_dst, &route.rt_genmask})
      reinterpret_cast<sockaddr_in*>(any)->sin_family = AF_INET;
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    return ::ioctl(socket_, SIOCADDRT, &route) == 0;
  }

 private:
  int socket_ = -1;
  std::string error_;
};

TEST_F(OutageTest, ErrorPageNamesTheServerAndThePageComesBackByItself) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    server.stop();
    ASSERT_TRUE(js("location.href = '/tasks/myday', true").ok());
    ASSERT_TRUE(wait_for_error_page()) << uri();
    // It stands at the address that failed, with the title and buttons of its own.
    EXPECT_EQ(uri(), server.url("/tasks/myday"));
    EXPECT_TRUE(IsString(js("document.getElementById('title').textContent"),
                         "Can’t reach your tarnwick server"));
    EXPECT_TRUE(IsString(js("document.getElementById('again').textContent"), "Try again"));
    EXPECT_TRUE(IsString(js("document.getElementById('change').textContent"), "Change server…"));
    EXPECT_EQ(retry_in(), 2);

    server.start();
    // The first attempt comes two seconds after the failure; the page the person was
    // going to loads.
    ASSERT_TRUE(next_attempt_after(2));
    ASSERT_TRUE(wait_for_js("document.title === 'My Day'"));
    EXPECT_EQ(uri(), server.url("/tasks/myday"));
  });
}

TEST_F(OutageTest, AttemptsComeLessOftenWhileTheServerStaysAway) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    server.stop();
    ASSERT_TRUE(js("location.reload(), true").ok());
    ASSERT_TRUE(wait_for_error_page());
    EXPECT_EQ(retry_in(), 2);
    for (int seconds : {2, 4, 8, 16, 30, 30}) {
      SCOPED_TRACE(seconds);
      ASSERT_TRUE(next_attempt_after(seconds));
      ASSERT_TRUE(wait_for_next_attempt_in(std::min(seconds * 2, 30)));
    }
    EXPECT_TRUE(wait_for_error_page());
    EXPECT_EQ(uri(), server.url("/tasks"));
  });
}

TEST_F(OutageTest, ReloadAsksForTheFailedAddressAgain) {
  run_app([&] {
    size_t asked = 0;
    ASSERT_NO_FATAL_FAILURE(fail_on_my_day_until_the_next_attempt_is_far(asked));
    ASSERT_TRUE(press(GDK_KEY_r, GDK_CONTROL_MASK));
    ASSERT_NO_FATAL_FAILURE(expect_my_day_back_at_once(asked));
  });
}

// Each Reload tries at once and starts the wait again from its first step: only the app's
// own tries make it longer.
TEST_F(OutageTest, ReloadsDuringAnOutageStartTheWaitAgain) {
  run_app([&] {
    size_t asked = 0;
    ASSERT_NO_FATAL_FAILURE(fail_on_my_day_until_the_next_attempt_is_far(asked));
    server.stop();
    for (int reload = 1; reload <= 4; ++reload) {
      SCOPED_TRACE(reload);
      ASSERT_TRUE(js("window.before = true").ok());
      ASSERT_TRUE(press(GDK_KEY_r, GDK_CONTROL_MASK));
      ASSERT_TRUE(run_until([&] {
        return js("window.before === undefined && !!document.getElementById('what')").to_boolean();
      }));
      EXPECT_TRUE(wait_for_next_attempt_in(2));
    }
    // The app's own tries lengthen it again.
    ASSERT_TRUE(next_attempt_after(2));
    ASSERT_TRUE(wait_for_next_attempt_in(4));
  });
}

// The same with the app's own clock: four Reloads a few seconds apart while the server is
// down, then the server comes back, and so does the page, within seconds.
class OutageInRealTimeTest : public ConnectTest {
 protected:
  // Lets the app run for `duration`, as a person pauses between presses.
  static void run_for(std::chrono::milliseconds duration) {
    (void)run_until([] { return false; }, duration);
  }
  void SetUp() override {
    ConnectTest::SetUp();
    server.page("/tasks/myday", "<h1>My Day</h1>", "My Day");
    answer_health(200);
    write_server_file(saved_contents(server.origin()));
  }
};

TEST_F(OutageInRealTimeTest, AfterFourReloadsThePageIsBackSoonAfterTheServer) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    server.stop();
    ASSERT_TRUE(js("location.href = '/tasks/myday', true").ok());
    ASSERT_TRUE(wait_for_js("!!document.getElementById('what')"));
    for (int reload = 1; reload <= 4; ++reload) {
      SCOPED_TRACE(reload);
      run_for(3s);
      ASSERT_TRUE(js("window.before = true").ok());
      ASSERT_TRUE(press(GDK_KEY_r, GDK_CONTROL_MASK));
      ASSERT_TRUE(wait_for_js("window.before === undefined && !!document.getElementById('what')"));
    }
    server.start();
    // The next try is the first step's two seconds away; a wait that grew with each Reload
    // would be half a minute.
    EXPECT_TRUE(wait_for_js("document.title === 'My Day'", 6s))
        << js("document.body.innerText").describe();
  });
}

TEST_F(OutageTest, TryAgainLoadsThePageOnceTheServerIsBack) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    server.stop();
    ASSERT_TRUE(js("location.reload(), true").ok());
    ASSERT_TRUE(wait_for_error_page());
    ASSERT_TRUE(next_attempt_after(2));
    ASSERT_TRUE(wait_for_next_attempt_in(4));
    server.start();
    ASSERT_NO_FATAL_FAILURE(click_element("#again"));
    ASSERT_TRUE(wait_for_js("document.title === 'Tasks'", 5s));
  });
}

TEST_F(OutageTest, BackAndForwardWorkAcrossTheErrorPage) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    server.stop();
    ASSERT_TRUE(js("location.href = '/tasks/myday', true").ok());
    ASSERT_TRUE(wait_for_error_page());
    server.start();
    ASSERT_TRUE(press(GDK_KEY_bracketleft, GDK_CONTROL_MASK));  // Go > Back
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(wait_for_js("document.title === 'Tasks'"));
    ASSERT_TRUE(press(GDK_KEY_bracketright, GDK_CONTROL_MASK));  // Go > Forward
    ASSERT_TRUE(wait_for_uri(server.url("/tasks/myday")));
    ASSERT_TRUE(wait_for_js("document.title === 'My Day'"));
  });
}

TEST_F(OutageTest, ChangeServerLeadsToTheConnectPageWithItsForm) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    server.stop();
    ASSERT_TRUE(js("location.reload(), true").ok());
    ASSERT_TRUE(wait_for_error_page());
    ASSERT_NO_FATAL_FAILURE(click_element("#change"));
    ASSERT_TRUE(wait_for_uri("tarnwick://localhost/index.html?change=1"));
    ASSERT_TRUE(wait_for_form());
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), server.origin()));
  });
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

// A server page that opens the error page by its address, with parameters of its own
// choosing, in the window or in a frame: it never stands anywhere, and nothing changes.
TEST_F(OutageTest, AServerPageCannotOpenTheErrorPage) {
  const std::string elsewhere = server.origin(TestServer::Host::kSecond);
  const std::string forged = "tarnwick://localhost/error.html?server=" + elsewhere +
                             "&change_server=" + elsewhere + "&kind=refused#" + elsewhere;
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(js("location.href = '" + forged + "', true").ok());
    ASSERT_TRUE(
        js("document.body.appendChild(Object.assign(document.createElement('iframe'), {src: '" +
           forged + "'})), true")
            .ok());
    // Both went to the navigation policy before a request the page makes after them reaches
    // the server.
    ASSERT_TRUE(settle_with_server());
    EXPECT_FALSE(webkit_web_view_is_loading(view()));
    EXPECT_EQ(uri(), server.url("/tasks"));
    EXPECT_TRUE(IsString(js("document.title"), "Tasks"));
    EXPECT_TRUE(IsBoolean(js("document.getElementById('facts') === null"), true));
  });
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
  EXPECT_TRUE(UrlRecorder::opened().empty());
}

// The network coming back is a reason to try again at once, not at the next timed attempt.
class NetworkBackTest : public PrivateNetwork, public OutageTest {
 protected:
  void SetUp() override {
    if (!network_error().empty())
      GTEST_SKIP() << "needs a network namespace of its own (root): " << network_error();
    OutageTest::SetUp();
  }
};

TEST_F(NetworkBackTest, TheNetworkComingBackBringsThePageBackAtOnce) {
  run_app([&] {
    size_t asked = 0;
    ASSERT_NO_FATAL_FAILURE(fail_on_my_day_until_the_next_attempt_is_far(asked));
    ASSERT_TRUE(add_default_route()) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(expect_my_day_back_at_once(asked));
  });
}

}  // namespace
}  // namespace e2e
