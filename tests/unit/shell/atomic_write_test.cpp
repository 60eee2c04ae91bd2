// A write that fails half-way (here: the file-size limit, standing in for a full disk) must
// leave the previous file whole and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "base/files.h"
#include "shell_fixture.h"

namespace {

// Runs base::write_file_atomically and base::ReplacementFile on real files, with a fresh temporary
// folder for each test. A ReplacementFile goes through create, write and commit, and the tests
// step in between: they drop it uncommitted, swap its temporary file or spoil the target. Most
// checks come in pairs: the target's contents, and the number of entries in its folder, where a
// forgotten temporary file would show up as one too many.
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

  // The size limit and the ignored signal apply to a whole process, so a child takes them on and
  // the parent can go on writing files normally.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes beyond 16 bytes fail with EFBIG, as a full disk would fail them.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 16 bytes, so the 4096-byte write cannot fit. With SIGXFSZ
    // ignored, the write returns an error instead of the signal ending the child.
    rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto written = base::write_file_atomically(file, std::string(4096, 'x'));
    // _exit skips destructors and exit handlers, so the child does not run the destructor of dir,
    // whose folder the parent still has to inspect. Error 27 is EFBIG on Linux.
    _exit(!written && written.error().find("(os error 27)") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal has to stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed with EFBIG";
  EXPECT_EQ(shell_test::read_file(file), R"({"server":"http://old/"})");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, MissingFolderIsReportedWithTheSystemText) {
  shell_test::TempDir dir;
  auto written = base::write_file_atomically(dir.path() / "absent" / "server.json", "x");
  ASSERT_FALSE(written);
  // ENOENT is 2 on Linux. The missing parent folder is reported, not created.
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

// Counts direct entries only, so a folder counts as one whatever it holds. A default-constructed
// directory_iterator is the end of the range.
std::size_t entries_in(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(ReplacementFile, OnlyACommitReplacesTheTarget) {
  shell_test::TempDir dir;
  const auto target = dir.path() / "notes.txt";
  ASSERT_TRUE(base::write_file_atomically(target, "old"));

  {
    // The enclosing block ends this object's life without a commit, and its destructor has to
    // remove the temporary file.
    auto dropped = base::ReplacementFile::create(target);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write("never committed"));
    // Sharing the target's folder keeps both files on one filesystem, which a rename needs.
    EXPECT_EQ(dropped->temporary_path().parent_path(), dir.path());
    EXPECT_EQ(entries_in(dir.path()), 2u);
  }
  EXPECT_EQ(shell_test::read_file(target), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u) << "the dropped replacement stayed";

  auto kept = base::ReplacementFile::create(target);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->write("new"));
  ASSERT_TRUE(kept->commit());
  EXPECT_EQ(shell_test::read_file(target), "new");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// The web engine saves a download by putting a file of its own at the temporary path.
TEST(ReplacementFile, ContentWrittenByAnotherWriterIsCommitted) {
  shell_test::TempDir dir;
  const auto target = dir.path() / "saved.bin";
  auto file = base::ReplacementFile::create(target);
  ASSERT_TRUE(file);
  // The file made by create is gone after this and a different one takes its path, so commit has
  // to go by the path and not by the file first opened.
  std::filesystem::remove(file->temporary_path());
  ASSERT_TRUE(base::write_file_atomically(file->temporary_path(), "from elsewhere"));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(shell_test::read_file(target), "from elsewhere");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplacementFile, FailuresLeaveTheTargetAsItWasAndNoTemporaryFile) {
  shell_test::TempDir dir;
  // interfere runs between write and commit; error is the exact text commit must then return.
  struct Case {
    const char* name;
    std::function<void(const base::ReplacementFile&)> interfere;
    std::string error;
  };
  const Case cases[] = {
      {"the temporary file vanished",
       [](const base::ReplacementFile& f) { std::filesystem::remove(f.temporary_path()); },
       "No such file or directory (os error 2)"},
      {"the target became a folder that is not empty",
       [](const base::ReplacementFile& f) {
         std::filesystem::remove(f.target());
         std::filesystem::create_directories(f.target() / "inside");
       },
       "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps the entry count below free of the other case's files.
    const auto folder = dir.path() / c.name;
    std::filesystem::create_directories(folder);
    const auto target = folder / "target";
    ASSERT_TRUE(base::write_file_atomically(target, "old"));
    auto file = base::ReplacementFile::create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new"));
    c.interfere(*file);
    const auto temp = file->temporary_path();
    auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(temp));
    // In the second case the target is itself a folder holding "inside", which still counts as one
    // entry.
    EXPECT_EQ(entries_in(folder), 1u) << "only the target should be left";
  }
}

TEST(ReplacementFile, NewFilesGetTheModeAskedFor) {
  shell_test::TempDir dir;
  const auto target = dir.path() / "client.p12";
  ASSERT_TRUE(base::write_file_atomically(target, "secret", 0600));
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // The mask drops the file-type bits: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
