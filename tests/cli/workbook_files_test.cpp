// Files as people have them: .xls compound files, bare BIFF streams, and files
// that are no workbook at all; and the real files of the shared corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command_runner.h"
#include "ole2_writer.h"
#include "support/compound_file_writer.h"
#include "support/stream_builder.h"

namespace {

using clitest::cellsift;
using clitest::TempFile;
namespace fs = std::filesystem;

// Two sheets with little in them, the counterpart of bigBook. The only cell of Second is at row 3,
// column 2, so the rows and columns before it are empty. There is no sheet named Big here, so
// asking for that name exercises a failed lookup.
std::string smallBook() {
  return biffbuild::workbook(
      {{"First", biffbuild::numberRecord(0, 0, 1.5) + biffbuild::labelRecord(1, 0, "x")},
       {"Second", biffbuild::numberRecord(3, 2, -2)}});
}

// A workbook of more than 4096 bytes, so that its stream sits in the compound
// file's big sectors rather than its mini stream.
std::string bigBook() {
  // A NUMBER record takes 18 bytes, 4 of header and 14 of body, so 600 of them come to 10800
  // bytes, well past the 4096 limit. Fewer than about 228 rows could let the stream fall back into
  // the mini stream.
  std::string cells;
  for (uint16_t r = 0; r < 600; ++r) cells += biffbuild::numberRecord(r, 0, r * 0.5);
  return biffbuild::workbook({{"Big", cells}});
}

TEST(PlainlyNoWorkbook, EachGetsOneLineAndExitStatusTwo) {
  // The phrase in what stands between "is " and ", not an .xls workbook" in the expected message,
  // so it must match the command's wording to the letter, article included.
  struct Case {
    std::string bytes;
    const char* what;
  };
  // Texts with zero bytes are built with an explicit length, since a plain literal would end at
  // its first zero. The zip cases start with the same four bytes and the two XML cases with the
  // same declaration, so what follows has to decide between them. The second HTML case has a byte
  // order mark and spaces in front of its tag.
  const Case cases[] = {
      {std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml....xl/workbook.xml",
       "an Office Open XML workbook (.xlsx, a zip archive)"},
      {std::string("PK\x03\x04\x14\x00\x00\x00", 8) +
           "mimetypeapplication/vnd.oasis.opendocument.spreadsheet",
       "an OpenDocument spreadsheet (.ods, a zip archive)"},
      {std::string("PK\x03\x04\x0a\x00", 6) + "data.bin", "a zip archive"},
      {"<html><body><table><tr><td>1</td></tr></table></body></html>\n", "an HTML document"},
      {"\xEF\xBB\xBF  <!DOCTYPE html>\n<html>", "an HTML document"},
      {"<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">",
       "an XML Spreadsheet 2003 file"},
      {"<?xml version=\"1.0\"?>\n<note>hi</note>\n", "an XML document"},
      {"name,value\nalpha,1\nbeta,2\n", "a plain text file"},
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "a PDF document"},
      {std::string("\xFF\xFEn\0a\0", 6), "a UTF-16 text file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is saved under the same .xls name, so the differing answers can only come from the
    // bytes.
    TempFile file(c.bytes, "saved-as.xls");
    const auto run = cellsift({file.path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a second line or an added warning fails the test
    // as well.
    EXPECT_EQ(run.err, "cellsift: " + file.path() + " is " + c.what +
                           ", not an .xls workbook (expected an OLE2 compound file or a BIFF stream)\n");
    // --json does not change what the command can read.
    EXPECT_EQ(cellsift({"--json", file.path()}).status, 2);
  }
}

TEST(PlainlyNoWorkbook, OtherBytesGoToThePlugInWhichJudgesThem) {
  TempFile file(std::string("\x01\x02\x03\x04\x05\x06\x07\x00", 8));
  const auto run = cellsift({file.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "cellsift: " + file.path() +
                " cannot be read: the stream ends before any sheet: it looks damaged or truncated\n");
  const auto exact = cellsift({"--exact", file.path()});
  EXPECT_EQ(exact.status, 1);
  EXPECT_EQ(exact.err.rfind("Error (Corvane:gridfetch:FormatError): ", 0), 0u) << exact.err;
}

// A sheet listed at the stream's start, where the globals are: the list names it, so
// asking for it by that name or its place says the list is damaged, never "no sheet".
TEST(PlainlyNoWorkbook, ASheetListedAtTheGlobalsIsDamagedNotMissing) {
  biffbuild::StreamBuilder s;
  s.bof().boundSheet("Dup", true, 0, 0).boundSheet("Dup").eof();
  s.sheet().number(0, 0, 2).eof();
  TempFile file(s.bytes());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{file.path(), "Dup"}, {"--sheet-index", "1", file.path()}}) {
    const auto run = cellsift(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cellsift: " + file.path() +
                           " cannot be read: its sheet list puts that sheet at the stream's start, where the "
                           "workbook globals are: it looks damaged\n");
  }
  EXPECT_EQ(cellsift({"--sheet-index", "2", file.path()}).out, "2\n");
  EXPECT_EQ(cellsift({"--exact", file.path(), "Dup"}).out, "2\n");
}

TEST(Encrypted, AWorkbookWithFilePassIsRefusedButJsonStillCalls) {
  biffbuild::StreamBuilder s;
  s.bof();
  s.record(0x002F, biffbuild::Body().u16(0).u16(0x1234).u16(0x5678).str());  // FILEPASS, XOR
  s.boundSheet("Locked");
  s.eof();
  s.sheet();
  s.number(0, 0, 1);
  s.eof();
  TempFile file(s.bytes());
  const auto run = cellsift({"--exact", file.path(), "Locked"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "cellsift: " + file.path() + " is encrypted (password-protected); cellsift cannot read it\n");
  const auto json = cellsift({"--call", file.path(), "Locked"});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"data\": [1]"), std::string::npos) << json.out;
}

class CompoundFiles : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests of this fixture can call
  // ole2File without checking for themselves.
  void SetUp() override {
    if (!clitest::canWriteOle2()) GTEST_SKIP() << "built without libgsf: no compound files to write";
  }
};

