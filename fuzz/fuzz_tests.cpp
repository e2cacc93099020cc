// The fuzz target's own parts: how an input's leading bytes shape the call, the
// record parse and write-back, and the record-level mutator.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "biff/messages.h"
#include "biff_records.h"
#include "fuzz_case.h"
#include "interface/host_api.h"
#include "record_mutator.h"
#include "support/stream_builder.h"
#if CELLSIFT_FUZZ_TESTS_ENCRYPTED
#include "support/stream_encryptor.h"
#endif

namespace {

using biffbuild::Body;
using biffbuild::StreamBuilder;
using fuzzcase::Form;
using fuzzcase::NameSource;

// Two sheets, one with a number and one with a shared string. The tests rely on the order of the
// names: directory index 0 is "First", index 1 is "Second".
std::string twoSheets() {
  return biffbuild::workbook(
      {{"First", biffbuild::numberRecord(0, 0, 1)}, {"Second", biffbuild::labelSstRecord(1, 1, 0)}},
      {"alpha", "beta"});
}

std::string oneSheetOfNumbers() { return biffbuild::workbook({{"S", biffbuild::numberRecord(0, 0, 1)}}); }

// An SST carried on in two CONTINUE records, in a workbook of one sheet.
std::string continuedTable() {
  // Builds the table as one body first and then cuts it after 9 and 16 bytes. The two counts take
  // 8 bytes, so the first cut falls one byte into the first string, inside an entry and not
  // between two.
  Body table;
  table.u32(4).u32(4).bytes(biffbuild::sstString("one")).bytes(biffbuild::sstString("two"));
  table.bytes(biffbuild::sstString("three")).bytes(biffbuild::sstString("four"));
  const std::string& t = table.str();
  StreamBuilder s;
  s.bof()
      .boundSheet("S")
      .record(0x00FC, t.substr(0, 9))
      .record(0x003C, t.substr(9, 7))
      .record(0x003C, t.substr(16));
  // The cell uses index 3, the last of the four strings, so a reader has to get through both
  // CONTINUE records to resolve it.
  s.eof().sheet().labelSst(0, 0, 3).eof();
  return s.bytes();
}

// ---- the call's shape --------------------------------------------------------

TEST(FuzzShape, DecodeAndEncodeAgree) {
  // `inputs` and `usage` are the answers expected from `inputCount` and `isUsageError`; the fields
  // before them describe the call.
  struct Row {
    const char* what;
    int outputs;
    std::optional<std::string> sheet;
    fuzzcase::Shape shape;
    int inputs;
    bool usage;
  };
  // Each shape departs from the plain one in a single respect, so a failing row points at one
  // field.
  fuzzcase::Shape doubleStream, charStream, cellStream, numericName, matrixName, uint8Name, noInputs, oneMore,
      twoMore, fromDirectory, longer, shorter;
  doubleStream.stream = Form::DoubleColumn;
  charStream.stream = Form::CharRow;
  cellStream.stream = Form::CellMatrix;
  numericName.name = Form::DoubleColumn;
  matrixName.name = Form::CharMatrix;
  uint8Name.name = Form::Uint8Row;
  noInputs.noInputs = true;
  oneMore.extraInputs = 1;
  twoMore.extraInputs = 2;
  fromDirectory.nameSource = NameSource::Directory;
  fromDirectory.nameIndex = 1;
  longer.nameSource = NameSource::DirectoryLonger;
  shorter.nameSource = NameSource::DirectoryShorter;
  // Together with `numericName` alone this shows the limit of the rule on the second input: two
  // inputs with a numeric name are a usage error, three are not.
  fuzzcase::Shape numericNameOneMore = numericName;
  numericNameOneMore.extraInputs = 1;
  const Row rows[] = {
      {"plain", 2, "First", {}, 2, false},
      {"three outputs", 3, "First", {}, 2, true},
      {"stream in doubles", 1, std::nullopt, doubleStream, 1, false},
      {"stream as characters", 2, "First", charStream, 2, true},
      {"stream as a cell matrix", 0, std::nullopt, cellStream, 1, true},
      {"numeric name", 2, "First", numericName, 2, true},
      {"numeric name and one more", 2, "First", numericNameOneMore, 3, false},
      {"name as a matrix", 2, "Second", matrixName, 2, false},
      {"name in a uint8 row", 1, "First", uint8Name, 2, true},
      {"no input", 2, std::nullopt, noInputs, 0, true},
      {"no name, one more", 2, std::nullopt, oneMore, 2, true},
      {"no name, two more", 2, std::nullopt, twoMore, 3, false},
      {"name, two more", 2, "", twoMore, 4, false},
      {"directory name", 2, "", fromDirectory, 2, false},
      {"directory name longer", 2, "", longer, 2, false},
      {"directory name shorter", 2, "", shorter, 2, false},
  };
  const std::string stream = twoSheets();
  for (const Row& row : rows) {
    // The case goes through the input bytes and back, so a field that `encode` and `decode` treat
    // differently shows up in the expectations below.
    const std::string input =
        fuzzcase::encode(row.outputs, row.sheet, stream, fuzzcase::kDefaultLimit, row.shape);
    const fuzzcase::Case c = fuzzcase::decode(input);
    EXPECT_EQ(c.outputCount, row.outputs) << row.what;
    EXPECT_EQ(c.stream, stream) << row.what;
    // Whatever stands before the stream must be argument bytes, with no gap and no overlap.
    EXPECT_EQ(fuzzcase::argumentBytes(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
              input.size() - stream.size())
        << row.what;
    EXPECT_EQ(fuzzcase::inputCount(c), row.inputs) << row.what;
    EXPECT_EQ(fuzzcase::isUsageError(c), row.usage) << row.what;
    EXPECT_EQ(c.shape.plain(), row.shape.plain()) << row.what;
    // The plug-in and the checks agree on every shape.
    const standin::CallResult r = fuzzcase::call(&vokFunction, c);
    // Runs the real entry, so the prediction of `isUsageError` is held against what the plug-in
    // does and not just against the table.
    EXPECT_EQ(fuzzcase::checkResult(c, r), "") << row.what << ": " << fuzzcase::describe(c, r);
  }
}

TEST(FuzzShape, DirectoryNamesComeFromTheStream) {
  struct Row {
    NameSource source;
    uint8_t index;
    const char* name;
  };
  // `name` is what `decode` must find in the stream. Index 3 wraps over two names to 1, hence
  // "Second".
  const Row rows[] = {{NameSource::Directory, 0, "First"},
                      {NameSource::Directory, 1, "Second"},
                      {NameSource::Directory, 3, "Second"},  // the index wraps
                      {NameSource::DirectoryLonger, 0, "Firstx"},
                      {NameSource::DirectoryShorter, 1, "Secon"}};
  for (const Row& row : rows) {
    fuzzcase::Shape shape;
    shape.nameSource = row.source;
    shape.nameIndex = row.index;
    // The empty name passed to `encode` only says that a name is given; its text comes from the
    // directory.
    const fuzzcase::Case c =
        fuzzcase::decode(fuzzcase::encode(2, "", twoSheets(), fuzzcase::kDefaultLimit, shape));
    EXPECT_EQ(c.sheet, row.name);
  }
  // A stream without sheet names still gives a name, the empty one, and does not drop the name
  // input.
  fuzzcase::Shape shape;
  shape.nameSource = NameSource::Directory;
  EXPECT_EQ(fuzzcase::decode(fuzzcase::encode(2, "", "no records", fuzzcase::kDefaultLimit, shape)).sheet,
            "");
}

// Entries that get a usage error wrong: the checks must name each.
TEST(FuzzShape, UsageErrorsAreChecked) {
  // An empty `reported` marks the entry that behaves well and must pass; the others must be
  // reported with the given text.
  struct Row {
    const char* what;
    standin::PluginEntry entry;
    const char* reported;
  };
  const Row rows[] = {
      {"prints the usage line",
       [](int, vxArray*[], int, const vxArray*[]) { vokPrintf("%s", fuzzcase::kUsageLine); }, ""},
      {"prints nothing", [](int, vxArray*[], int, const vxArray*[]) {}, "printed '' on a usage error"},
      {"returns a result",
       [](int, vxArray* o[], int, const vxArray*[]) {
         vokPrintf("%s", fuzzcase::kUsageLine);
         o[0] = vxCreateDoubleMatrix_730(0, 0, 0);
       },
       "outputs handed over on a usage error"},
      {"raises",
       [](int, vxArray*[], int, const vxArray*[]) { vokErrMsgIdAndTxt(fuzzcase::kFormatErrorId, "x"); },
       "raised on a usage error"},
      {"keeps a block",
       [](int, vxArray*[], int, const vxArray*[]) {
         // The pointer is dropped on purpose, so one block is still live when the entry returns
         // although the console is right.
         vxMalloc(4);
         vokPrintf("%s", fuzzcase::kUsageLine);
       },
       "left blocks or arrays on a usage error"},
  };
  // Three outputs alone make the call a usage error, so the stream can stay empty and the inputs
  // plain.
  fuzzcase::Case c;
  c.outputCount = 3;
  for (const Row& row : rows) {
    const std::string report = fuzzcase::checkResult(c, fuzzcase::call(row.entry, c));
    if (*row.reported == '\0') {
      EXPECT_EQ(report, "") << row.what;
    } else {
      EXPECT_NE(report.find(row.reported), std::string::npos) << row.what << ": reported '" << report << "'";
    }
  }
}

// The hooks of the complete reading, by the flags' bits 6-7: each mode decodes as
// written, and its calls pass their checks, with the hooks at work.
TEST(FuzzShape, EveryHooksModeIsCalledAndChecked) {
  using Mode = fuzzcase::CompleteHooksMode;
  StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5).record(0x0042, Body().u16(1252).str());
  s.boundSheet("S", false).eof().sheet(biffbuild::kBof8, biffbuild::kVersion5);
  s.number(0, 0, 1).label(1, 0, "caf\xe9").eof();
  for (const Mode mode : {Mode::Kinds, Mode::None, Mode::All, Mode::DecodeAndFacts}) {
    fuzzcase::Shape shape;
    shape.hooks = mode;
    const std::string input =
        fuzzcase::encode(2, std::string("S"), s.bytes(), fuzzcase::kDefaultLimit, shape);
    const fuzzcase::Case c = fuzzcase::decode(input);
    const int m = static_cast<int>(mode);
    EXPECT_EQ(c.shape.hooks, mode) << m;
    EXPECT_EQ(c.outputCount, 2) << m;
    EXPECT_EQ(c.sheet, "S") << m;
    const fuzzcase::CompleteCall call = fuzzcase::callComplete(c);
    EXPECT_EQ(fuzzcase::checkComplete(c, call), "") << m;
    ASSERT_FALSE(call.result.raised) << m;
    // The kinds where the mode makes them; the texts through the hook in mode All.
    const bool kinds = mode == Mode::Kinds || mode == Mode::All;
    EXPECT_EQ(call.result.outputs.size(), kinds ? 3u : 2u) << m;
    EXPECT_EQ(call.hookTexts.size(), mode == Mode::All ? 1u : 0u) << m;
    const std::string expected =
        fuzzcase::hasDecoder(mode) ? fuzzcase::hookDecoded("caf\xe9") : "caf\xc3\xa9";
    if (mode == Mode::All) {
      EXPECT_EQ(call.hookTexts[0].text, expected);
    } else {
      EXPECT_EQ(standin::charText(standin::cellAt(call.result.outputs[1].get(), 1)), expected) << m;
    }
    EXPECT_EQ(call.facts.biffVersion, fuzzcase::hasDecoder(mode) ? 7 : 0) << m;
    EXPECT_EQ(call.facts.codePage, fuzzcase::hasDecoder(mode) ? 1252 : 0) << m;
    EXPECT_EQ(fuzzcase::runCase(c).problem, "") << m;
  }
}

// The complete reading prints nothing, before an error too: an empty stream's
// passes end at once at the input's end, and spend none of the record budget.
TEST(FuzzShape, TheCompleteReadingPrintsNothingBeforeAnError) {
  const fuzzcase::Case empty = fuzzcase::decode(std::string_view("\x02", 1));
  const fuzzcase::CompleteCall call = fuzzcase::callComplete(empty);
  EXPECT_TRUE(call.result.raised);
  EXPECT_EQ(call.result.console, "");
  EXPECT_EQ(fuzzcase::checkComplete(empty, call), "");
  const std::string input = fuzzcase::encode(2, std::string("S"), oneSheetOfNumbers());
  const fuzzcase::Case c = fuzzcase::decode(input);
  fuzzcase::CompleteCall printed;
  printed.result.raised = true;
  printed.result.error.identifier = fuzzcase::kFormatErrorId;
  printed.result.console = "a note\n";
  EXPECT_EQ(fuzzcase::checkComplete(c, printed), "printed 'a note\\x0a' before its error");
}

// ---- the two readings compared -------------------------------------------------

// The input that asks for a stream's first sheet by the directory's name (a BIFF2-4
// stream of one sheet: without a name), with two outputs.
std::string directoryInput(const std::string& stream, fuzzcase::CompleteHooksMode hooks = {}) {
  // A BIFF2-4 stream of one sheet is asked for no sheet.
  const bool oneSheet = stream.size() >= 2 && (stream[0] == '\x09' && (stream[1] & ~0x06) == 0);
  fuzzcase::Shape shape;
  shape.nameSource = oneSheet ? NameSource::Bytes : NameSource::Directory;
  shape.hooks = hooks;
  return fuzzcase::encode(2, oneSheet ? std::nullopt : std::optional<std::string>(""), stream,
                          fuzzcase::kDefaultLimit, shape);
}

// A stream's case with the directory's first name, run: no problem, the verdict expected.
fuzzcase::Comparison comparedAs(const char* what, const std::string& stream,
                                fuzzcase::Comparison::Verdict verdict,
                                fuzzcase::CompleteHooksMode hooks = {}) {
  const fuzzcase::CaseRun run = fuzzcase::runCase(fuzzcase::decode(directoryInput(stream, hooks)));
  EXPECT_EQ(run.problem, "") << what;
  EXPECT_EQ(run.comparison.verdict, verdict) << what << ": " << run.comparison.what;
  return run.comparison;
}

std::string oneSheet(const std::string& records, uint16_t sheetVersion = biffbuild::kVersion8,
                     uint16_t globalsVersion = biffbuild::kVersion8) {
  StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, globalsVersion)
      .boundSheet("S", globalsVersion == biffbuild::kVersion8);
  s.eof().sheet(biffbuild::kBof8, sheetVersion).raw(records).eof();
  return s.bytes();
}

