// A write that fails half-way (here: the file-size limit, standing in for a full disk) must
// leave the previous file whole and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "base/files.h"
#include "shell_fixture.h"

namespace {

TEST(WriteFileAtomically, ReplacesTheFileWhole) {
  shell_test::TempDir dir;
  auto file = dir.path() / "server.json";
  ASSERT_TRUE(base::write_file_atomically(file, "old"));
  ASSERT_TRUE(base::write_file_atomically(file, "new contents"));
  EXPECT_EQ(shell_test::read_file(file), "new contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, AFailedWriteLeavesTheOldFileIntact) {
  shell_test::TempDir dir;
  auto file = dir.path() / "server.json";
  ASSERT_TRUE(base::write_file_atomically(file, R"({"server":"http://old/"})"));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes beyond 16 bytes fail with EFBIG, as a full disk would fail them.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto written = base::write_file_atomically(file, std::string(4096, 'x'));
    _exit(!written && written.error().find("(os error 27)") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed with EFBIG";
  EXPECT_EQ(shell_test::read_file(file), R"({"server":"http://old/"})");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, MissingFolderIsReportedWithTheSystemText) {
  shell_test::TempDir dir;
  auto written = base::write_file_atomically(dir.path() / "absent" / "server.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

}  // namespace