TEST_F(CompoundFiles, TheWorkbookStreamGivesWhatTheBareStreamGives) {
  // One stream for each way a compound file stores data: smallBook for the mini stream, bigBook
  // for the big sectors.
  for (const auto& stream : {smallBook(), bigBook()}) {
    // The stream's name is to be found whatever its case, under both of its usual names.
    for (const char* streamName : {"Workbook", "Book", "BOOK", "workbook"}) {
      SCOPED_TRACE(std::string(streamName) + ", " + std::to_string(stream.size()) + " bytes");
      TempFile bare(stream, "book.biff");
      // A second stream lies beside the workbook, so the right one has to be picked by name and
      // not merely by being there.
      TempFile xls(clitest::ole2File({{"\x05SummaryInformation", "abc"}, {streamName, stream}}));
      const auto dumped = cellsift({"--exact", "--dump-stream", xls.path()});
      EXPECT_EQ(dumped.status, 0) << dumped.err;
      // Comparing inside EXPECT_TRUE keeps a failure from printing kilobytes of binary data.
      EXPECT_TRUE(dumped.out == stream);
      for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--call"}}) {
        // The empty string stands for no sheet argument. First exists only in smallBook and Big
        // only in bigBook, so each stream is also asked for a sheet it lacks, and the two failures
        // must agree in status and text.
        for (const char* sheet : {"", "First", "Big"}) {
          std::vector<std::string> a = extra, b = extra;
          a.push_back(xls.path());
          b.push_back(bare.path());
          // An empty name is left out altogether, because passing it would be an argument of its
          // own and not the absence of one.
          if (*sheet) {
            a.push_back(sheet);
            b.push_back(sheet);
          }
          const auto fromXls = cellsift(a);
          const auto fromBare = cellsift(b);
          EXPECT_EQ(fromXls.status, fromBare.status);
          EXPECT_EQ(fromXls.out, fromBare.out);
          // The notes name the file: FILE for both.
          const auto named = [](std::string err, const std::string& path) {
            // The search resumes where FILE was just put in, and ends because FILE cannot contain
            // the longer path. "cellsift: /tmp/x/book.biff is" becomes "cellsift: FILE is", so
            // messages about two paths can be compared.
            for (size_t at = err.find(path); at != std::string::npos; at = err.find(path, at))
              err.replace(at, path.size(), "FILE");
            return err;
          };
          EXPECT_EQ(named(fromXls.err, xls.path()), named(fromBare.err, bare.path()));
        }
      }
    }
  }
}