std::string recordOf(uint16_t id, const std::string& body) {
  StreamBuilder s;
  s.record(id, body);
  return s.bytes();
}

// Where the readings differ by design, the comparison says they agree: it compares
// each cell that both read alike, and no other.
TEST(FuzzCompare, TheReadingsAgreeWhereTheyDifferByDesign) {
  using Mode = fuzzcase::CompleteHooksMode;
  const std::string boolErr = recordOf(0x0205, Body().u16(0).u16(0).u16(15).u8(1).u8(0).str());
  const std::string textFormula =
      recordOf(0x0006, Body().u16(0).u16(0).u16(15).u8(0).zeros(5).u16(0xFFFF).zeros(6).str());
  const std::string twoByte = recordOf(0x0204, Body().u16(0).u16(0).u16(15).u16(1).u8(1).u16(0x434).str());
  const std::string shortFormula = recordOf(0x0006, Body().u16(0).u16(1).u16(15).u32(7).str());
  const std::string zero(4, '\0');
  struct Row {
    const char* what;
    std::string stream;
    Mode hooks;
    size_t cells;  // compared
  };
  const Row rows[] = {
      {"a BOOLERR takes the cell first",
       oneSheet(boolErr + biffbuild::numberRecord(0, 0, 5) + biffbuild::numberRecord(1, 0, 6)), Mode::Kinds,
       1},
      {"a formula's text result leaves the cell", oneSheet(textFormula + biffbuild::numberRecord(0, 0, 5)),
       Mode::Kinds, 0},
      {"a two-byte LABEL takes the cell first", oneSheet(twoByte + biffbuild::labelRecord(0, 0, "x")),
       Mode::All, 0},
      {"a label of 300 characters", oneSheet(biffbuild::labelRecord(0, 0, std::string(300, 'q'))), Mode::All,
       1},
      {"a label in the code page",
       oneSheet(biffbuild::labelRecord(0, 0, "\xe9t\xe9"), biffbuild::kVersion5, biffbuild::kVersion5),
       Mode::DecodeAndFacts, 1},
      {"a BIFF8 BOF in BIFF5 globals",
       oneSheet(biffbuild::labelRecord(0, 0, "\xe9t\xe9") + biffbuild::numberRecord(1, 1, 2),
                biffbuild::kVersion8, biffbuild::kVersion5),
       Mode::All, 2},
      {"a FORMULA shorter than its result", oneSheet(shortFormula + biffbuild::numberRecord(3, 3, 1)),
       Mode::Kinds, 1},
      {"a zero ID ends the exact reading's sheet",
       oneSheet(biffbuild::numberRecord(0, 0, 1) + zero + biffbuild::numberRecord(0, 0, 2) +
                biffbuild::numberRecord(1, 0, 3)),
       Mode::Kinds, 1},
      {"a LABELSST of a two-byte string, then one of a one-byte string, in one cell",
       [] {
         StreamBuilder s;
         s.bof().boundSheet("S");
         s.record(0x00FC, Body()
                              .u32(2)
                              .u32(2)
                              .bytes(biffbuild::sstStringTwoByte("ab"))
                              .bytes(biffbuild::sstString("cd"))
                              .str());
         s.eof().sheet().labelSst(0, 0, 0).labelSst(0, 0, 1).labelSst(1, 0, 1).eof();
         return s.bytes();
       }(),
       Mode::Kinds, 1},
      {"BIFF2's cells",
       [] {
         StreamBuilder s;
         s.bof(biffbuild::kWorksheet, 0x0009, 0).record(0x0002, Body().u16(0).u16(0).zeros(3).u16(4).str());
         s.raw(recordOf(0x0006, Body().u16(1).u16(0).zeros(3).f64(1).zeros(3).str())).eof();
         return s.bytes();
       }(),
       Mode::Kinds, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(comparedAs(row.what, row.stream, fuzzcase::Comparison::Verdict::Agree, row.hooks).cells,
              row.cells)
        << row.what;
  }
}

// A number or a text that the complete reading gives otherwise is a disagreement.
TEST(FuzzCompare, ACellGivenOtherwiseIsADisagreement) {
  const std::string stream =
      oneSheet(biffbuild::numberRecord(0, 0, 1.5) + biffbuild::labelRecord(1, 0, "text") +
               biffbuild::numberRecord(2, 1, 2));
  const std::string input = directoryInput(stream);
  const fuzzcase::Case c = fuzzcase::decode(input);
  const standin::CallResult exact = fuzzcase::call(&vokFunction, c);
  EXPECT_EQ(fuzzcase::compareReadings(c, exact, fuzzcase::callComplete(c)).verdict,
            fuzzcase::Comparison::Verdict::Agree);
  {
    fuzzcase::CompleteCall complete = fuzzcase::callComplete(c);
    vxGetPr(complete.result.outputs[0].get())[0] = 1.25;  // the number at row 0, column 0
    const fuzzcase::Comparison compared = fuzzcase::compareReadings(c, exact, complete);
    EXPECT_EQ(compared.verdict, fuzzcase::Comparison::Verdict::Disagree);
    EXPECT_NE(compared.what.find("the numbers at row 0, column 0 (NUMBER) differ"), std::string::npos)
        << compared.what;
  }
  {
    fuzzcase::CompleteCall complete = fuzzcase::callComplete(c);
    vxArray* texts = complete.result.outputs[1].get();
    vxSetCell_730(texts, 1, nullptr);  // the text at row 1, column 0
    const fuzzcase::Comparison compared = fuzzcase::compareReadings(c, exact, complete);
    EXPECT_EQ(compared.verdict, fuzzcase::Comparison::Verdict::Disagree);
    EXPECT_NE(compared.what.find("'text' at row 1, column 0 (LABEL), the complete reading none"),
              std::string::npos)
        << compared.what;
  }
}

// Two sheets of one name: the exact reading reads the last, the complete reading the
// first, so the two are not the same sheet and not compared.
TEST(FuzzCompare, TwoSheetsOfTheNameAskedForAreNotCompared) {
  const std::string stream =
      biffbuild::workbook({{"S", biffbuild::numberRecord(0, 0, 1)}, {"S", biffbuild::numberRecord(0, 0, 2)}});
  const fuzzcase::CaseRun run = fuzzcase::runCase(fuzzcase::decode(directoryInput(stream)));
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.comparison.verdict, fuzzcase::Comparison::Verdict::NotCompared) << run.comparison.what;
  EXPECT_NE(run.comparison.what.find("sheets of one name"), std::string::npos) << run.comparison.what;
}

