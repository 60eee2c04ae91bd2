// The one way the app keeps a setting on disk.
#include "framework/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;

struct TempFolder {
  TempFolder() {
    // mkdtemp writes the final name over the X's, so it needs a writable buffer of our own.
    std::string pattern = (fs::temp_directory_path() / "settings-file-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};

TEST(SettingsFile, WritesIntoAFolderItMakesAndReadsBack) {
  TempFolder temp;
  // The folder in between does not exist yet; the first write has to make it.
  const fw::SettingsFile file(temp.path / "app.tarnwick.desktop" / "keep-running.json");
  EXPECT_EQ(file.read(), std::nullopt);
  ASSERT_TRUE(file.write("{\"on\":true}"));
  EXPECT_EQ(file.read(), "{\"on\":true}");
  ASSERT_TRUE(file.write("{\"on\":false}"));
  EXPECT_EQ(file.read(), "{\"on\":false}");
  // Counts the entries of the folder: after two writes only the settings file itself may be there.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.path()->parent_path()), {}), 1)
      << "a temporary file was left";

  ASSERT_TRUE(file.remove());
  EXPECT_EQ(file.read(), std::nullopt);
  EXPECT_TRUE(file.remove()) << "removing what is not there is no failure";
}

TEST(SettingsFile, ASecretGetsItsModeFromTheStart) {
  TempFolder temp;
  const fw::SettingsFile file(temp.path / "client.p12");
  ASSERT_TRUE(file.write("secret", 0600));
  struct stat info {};
  ASSERT_EQ(::stat(file.path()->c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SettingsFile, WithoutASettingsFolderNothingIsReadAndWritesFailSaying) {
  // No path at all, as opposed to a path with no file behind it. Reading looks the same in both
  // cases, but here remove() fails, while for a missing file it succeeds.
  const fw::SettingsFile nowhere(std::nullopt);
  EXPECT_EQ(nowhere.read(), std::nullopt);
  auto written = nowhere.write("x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "there is no settings folder to keep it in");
  EXPECT_FALSE(nowhere.remove());
}

TEST(SettingsFile, AFolderThatCannotBeMadeIsReportedWithTheSystemText) {
  TempFolder temp;
  // A file stands where the settings folder would be.
  ASSERT_TRUE(fw::SettingsFile(temp.path / "blocked").write("a file"));
  // Making the folder "blocked" runs into a regular file, which Linux reports as ENOTDIR, number
  // 20. The error text has to carry that number.
  auto written = fw::SettingsFile(temp.path / "blocked" / "server.json").write("x");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("(os error 20)"), std::string::npos) << written.error();
}

}  // namespace
