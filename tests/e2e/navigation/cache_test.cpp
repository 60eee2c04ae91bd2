// The server's pages are cached as a browser caches them, on disk, across launches: a script
// bundle with a long max-age is not asked for again, and what must be revalidated is asked
// for with its validators and answered "304 Not Modified" without a body.
#include <algorithm>
#include <filesystem>

#include "shell_fixture.h"

namespace e2e {
namespace {

using CacheTest = ShellTest;

// Whether the web views' disk cache holds a file at least `size` bytes long.
bool cache_holds_a_file_of(std::size_t size) {
  std::error_code error;
  // Each server keeps its cache in a folder of its own (servers/<id>/WebKitCache).
  const auto folder =
      std::filesystem::path(g_get_user_cache_dir()) / "app.tarnwick.desktop" / "servers";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file(error) && entry.file_size(error) >= size) return true;
  return false;
}

TEST_F(CacheTest, ResponsesAreReusedAsHttpAllowsWithinALaunchAndAcrossLaunches) {
  serve_and_save();
  const std::string bundle_body(200 * 1024, ' ');
  server.route("/bundle.js", Reply{200,
                                   "text/javascript",
                                   bundle_body + "window.bundle = (window.bundle || 0) + 1;",
                                   {{"Cache-Control", "public, max-age=31536000, immutable"},
                                    {"ETag", "\"b1\""}}});
  server.route("/data.js", Reply{200,
                                 "text/javascript",
                                 "window.data = 'fresh';",
                                 {{"Cache-Control", "no-cache"}, {"ETag", "\"d1\""}}});
  server.route("/dated.js", Reply{200,
                                  "text/javascript",
                                  "window.dated = 'fresh';",
                                  {{"Cache-Control", "no-cache"},
                                   {"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"}}});
  server.page("/cached",
              "<p>cached</p><script src='/bundle.js'></script><script src='/data.js'></script>"
              "<script src='/dated.js'></script>");
  server.page("/away", "<p>away</p>");
  // Every request for a script after its first one asked whether the copy held is still
  // good, and got no body back (the engine may ask twice in one load: once for its preload).
  const auto only_revalidated = [&](const std::string& path) -> ::testing::AssertionResult {
    const std::vector<std::string> answered_304 = server.revalidated();
    const auto revalidations = std::count(answered_304.begin(), answered_304.end(), path);
    const int requests = server.times_requested(path);
    if (requests >= 2 && revalidations == requests - 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << ": " << requests << " requests, " << revalidations << " answered 304";
  };
  const auto scripts_ran = [&] {
    return wait_for_js(
        "window.bundle === 1 && window.data === 'fresh' && window.dated === 'fresh'");
  };
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/cached")));
    ASSERT_TRUE(scripts_ran());
    ASSERT_TRUE(load(server.url("/away")));
    ASSERT_TRUE(load(server.url("/cached")));
    ASSERT_TRUE(scripts_ran());
    EXPECT_EQ(server.times_requested("/bundle.js"), 1);
    EXPECT_TRUE(only_revalidated("/data.js"));
    EXPECT_TRUE(only_revalidated("/dated.js"));
    // The engine writes its cache to disk a moment after a load; a real session lasts longer
    // than this one, so wait for the bundle's copy before quitting.
    EXPECT_TRUE(run_until([&] { return cache_holds_a_file_of(bundle_body.size()); }));
  });
  // The next launch still has the bundle on disk.
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/cached")));
    ASSERT_TRUE(scripts_ran());
    EXPECT_EQ(server.times_requested("/bundle.js"), 1);
    EXPECT_TRUE(only_revalidated("/data.js"));
    EXPECT_TRUE(only_revalidated("/dated.js"));
  });
}

}  // namespace
}  // namespace e2e
