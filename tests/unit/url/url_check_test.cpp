// Runs the url-check tool on a few JSON lines, a bad one among them, and checks each output line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Feeds the input to the tool through a temporary file, because popen with "r" gives only the
// output side of the child. Returns the newline-terminated output lines without their newlines.
std::vector<std::string> run_url_check(const std::string& input) {
  char path[] = "/tmp/url-check-test-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_NE(fd, -1);
  close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes the file before
  // the shell opens it.
  std::ofstream(path) << input;
  const std::string command = std::string(URL_CHECK_PATH) + " < " + path;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::vector<std::string> lines;
  std::string line;
  // EXPECT_NE does not stop the function, so a failed popen still has to be kept away from fgetc
  // and pclose.
  if (pipe != nullptr) {
    int ch;
    while ((ch = std::fgetc(pipe)) != EOF) {
      if (ch == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(static_cast<char>(ch));
      }
    }
    // Zero here means that rejected lines do not change the tool's exit status.
    EXPECT_EQ(pclose(pipe), 0);
  }
  std::remove(path);
  return lines;
}

TEST(UrlCheckTool, AnswersEveryLineAndSurvivesBadOnes) {
  const auto lines = run_url_check(R"({"input": "HTTP://MyServer:9876/a/../b?q#f", "base": null})"
                                   "\n"
                                   R"({"input": "../x", "base": "http://h/a/b"})"
                                   "\n"
                                   "this is not json\n"
                                   R"({"input": "x"})"
                                   "\n"
                                   R"({"input": "x", "base": "not a base"})"
                                   "\n"
                                   R"({"base": "http://h/"})"
                                   "\n"
                                   R"({"input": "sc:\ud800"})"
                                   "\n");
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(lines.size(), 7u);
  // Comparing the whole string also pins the order of the fields.
  EXPECT_EQ(lines[0],
            R"({"href":"http://myserver:9876/b?q#f","origin":"http://myserver:9876",)"
            R"("protocol":"http:","username":"","password":"","host":"myserver:9876",)"
            R"("hostname":"myserver","port":"9876","pathname":"/b","search":"?q","hash":"#f"})");
  // The base path /a/b resolves from /a/, and ".." climbs to /, giving /x.
  EXPECT_NE(lines[1].find(R"("href":"http://h/x")"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(R"("error")"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], R"({"failure":true})");
  // The base is parsed first, so its failure decides the answer.
  EXPECT_EQ(lines[4], R"({"failure":true})");
  EXPECT_NE(lines[5].find(R"("error")"), std::string::npos) << lines[5];
  // A lone surrogate reaches the parser as U+FFFD.
  EXPECT_NE(lines[6].find(R"("href":"sc:%EF%BF%BD")"), std::string::npos) << lines[6];
}

}  // namespace