// A stream of a few MiB comes out of its compound file in several reads, and
// gives what the same bytes give as a bare stream.
TEST_F(CompoundFiles, AFileOfSomeMegabytesGivesWhatTheBareStreamGives) {
  std::string cells;
  // The row counter is wider than a row number: a 16-bit one would wrap from 65535 to 0 and the
  // loop would never end. The cast to 16 bits in the body loses nothing, as r stays below 65536.
  for (uint32_t r = 0; r < 65536; ++r) {
    for (uint16_t c = 0; c < 3; ++c)
      cells += biffbuild::numberRecord(static_cast<uint16_t>(r), c, r + c * 0.25);
  }
  const std::string stream = biffbuild::workbook({{"Large", cells}});
  // 65536 rows of 3 cells are 196608 records of 18 bytes, about 3.4 MiB. The check keeps the test
  // from quietly shrinking to a stream that fits in one read.
  ASSERT_GT(stream.size(), size_t{3} << 20);
  TempFile bare(stream, "large.biff");
  TempFile xls(clitest::ole2File({{"Workbook", stream}}));
  const auto dumped = cellsift({"--exact", "--dump-stream", xls.path()});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_TRUE(dumped.out == stream);
  const auto fromXls = cellsift({"--exact", "--summary", xls.path(), "Large"});
  const auto fromBare = cellsift({"--exact", "--summary", bare.path(), "Large"});
  EXPECT_EQ(fromXls.status, 0) << fromXls.err;
  EXPECT_EQ(fromXls.out, fromBare.out);
  // 65536 times 3. Equal summaries alone would also pass if both runs lost the same cells, so the
  // count is checked on its own.
  EXPECT_NE(fromXls.out.find("numbers: 196608\n"), std::string::npos) << fromXls.out;
}

// Book is written first, so taking the first stream that fits would give Five. Both streams come
// from the same builder, and only the sheet name tells which one was read.
TEST_F(CompoundFiles, WorkbookIsReadBeforeBook) {
  const std::string biff8 = biffbuild::workbook({{"Eight", biffbuild::numberRecord(0, 0, 8)}});
  const std::string biff5 = biffbuild::workbook({{"Five", biffbuild::numberRecord(0, 0, 5)}});
  TempFile xls(clitest::ole2File({{"Book", biff5}, {"Workbook", biff8}}));
  EXPECT_EQ(cellsift({"--exact", "--names", xls.path()}).out, "Eight\n");
}