// The disagreements that the comparison has found, each mended in the complete
// reading: a zero ID inside an embedded substream closes it, a sheet whose name is
// longer than the exact reading's request is read by its place, and a pass begins
// outside the BEGIN blocks that the input's end left open in the pass before.
TEST(FuzzCompare, TheDisagreementsOnceFoundAgree) {
  struct Row {
    const char* what;
    std::string stream;
    size_t cells;  // compared
  };
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += '\xe9';
  StreamBuilder longNamed;
  longNamed.bof().boundSheet(longName).boundSheet("Other").eof();
  longNamed.sheet().number(0, 0, 1).eof().sheet().number(0, 0, 2).eof();
  const std::string chart = StreamBuilder().bof(0x0020).bytes();  // an embedded chart's BOF
  // The exact reading's sheet ends at the zero ID; the complete reading reads on into a
  // BEGIN block, and the input ends without an EOF.
  std::string blockOpen = oneSheet(biffbuild::numberRecord(0, 0, 1) + std::string(4, '\0') +
                                   StreamBuilder().begin().bytes() + biffbuild::numberRecord(1, 0, 2));
  blockOpen.resize(blockOpen.size() - 4);
  // The complete reading took it in BIFF2's layout, its result at 7 where the exact reading's is at 6.
  const std::string biff3Formula =
      StreamBuilder()
          .bof(biffbuild::kWorksheet, 0x0209, 0)
          .raw(recordOf(0x0006, Body().u16(0xFFFF).u16(2).u16(15).f64(4).u16(0).u16(0).str()))
          .raw(recordOf(0x0206, Body().u16(0).u16(0).u16(15).f64(5).u16(0).u16(0).str()))
          .eof()
          .bytes();
  const Row rows[] = {
      {"a zero ID inside an embedded substream",
       oneSheet(biffbuild::numberRecord(0, 0, 1) + chart + std::string(4, '\0') +
                biffbuild::numberRecord(1, 0, 2)),
       2},
      {"a sheet name of 400 bytes in UTF-8", longNamed.bytes(), 1},
      {"a BEGIN block open at the input's end", blockOpen, 1},
      {"a FORMULA of BIFF2's ID in a BIFF3 sheet", biff3Formula, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(comparedAs(row.what, row.stream, fuzzcase::Comparison::Verdict::Agree).cells, row.cells)
        << row.what;
  }
}

// Where the readings read different sheets by design, or the complete reading rightly
// refuses the sheet, they are not compared, each for its reason.
TEST(FuzzCompare, DifferentSheetsByDesignAreNotCompared) {
  struct Row {
    const char* what;
    std::string stream;
    const char* why;
  };
  // Sheets of one name: the exact reading reads the last, the complete reading the first.
  StreamBuilder twoOfAName;
  twoOfAName.bof().boundSheet("Dup").boundSheet("Dup").eof();
  twoOfAName.sheet().number(0, 0, 1).eof().sheet().number(0, 0, 2).eof();
  // The first of them listed at position 0, the globals: the complete reading's is damaged.
  StreamBuilder atGlobals;
  atGlobals.bof().boundSheet("Dup", true, 0, 0).boundSheet("Dup").eof();
  atGlobals.sheet().number(0, 0, 2).eof();
  const Row rows[] = {
      {"two sheets of one name", twoOfAName.bytes(),
       "sheets of one name: the exact reading reads the last, the complete reading the first"},
      {"the first sheet of a name listed at the globals", atGlobals.bytes(),
       "the complete reading raised an error"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(comparedAs(row.what, row.stream, fuzzcase::Comparison::Verdict::NotCompared).what, row.why)
        << row.what;
  }
}

// ---- records -----------------------------------------------------------------

#if CELLSIFT_FUZZ_TESTS_ENCRYPTED
// An encrypted stream is decrypted, a copy, with the default password or the
// name the input carries, and read decrypted by the complete reading through
// both walks; one that does not open is refused in words and left as it was.
TEST(FuzzDecryption, EncryptedStreamsAreReadDecryptedOrRefusedInWords) {
  using biffbuild::Cipher;
  using biffbuild::Locking;
  const auto locked = [](const Locking& l, const std::string& sheet, bool cutFilePass = false) {
    const uint16_t version = l.biff5 ? biffbuild::kVersion5 : biffbuild::kVersion8;
    std::string filePass = biffbuild::filePassBody(l);
    if (cutFilePass) filePass.resize(10);
    biffbuild::StreamBuilder s;
    s.bof(biffbuild::kGlobals, biffbuild::kBof8, version).record(0x002F, filePass);
    s.boundSheet(sheet, !l.biff5).eof().sheet(biffbuild::kBof8, version);
    for (uint16_t r = 0; r < 80; ++r) s.number(r, 2, r + 0.5);  // over the first 1024-byte block
    s.label(0, 0, "locked").eof();
    return cutFilePass ? s.bytes() : biffbuild::encrypted(s.bytes(), l);
  };
  const struct {
    const char* what;
    std::string stream;
    std::string name;
    const char* decryption;  // how run.decryption begins
    const char* words;       // and what it holds
  } rows[] = {
      {"XOR, BIFF8, by default", locked({Cipher::Xor, "VelvetSweatshop"}, "S"), "S",
       "XOR obfuscation, decrypted by the default password", "returned 80x3 80x3"},
      {"XOR, BIFF5, the name's password", locked({Cipher::Xor, "Secret1", 128, true}, "Secret1"), "Secret1",
       "XOR obfuscation, decrypted by the password given", "returned 80x3 80x3"},
      {"RC4, by default", locked({Cipher::Rc4, "VelvetSweatshop"}, "S"), "S",
       "RC4, decrypted by the default password", "returned 80x3 80x3"},
      {"CryptoAPI 40-bit, the name's password", locked({Cipher::CryptoApi, "Secret1", 40}, "Secret1"),
       "Secret1", "RC4 CryptoAPI, decrypted by the password given", "returned 80x3 80x3"},
      {"CryptoAPI 128-bit, a wrong password", locked({Cipher::CryptoApi, "Secret1", 128}, "S"), "S",
       "RC4 CryptoAPI, not opened", "neither the default password nor the password given opens it"},
      {"RC4, FILEPASS cut", locked({Cipher::Rc4, "VelvetSweatshop"}, "S", true), "S", "RC4, not opened",
       "cut short"},
  };
  for (const auto& row : rows) {
    const fuzzcase::CaseRun run =
        fuzzcase::runCase(fuzzcase::decode(fuzzcase::encode(2, row.name, row.stream)));
    EXPECT_EQ(run.problem, "") << row.what;
    EXPECT_EQ(run.decryption.rfind(row.decryption, 0), 0u) << row.what << ": " << run.decryption;
    EXPECT_NE(run.decryption.find(row.words), std::string::npos) << row.what << ": " << run.decryption;
  }
  // A stream in the clear is not decrypted.
  const std::string clear = biffbuild::workbook({{"S", biffbuild::numberRecord(0, 0, 1)}});
  EXPECT_EQ(fuzzcase::runCase(fuzzcase::decode(fuzzcase::encode(2, std::string("S"), clear))).decryption, "");
}
#endif

TEST(FuzzRecords, EveryCutOfAStreamWritesBackTheSameBytes) {
  // The third stream is a bare header that announces 0xFFFF bytes of body and has none, so the
  // declared length and the body must be kept apart.
  for (const std::string& whole : {twoSheets(), continuedTable(), std::string("\x09\x08\xff\xff", 4)}) {
    // Starts at 0 and includes the full length, so the empty stream and the uncut one are tried as
    // well.
    for (size_t length = 0; length <= whole.size(); ++length) {
      const std::string cut = whole.substr(0, length);
      const biffrec::Stream s = biffrec::parse(cut);
      ASSERT_EQ(biffrec::serialise(s), cut) << length;
      // A record header is 4 bytes: fewer left over go to the tail, while a record cut inside its
      // body stays a record with a short body.
      EXPECT_LT(s.tail.size(), 4u);
    }
  }
  const biffrec::Stream s = biffrec::parse(continuedTable());
  std::vector<uint16_t> ids;
  for (const biffrec::Record& r : s.records) ids.push_back(r.id);
  // The expected order also fixes the indices that the string table test uses: the SST is record
  // 2, its CONTINUE records are 3 and 4, and the EOF is 5.
  EXPECT_EQ(ids,
            (std::vector<uint16_t>{0x0809, 0x0085, 0x00FC, 0x003C, 0x003C, 0x000A, 0x0809, 0x00FD, 0x000A}));
  EXPECT_TRUE(recmut::isRecordStream(s));
  EXPECT_FALSE(recmut::isRecordStream(biffrec::parse("\x0a\x00\x00\x00")));
}

TEST(FuzzRecords, SheetPositionsFollowTheirBofs) {
  biffrec::Stream s = biffrec::parse(twoSheets());
  // Linking has to come before the edits, while the stored positions still match the BOF records;
  // `patchSheetPositions` later writes the new offsets through these links.
  biffrec::linkSheetPositions(s);
  // A record before everything, and the first sheet's BOF gone: the second's position
  // follows its BOF, the first's stays where it was.
  const uint32_t firstBefore = biffrec::u32At(s.records[1].body, 0);
  biffrec::Record note;
  note.id = 0x0042;
  note.length = 2;
  note.body = "ab";
  s.records.insert(s.records.begin() + 1, note);
  size_t firstBof = 0;
  // Starts behind the workbook's own BOF, the note and the two sheet entries, so the first hit is
  // the BOF of the first sheet.
  for (size_t i = 4; i < s.records.size(); ++i) {
    if (biffrec::isBof(s.records[i].id)) {
      firstBof = i;
      break;
    }
  }
  ASSERT_NE(firstBof, 0u);
  s.records.erase(s.records.begin() + static_cast<ptrdiff_t>(firstBof));
  biffrec::patchSheetPositions(s);
  const std::string bytes = biffrec::serialise(s);
  const std::vector<size_t> at = biffrec::offsets(s);
  size_t secondBof = 0;
  // Keeps the last BOF found. With the first sheet's BOF erased, that is the one of the second
  // sheet.
  for (size_t i = firstBof; i < s.records.size(); ++i) {
    if (biffrec::isBof(s.records[i].id)) secondBof = i;
  }
  // The first sheet's BOF is gone, so its entry has nothing to follow and keeps the old value.
  EXPECT_EQ(biffrec::u32At(s.records[2].body, 0), firstBefore);
  // The second BOF was moved by the added note and the erased record, so its entry must hold the
  // new offset.
  EXPECT_EQ(biffrec::u32At(s.records[3].body, 0), at[secondBof]);
  EXPECT_EQ(biffrec::sheetNames(bytes), (std::vector<std::string>{"First", "Second"}));
}

TEST(FuzzRecords, SheetNamesInEachLayout) {
  StreamBuilder biff5;
  biff5.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5).boundSheet("Old", false).eof();
  // An entry behind the EOF that closes the workbook's first part must not be listed.
  biff5.boundSheet("after the EOF", false);
  EXPECT_EQ(biffrec::sheetNames(biff5.bytes()), std::vector<std::string>{"Old"});
  EXPECT_EQ(biffrec::sheetNames(twoSheets()), (std::vector<std::string>{"First", "Second"}));
  // A name that runs past its record is left out.
  StreamBuilder cut;
  // The length byte says 9 characters and three follow.
  cut.bof().record(0x0085, Body().u32(0).u16(0).u8(9).u8(0).bytes("abc").str()).eof();
  EXPECT_TRUE(biffrec::sheetNames(cut.bytes()).empty());
}

// ---- the mutator -----------------------------------------------------------------

// A byte mutator that marks what it touched: it appends 0xEE.
size_t markBytes(uint8_t* data, size_t size, size_t maxSize) {
  // A full buffer comes back unmarked, so the tests below leave room for one more byte; otherwise
  // such a result would look like a change made on records.
  if (size < maxSize) data[size++] = 0xEE;
  return size;
}

TEST(FuzzMutator, StringTableCutsKeepItsBytes) {
  const biffrec::Stream original = biffrec::parse(continuedTable());
  std::string table;
  // Joins the bodies of the SST and its two CONTINUE records, which gives the uncut table to
  // compare with.
  for (size_t i = 2; i <= 4; ++i) table += original.records[i].body;
  std::set<size_t> partCounts;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    recmut::RecordMutator m(seed, markBytes);
    biffrec::Stream s = original;
    ASSERT_TRUE(m.resplitStringTable(s));
    size_t end = 3;  // one past the last CONTINUE after the SST
    while (end < s.records.size() && s.records[end].id == 0x003C) ++end;
    // Counts the SST itself too, so a table without any CONTINUE has 1 part.
    const size_t parts = end - 2;
    partCounts.insert(parts);
    ASSERT_EQ(s.records[2].id, 0x00FC);
    // The record behind the last part must be the EOF, which shows that no part was left elsewhere
    // and nothing after the table was lost.
    ASSERT_EQ(s.records[2 + parts].id, 0x000A) << seed;
    // A CONTINUE that carries on the characters of a string starts with a repeated option byte,
    // which is not part of the table. The bodies are therefore joined twice, with and without the
    // first byte of each CONTINUE, and one of the two must give the table.
    std::string plain, skippingOptionBytes;
    for (size_t i = 2; i < 2 + parts; ++i) {
      const std::string& b = s.records[i].body;
      EXPECT_EQ(s.records[i].length, b.size());
      plain += b;
      // The SST at index 2 has no such byte, and an empty body has nothing to skip.
      skippingOptionBytes += i == 2 || b.empty() ? b : b.substr(1);
    }
    EXPECT_TRUE(plain == table || skippingOptionBytes == table) << seed;
    // The three original table records are replaced by `parts` records and the other six stay, so
    // 4 parts give 10 records.
    EXPECT_EQ(s.records.size(), original.records.size() - 3 + parts);
  }
  // Over the 300 seeds each count from 1 to 4 must turn up and no other, so a change in how the
  // mutator draws its numbers can break this line.
  EXPECT_EQ(partCounts, (std::set<size_t>{1, 2, 3, 4}));
}

