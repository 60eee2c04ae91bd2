// Reading a response's wish to be saved, and the file name the Save dialog proposes.
#include "framework/download_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Downloads, AttachmentIsTheDispositionsTypeAsTheEngineReadsIt) {
  struct Case {
    const char* header;
    bool attachment;
  };
  // Only the text before the first ";" counts, trimmed and compared without regard to case: "
  // ATTACHMENT ;filename=notes.txt" gives "ATTACHMENT". It has to match as a whole word, so
  // "attachments" fails.
  const Case cases[] = {
      {"attachment", true},
      {"attachment; filename=\"notes.txt\"", true},
      {"  ATTACHMENT ;filename=notes.txt", true},
      {"\tAttachment\t", true},
      {"attachment;", true},
      {"inline", false},
      {"inline; filename=attachment", false},
      {"attachments", false},
      {"form-data; name=attachment", false},
      {"", false},
      {";attachment", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fw::is_attachment(c.header), c.attachment) << "'" << c.header << "'";
}

TEST(Downloads, SuggestedNamesStayOneFileName) {
  struct Case {
    std::string suggested;
    std::string proposed;
  };
  // Slashes, backslashes and control characters each become "_", and leading dots and outer spaces
  // are removed. "../../.bashrc" thus turns into ".._.._.bashrc" and then "_.._.bashrc". When
  // nothing is left, the fallback name is used.
  const Case cases[] = {
      {"notes.txt", "notes.txt"},
      {"Résumé 2024.pdf", "Résumé 2024.pdf"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b\\c.txt", "a_b_c.txt"},
      {".hidden", "hidden"},
      {"..", "download"},
      {" . notes.txt ", "notes.txt"},
      {"line\nbreak\t.txt", "line_break_.txt"},
      {"bell\x07\x7f", "bell__"},
      {"", "download"},
      {"   ", "download"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fw::safe_file_name(c.suggested), c.proposed) << "'" << c.suggested << "'";
  // The second argument replaces "download" as the fallback.
  EXPECT_EQ(fw::safe_file_name("", "export.csv"), "export.csv");
}

TEST(Downloads, LongNamesAreCutAtACharacterKeepingTheExtension) {
  // 'é' is two bytes: a cut through one would leave half a character.
  std::string stem;
  // 200 characters make 400 bytes, well past the limit of 240 even before the extension.
  for (int i = 0; i < 200; ++i) stem += "é";
  const std::string name = fw::safe_file_name(stem + ".txt");
  EXPECT_LE(name.size(), 240u);
  // The lower bound catches a cut that throws away much more than it has to.
  EXPECT_GT(name.size(), 200u);
  EXPECT_EQ(name.substr(name.size() - 4), ".txt");
  EXPECT_EQ(name.substr(0, name.size() - 4), stem.substr(0, name.size() - 4));
  EXPECT_EQ((name.size() - 4) % 2, 0u) << "cut inside a character";

  // An "extension" that is most of the name is not kept whole.
  const std::string dotted = "a." + std::string(300, 'x');
  // The name has 302 bytes, and the cut keeps "a." and 238 of the 300 x's.
  EXPECT_EQ(fw::safe_file_name(dotted), dotted.substr(0, 240));
}

}  // namespace