TEST_F(CompoundFiles, WithoutAWorkbookStreamOneLineSaysWhatIsThere) {
  // The text in err follows the file's path directly, hence its leading space.
  struct Case {
    std::vector<std::pair<std::string, std::string>> streams;
    std::string err;
  };
  // The first case writes WordDocument before 1Table but expects them listed the other way round,
  // so the list does not follow the order of writing. The last case has no telling stream name and
  // gets the general wording.
  const Case cases[] = {
      {{{"WordDocument", "w"}, {"1Table", "t"}},
       " is a Word document (an OLE2 compound file) without a workbook stream: expected a 'Workbook' or "
       "'Book' "
       "stream, found 1Table, WordDocument\n"},
      {{{"EncryptedPackage", "e"}, {"EncryptionInfo", "i"}},
       " is a password-protected Office Open XML file (.xlsx or similar) (an OLE2 compound file) without a "
       "workbook stream: expected a 'Workbook' or 'Book' stream, found EncryptedPackage, EncryptionInfo\n"},
      {{{"Data", "d"}},
       " is an OLE2 compound file without a workbook stream: expected a 'Workbook' or 'Book' stream, found "
       "Data\n"},
  };
  for (const auto& c : cases) {
    TempFile xls(clitest::ole2File(c.streams));
    const auto run = cellsift({"--exact", xls.path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cellsift: " + xls.path() + c.err);
  }
}

// A damaged or cut compound file exits 1, as a damaged or cut stream that the
// plug-in refuses does; a compound file that holds an empty stream is no workbook.
TEST_F(CompoundFiles, ADamagedOrTruncatedContainerExitsOne) {
  const std::string whole = clitest::ole2File({{"Workbook", bigBook()}});
  // The cuts leave the 8-byte signature alone, part of the header, the 512-byte header exactly,
  // the header with 512 bytes after it, half the file, and all but the last 512 bytes. bigBook
  // makes the file long enough for the last two to lie beyond the fixed ones.
  const size_t cuts[] = {8, 200, 512, 1024, whole.size() / 2, whole.size() - 512};
  for (const size_t cut : cuts) {
    SCOPED_TRACE(cut);
    TempFile xls(whole.substr(0, cut));
    const auto run = cellsift({"--exact", xls.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(clitest::lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("damaged or truncated OLE2 compound file"), std::string::npos) << run.err;
  }
  // An empty workbook stream.
  TempFile empty(clitest::ole2File({{"Workbook", ""}}));
  const auto run = cellsift({"--exact", empty.path()});
  // Here the container itself is sound, so the status is 2 and the message names the stream, where
  // the cuts above gave 1.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "cellsift: " + empty.path() +
                ": the 'Workbook' stream of this OLE2 compound file is empty; expected a BIFF workbook\n");
}

// The directory entry named `name` in the compound file `file`, whose
// directory fits in its first sector (as the small files libgsf writes here do):
// its offset in the file.
size_t directoryEntry(const std::string& file, const std::string& name) {
  const auto u32 = [&](size_t at) {
    uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(file[at + i])} << (8 * i);
    return value;
  };
  const size_t sectorSize = size_t{1} << static_cast<uint8_t>(file[0x1E]);
  const size_t directory = std::max<size_t>(512, sectorSize) + u32(0x30) * sectorSize;
  std::string utf16;
  for (const char c : name) utf16 += std::string{c, '\0'};
  for (size_t entry = directory; entry + 128 <= directory + sectorSize; entry += 128) {
    if (file.compare(entry, utf16.size(), utf16) == 0 && file[entry + utf16.size()] == '\0') return entry;
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

void putU32(std::string& file, size_t at, uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
}

// A compound file whose directory is damaged so that libgsf passes its
// workbook stream over is a damaged file (exit 1), as one cut short is: not
// one without a workbook stream (exit 2).
TEST_F(CompoundFiles, ADamagedDirectoryIsADamagedFileNotOneWithoutAWorkbookStream) {
  const std::string whole = clitest::ole2File({{"Workbook", smallBook()}});
  const size_t root = directoryEntry(whole, "Root Entry");
  const size_t workbook = directoryEntry(whole, "Workbook");
  struct Case {
    const char* what;
    size_t at;  // the field patched, a 32-bit one
    uint32_t value;
    std::string why;
  };
  const Case cases[] = {
      {"the root's child is the root", root + 76, 0, "that its tree of entries does not reach"},
      {"a stream of 2 GiB", workbook + 120, 0x80000000u,
       "of 2147483648 bytes, more than the file holds (" + std::to_string(whole.size()) + " bytes)"},
      {"a stream of 4 GiB less a byte", workbook + 120, 0xFFFFFFFFu,
       "of 4294967295 bytes, more than the file holds (" + std::to_string(whole.size()) + " bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = whole;
    putU32(damaged, c.at, c.value);
    TempFile xls(damaged);
    for (const char* reading : {"--all-sheets", "--exact"}) {
      const auto run = cellsift({reading, xls.path()});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "cellsift: " + xls.path() +
                             " is a damaged OLE2 compound file: its directory holds a " +
                             "'Workbook' stream " + c.why + "; expected an .xls workbook\n");
    }
  }
}

// A compound file whose tables contradict each other: a count in the header
// that the chains do not bear out is passed over, as other readers pass it
// over, and the stream read whole; a chain that loops, ends early or leaves the
// file, or a FAT that cannot be found, is a damaged file (exit 1, one line),
// unless libgsf reads the stream whole without it.
TEST_F(CompoundFiles, HeaderCountsAreAdvisoryAndBrokenChainsAreDamage) {
  for (const biffbuild::CompoundDamage& c : biffbuild::compoundDamages()) {
    SCOPED_TRACE(c.what);
    const std::string book = c.big ? bigBook() : smallBook();
    biffbuild::RawCompoundFile file = biffbuild::rawCompoundFile("Workbook", book, c.fatInDifat);
    c.damage(file);
    TempFile xls(file.bytes);
    const auto run = cellsift({"--exact", "--dump-stream", xls.path()});
    if (c.read) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(run.out == book) << "not the stream written";
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(clitest::lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("cellsift: " + xls.path() + " is a damaged", 0), 0u) << run.err;
  }
}

// ---- the shared corpus of real files ----------------------------------------

struct CorpusFile {
  // Paths, not contents: the real workbook, and the file that holds the bytes of its workbook
  // stream.
  std::string xls;
  std::string biff;
};

// The first, middle and last of a list's entries: enough sheets of a workbook to
// catch a wrong one, while the test stays quick.
std::vector<size_t> someOf(size_t count) {
  // The set drops repeats and keeps the order: a count of 1 gives 0; 2 gives 0 and 1; 5 gives 0, 2
  // and 4. With a count of 0, count - 1 would wrap to a huge index, so the set stays empty.
  std::set<size_t> picked;
  if (count > 0) picked = {0, count / 2, count - 1};
  return {picked.begin(), picked.end()};
}

// Pairs each file with the one named like it plus ".biff", as book.xls with book.xls.biff; a file
// without such a partner is left out. A missing folder gives an empty list, on which the callers
// skip their tests.
std::vector<CorpusFile> corpusFiles() {
  std::vector<CorpusFile> files;
  const fs::path dir = CELLSIFT_CORPUS_DIR;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.substr(name.size() - 5) == ".biff") continue;
    const fs::path biff = dir / (name + ".biff");
    if (fs::exists(biff)) files.push_back({entry.path().string(), biff.string()});
  }
  // Directory iteration has no fixed order; sorting makes runs and their failures come in the same
  // order everywhere.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.xls < b.xls; });
  return files;
}

TEST(Corpus, EveryXlsGivesItsStreamAndTheSameJsonAsTheStream) {
  const auto files = corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CELLSIFT_CORPUS_DIR << " (../shared is absent)";
  for (const auto& f : files) {
    SCOPED_TRACE(f.xls);
    const auto dumped = cellsift({"--exact", "--dump-stream", f.xls});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_TRUE(dumped.out == clitest::readFile(f.biff)) << "the stream differs from " << f.biff;

    const auto xlsList = cellsift({"--call", f.xls});
    const auto biffList = cellsift({"--call", f.biff});
    EXPECT_TRUE(xlsList.status == 0 || xlsList.status == 1);
    EXPECT_EQ(xlsList.status, biffList.status);
    EXPECT_EQ(xlsList.out, biffList.out);

    // Sheets by their names as the plug-in lists them (bytes as they stand).
    const auto names = clitest::lines(cellsift({"--exact", "--names", "--raw-text", f.biff}).out);
    for (const size_t i : someOf(names.size())) {
      const std::string& name = names[i];
      if (name.empty()) continue;
      SCOPED_TRACE(name);
      const auto fromXls = cellsift({"--call", f.xls, "--", name});
      const auto fromBiff = cellsift({"--call", f.biff, "--", name});
      EXPECT_TRUE(fromXls.status == 0 || fromXls.status == 1);
      EXPECT_EQ(fromXls.status, fromBiff.status);
      EXPECT_TRUE(fromXls.out == fromBiff.out);
    }
    // The complete reading: every sheet, as CSV, the same from both (but for the
    // name of a file's one sheet, its stem, in the lines that head the sheets).
    const auto cells = [](const std::string& file, int& status) {
      const auto run = cellsift({"--all-sheets", file});
      status = run.status;
      std::string kept;
      for (const auto& line : clitest::lines(run.out)) {
        if (line.rfind("==> ", 0) != 0) kept += line + "\n";
      }
      return kept;
    };
    int xlsStatus = 0, biffStatus = 0;
    EXPECT_TRUE(cells(f.xls, xlsStatus) == cells(f.biff, biffStatus))
        << "the complete reading differs from " << f.biff;
    EXPECT_EQ(xlsStatus, biffStatus);
  }
}

// A writer that stores the stream's count of 64-byte mini sectors where the
// header counts the mini FAT's sectors (17, where its chain holds one): its
// seven cells, as xlrd reads them from the bare stream.
TEST(Corpus, ACompoundFileThatMiscountsItsMiniFatGivesItsSevenCells) {
  const fs::path xls = fs::path(CELLSIFT_CORPUS_DIR) / "ExcelLibrary_newdoc.xls";
  std::error_code ec;
  if (!fs::exists(xls, ec)) GTEST_SKIP() << "no " << xls.string() << " (../shared is absent)";
  const auto run = cellsift({xls.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            ",1,,,\n"
            ",,,,\n"
            "9999999,,Text string,,Second string\n"
            ",,,3.45,\n"
            "32764.5,,,,\n"
            ",2017-06-05T23:59:19.764,,,\n");
}

TEST(Corpus, SheetIndexAndSheetNameAgreeOnRealFiles) {
  const auto files = corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CELLSIFT_CORPUS_DIR << " (../shared is absent)";
  size_t compared = 0;
  for (const auto& f : files) {
    const auto names = cellsift({"--exact", "--names", "--raw-text", "--quiet", f.xls});
    if (names.status != 0) continue;
    const auto list = clitest::lines(names.out);
    std::map<std::string, int> count;
    for (const auto& n : list) ++count[n];
    if (list.size() < 2) continue;
    for (const size_t i : someOf(list.size())) {
      if (list[i].empty() || count[list[i]] > 1) continue;
      SCOPED_TRACE(f.xls + " sheet " + std::to_string(i + 1));
      // --raw-text passes the listed name as it stands, and the texts of both
      // runs as bytes.
      const auto byName = cellsift({"--exact", "--quiet", "--raw-text", f.xls, "--", list[i]});
      const auto byIndex =
          cellsift({"--exact", "--quiet", "--raw-text", "--sheet-index", std::to_string(i + 1), f.xls});
      EXPECT_TRUE(byIndex.status == 0 || byIndex.status == 1);
      EXPECT_EQ(byIndex.status, byName.status);
      EXPECT_TRUE(byIndex.out == byName.out);
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