TEST(FuzzMutator, StaysWithinTheSizeAndChangesRecordsAsWholes) {
  const std::string stream = twoSheets();
  const std::string input = fuzzcase::encode(2, std::string("First"), stream);
  // The 24 bytes of room are few on purpose, so that growing changes run into the limit, yet
  // enough for the mark.
  const size_t maxSize = input.size() + 24;
  size_t recordLevel = 0, walkable = 0;
  for (uint32_t seed = 0; seed < 2000; ++seed) {
    recmut::RecordMutator m(seed, markBytes);
    const std::string out = m.mutate(input, maxSize);
    ASSERT_LE(out.size(), maxSize) << seed;
    // The mark sorts the results, which works as long as the input itself holds no 0xEE.
    if (out.find('\xEE') != std::string::npos) continue;  // bytes changed by the byte mutator
    recordLevel += 1;
    const fuzzcase::Case c = fuzzcase::decode(out);
    const biffrec::Stream s = biffrec::parse(c.stream);
    // A stream counts as whole when no bytes are left over and each record's declared length
    // matches its body.
    bool whole = s.tail.empty();
    for (const biffrec::Record& r : s.records) whole = whole && r.length == r.body.size();
    walkable += whole ? 1 : 0;
  }
  // Most changes are made on records, and most of those keep every record whole.
  EXPECT_GT(recordLevel, 1000u);
  // The bounds are shares over 2000 seeds and not exact counts: with 1200 unmarked results, more
  // than 900 must be whole.
  EXPECT_GT(walkable, recordLevel * 3 / 4);
}

