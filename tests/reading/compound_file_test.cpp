// The compound-file layer's own reading of a compound file's tables
// (reading/compound_file.h), alone: header counts taken as advisory, chains
// followed with every bound kept, and never a byte read outside the file.
#include "reading/compound_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/compound_file_writer.h"

namespace reading = cellsift::reading;

namespace {

// Reads of `file` that count the reads asked for outside it, which fail.
struct FileReads {
  const std::string& file;
  size_t outside = 0;
  reading::ReadAt reader() {
    return [this](uint64_t offset, uint8_t* into, size_t size) {
      if (offset > file.size() || size > file.size() - offset) {
        ++outside;
        return false;
      }
      std::memcpy(into, file.data() + offset, size);
      return true;
    };
  }
};

// The workbook stream that the own reading finds in `file`, read, or none.
std::optional<std::string> ownReading(const std::string& file, size_t& outside) {
  FileReads reads{file};
  const reading::ReadAt read = reads.reader();
  const std::optional<reading::CompoundStream> found = reading::findWorkbookStream(read, file.size());
  std::optional<std::string> stream;
  if (found) {
    std::string bytes(found->size, '\0');
    if (reading::readCompoundStream(read, *found, reinterpret_cast<uint8_t*>(bytes.data()))) stream = bytes;
  }
  outside = reads.outside;
  return stream;
}

std::string bytesOf(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST(CompoundFileTables, HeaderCountsAreAdvisoryAndBrokenChainsAreRefused) {
  for (const biffbuild::CompoundDamage& c : biffbuild::compoundDamages()) {
    SCOPED_TRACE(c.what);
    const std::string stream = bytesOf(c.big ? 20000 : 1031);
    biffbuild::RawCompoundFile file = biffbuild::rawCompoundFile("Workbook", stream, c.fatInDifat);
    c.damage(file);
    size_t outside = 0;
    const std::optional<std::string> read = ownReading(file.bytes, outside);
    EXPECT_EQ(read.has_value(), c.ownRead);
    if (read) {
      EXPECT_TRUE(*read == stream) << "not the stream written";
    }
    EXPECT_EQ(outside, 0u);
  }
}

// "Workbook" before "Book", in any capitals, found through the tree of the
// root's children; a stream by another name is no workbook stream.
TEST(CompoundFileTables, TheWorkbookStreamIsFoundByItsName) {
  const std::string stream = bytesOf(700);
  for (const char* name : {"Workbook", "WORKBOOK", "Book", "book"}) {
    SCOPED_TRACE(name);
    const biffbuild::RawCompoundFile file = biffbuild::rawCompoundFile(name, stream);
    FileReads reads{file.bytes};
    const std::optional<reading::CompoundStream> found =
        reading::findWorkbookStream(reads.reader(), file.bytes.size());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, name);
    EXPECT_EQ(found->size, stream.size());
  }
  size_t outside = 0;
  EXPECT_FALSE(ownReading(biffbuild::rawCompoundFile("Workbooks", stream).bytes, outside).has_value());
}

// A file cut anywhere gives its stream whole, as written, when the cut comes
// after the stream's last byte (the tables lie before it), and nothing
// otherwise; no read goes past the cut.
TEST(CompoundFileTables, AFileCutShortGivesItsWholeStreamOrNone) {
  for (const bool big : {false, true}) {
    const std::string stream = bytesOf(big ? 9000 : 1500);
    const biffbuild::RawCompoundFile file = biffbuild::rawCompoundFile("Workbook", stream);
    const size_t end = biffbuild::RawCompoundFile::sectorOffset(file.streamSectors[0]) + stream.size();
    std::vector<size_t> cuts{end - 1, end, file.bytes.size() - 1};
    for (size_t cut = 0; cut < end; cut += 97) cuts.push_back(cut);
    for (const size_t cut : cuts) {
      SCOPED_TRACE(cut);
      size_t outside = 0;
      const std::optional<std::string> found = ownReading(file.bytes.substr(0, cut), outside);
      EXPECT_EQ(found.has_value(), cut >= end);
      if (found) {
        EXPECT_TRUE(*found == stream);
      }
      EXPECT_EQ(outside, 0u);
    }
  }
}

}  // namespace
