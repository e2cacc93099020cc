// What the command does when its standard output is a terminal: a table's notes
// under the table, and no binary stream shown.
#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "support/stream_builder.h"

namespace {

using clitest::cellsift;
using clitest::Setup;
using clitest::TempFile;

Setup onTerminal() {
  Setup setup;
  setup.terminal = true;
  return setup;
}

// One sheet whose label is longer than the plug-in keeps: it notes the cut.
std::string longLabelBook() {
  return biffbuild::workbook({{"L", biffbuild::labelRecord(0, 0, std::string(256, 'z'))}});
}

TEST(Terminal, ATablesNotesComeUnderIt) {
  TempFile book(longLabelBook());
  const auto table = cellsift({"--exact", "--format", "table", book.path(), "L"}, onTerminal());
  EXPECT_EQ(table.status, 0);
  const size_t note = table.out.find("Truncating long label.\n");
  const size_t row = table.out.find("1  zzz");
  ASSERT_NE(note, std::string::npos) << table.out;
  ASSERT_NE(row, std::string::npos) << table.out;
  EXPECT_LT(row, note) << table.out;
  EXPECT_EQ(table.out.substr(note), "Truncating long label.\n");

  // Other forms on a terminal, and a table into a file, keep the notes first.
  const auto csv = cellsift({"--exact", book.path(), "L"}, onTerminal());
  EXPECT_EQ(csv.out, "Truncating long label.\n" + std::string(255, 'z') + "\n");
  const auto piped = cellsift({"--exact", "--format", "table", book.path(), "L"});
  EXPECT_EQ(piped.err, "Truncating long label.\n");
  EXPECT_NE(piped.out.find("1  zzz"), std::string::npos) << piped.out;
}

TEST(Terminal, TheStreamIsNotDumpedToIt) {
  const std::string stream = longLabelBook();
  TempFile book(stream, "book.biff");
  const auto refused = cellsift({"--dump-stream", book.path()}, onTerminal());
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(
      refused.out,
      "cellsift: --dump-stream writes the stream's binary bytes; not to a terminal: send standard output to "
      "a file or a pipe, or give -o FILE\n");

  const std::string file = book.dir() + "/stream.bin";
  const auto written = cellsift({"--dump-stream", "-o", file, book.path()}, onTerminal());
  EXPECT_EQ(written.status, 0) << written.out;
  EXPECT_EQ(written.out, "");
  EXPECT_TRUE(clitest::readFile(file) == stream);
  EXPECT_TRUE(cellsift({"--dump-stream", book.path()}).out == stream);
}

}  // namespace