TEST(FuzzMutator, OtherBytesGoToTheByteMutator) {
  // Text that does not parse as records, so there is nothing for record-level changes to work on.
  const std::string input = fuzzcase::encode(1, std::nullopt, "not a record stream at all");
  for (uint32_t seed = 0; seed < 300; ++seed) {
    recmut::RecordMutator m(seed, markBytes);
    const std::string out = m.mutate(input, input.size() + 64);
    const bool marked = out.find('\xEE') != std::string::npos;
    // Both sides are decoded again because changed arguments move the place where the stream
    // starts.
    const bool sameStream = fuzzcase::decode(out).stream == fuzzcase::decode(input).stream;
    EXPECT_TRUE(marked || sameStream) << seed;  // only the arguments may change otherwise
  }
}

// The mutator puts in every record that the complete reading alone reads, in the
// layout of the stream's version, and changes their fields.
TEST(FuzzMutator, PutsInWhatTheCompleteReadingAloneReads) {
  std::set<uint16_t> seen;
  const std::string biff2 = [] {
    StreamBuilder s;
    s.bof(biffbuild::kWorksheet, 0x0009, 0).record(0x0002, Body().u16(0).u16(0).zeros(3).u16(4).str()).eof();
    return s.bytes();
  }();
  for (const std::string& stream : {twoSheets(), biff2}) {
    for (uint32_t seed = 0; seed < 3000; ++seed) {
      recmut::RecordMutator m(seed, markBytes);
      const std::string out = m.mutate(fuzzcase::encode(2, std::nullopt, stream), 1 << 16);
      for (const biffrec::Record& r : biffrec::parse(fuzzcase::decode(out).stream).records) seen.insert(r.id);
    }
  }
  for (const uint16_t id :
       {cellsift::kRecordFormat, cellsift::kRecordFormatBiff2, cellsift::kRecordXf, cellsift::kRecordXfBiff2,
        cellsift::kRecordDateMode, cellsift::kRecordCodePage, cellsift::kRecordIxfe, cellsift::kRecordBoolErr,
        cellsift::kRecordBiff2BoolErr, cellsift::kRecordString, cellsift::kRecordBiff2String,
        cellsift::kRecordRString, cellsift::kRecordBiff2Integer, cellsift::kRecordBiff2Number,
        cellsift::kRecordBiff2Label, cellsift::kRecordSheetHeader, cellsift::kRecordFilePass}) {
    EXPECT_TRUE(seen.count(id)) << cellsift::recordName(id) << " " << id;
  }
}

TEST(FuzzMutator, ArgumentsCoverEveryShape) {
  const std::string stream = twoSheets();
  std::set<int> outputs;
  std::set<std::string> names;
  bool noInput = false, directory = false, wrongStream = false, extra = false;
  std::set<int> hooks;
  for (uint32_t seed = 0; seed < 3000; ++seed) {
    recmut::RecordMutator m(seed, markBytes);
    const std::string out = m.mutate(fuzzcase::encode(2, std::nullopt, stream), 1 << 16);
    const fuzzcase::Case c = fuzzcase::decode(out);
    if (c.stream != stream) continue;
    outputs.insert(c.outputCount);
    if (c.sheet) names.insert(*c.sheet);
    noInput = noInput || c.shape.noInputs;
    directory = directory || c.shape.nameSource != NameSource::Bytes;
    wrongStream = wrongStream || c.shape.stream == Form::CharRow || c.shape.stream == Form::CellMatrix;
    extra = extra || c.shape.extraInputs == 2;
    hooks.insert(static_cast<int>(c.shape.hooks));
  }
  EXPECT_EQ(outputs, (std::set<int>{0, 1, 2, 3}));
  for (const std::string& name : {std::string(), std::string(255, 'S'), std::string(256, 'S'),
                                  std::string("First"), std::string("Secondx"), std::string("Firs")}) {
    EXPECT_TRUE(names.count(name)) << name.size() << " " << name.substr(0, 8);
  }
  EXPECT_TRUE(noInput && directory && wrongStream && extra);
  EXPECT_EQ(hooks, (std::set<int>{0, 1, 2, 3}));
}

}  // namespace

// `InitGoogleTest` has to run before the tests so that its flags are read and taken out of `argv`;
// the returned value is nonzero when a test failed.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
