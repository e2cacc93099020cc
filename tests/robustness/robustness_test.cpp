// Damaged and hostile streams: every call must end with a result or the format
// error (or the host's memory error under a low limit), leave no block live and
// hand over well-formed outputs. The checks are those of the fuzz target
// (fuzz/fuzz_case.h), run here on
// - the minimised fuzz findings and crafted hostile inputs in fuzz/regressions;
// - the real streams of the shared corpus, whole, cut at every length (a dense
//   sample for large ones) and with single bytes changed in the record headers and
//   the first bytes of each record body (a sample of the records of large ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_case.h"
#include "interface/host_api.h"
#include "support/plugin_call.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> filesIn(const char* dir, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    if (extension.empty() ? entry.path().extension() != ".md" : entry.path().extension() == extension) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// ---- the checks themselves -------------------------------------------------------

// Stand-ins for a plug-in that break one rule each: the checks must name every one.
struct BrokenEntry {
  const char* what;
  standin::PluginEntry entry;
  int outputCount;
  const char* reported;  // part of the report; "" for a call that keeps every rule
};

void emptyResults(int outputCount, vxArray* outputs[]) {
  outputs[0] = vxCreateDoubleMatrix_730(0, 0, vxREAL);
  if (outputCount == 2) outputs[1] = vxCreateCellMatrix_730(0, 0);
}

const BrokenEntry kBrokenEntries[] = {
    {"keeps every rule", [](int n, vxArray* o[], int, const vxArray*[]) { emptyResults(n, o); }, 2, ""},
    {"raises the format error",
     [](int, vxArray*[], int, const vxArray*[]) { vokErrMsgIdAndTxt(fuzzcase::kFormatErrorId, "bad\n"); }, 2,
     ""},
    {"meets the host's memory limit",
     [](int, vxArray*[], int, const vxArray*[]) { vxMalloc(size_t{1} << 30); }, 2, ""},
    {"leaves a block",
     [](int n, vxArray* o[], int, const vxArray*[]) {
       vxMalloc(8);
       emptyResults(n, o);
     },
     2, "blocks still live"},
    {"raises with a block held",
     [](int, vxArray*[], int, const vxArray*[]) {
       vxMalloc(8);
       vokErrMsgIdAndTxt(fuzzcase::kFormatErrorId, "bad\n");
     },
     2, "raised with 1 blocks still live"},
    {"raises under another identifier",
     [](int, vxArray*[], int, const vxArray*[]) { vokErrMsgIdAndTxt("Other:id", "bad\n"); }, 2,
     "identifier 'Other:id'"},
    {"misuses the host",
     [](int, vxArray*[], int, const vxArray*[]) { vxSetCell_730(vxCreateCellMatrix_730(1, 1), 5, nullptr); },
     2, "host error standin:badIndex"},
    {"frees what it does not own",
     [](int n, vxArray* o[], int, const vxArray*[]) {
       static char notABlock[8];
       vxFree(notABlock);
       emptyResults(n, o);
     },
     2, "1 bad frees"},
    {"keeps an array",
     [](int n, vxArray* o[], int, const vxArray*[]) {
       vxCreateDoubleMatrix_730(1, 1, vxREAL);
       emptyResults(n, o);
     },
     2, "arrays not handed over"},
    {"prints the usage line",
     [](int, vxArray*[], int, const vxArray*[]) { vokPrintf("usage: cellsift(...)\n"); }, 1,
     "printed the usage line"},
    {"hands over one output of two",
     [](int, vxArray* o[], int, const vxArray*[]) { o[0] = vxCreateDoubleMatrix_730(0, 0, vxREAL); }, 2,
     "returned 1 outputs"},
    {"puts a cell matrix first",
     [](int, vxArray* o[], int, const vxArray*[]) { o[0] = vxCreateCellMatrix_730(0, 0); }, 1,
     "the first output is no double matrix"},
    {"makes a grid of 3 rows and no column",
     [](int, vxArray* o[], int, const vxArray*[]) { o[0] = vxCreateDoubleMatrix_730(3, 0, vxREAL); }, 0,
     "3x0, neither empty nor a grid"},
    {"puts a number into a text cell",
     [](int, vxArray* o[], int, const vxArray*[]) {
       o[0] = vxCreateDoubleMatrix_730(0, 0, vxREAL);
       o[1] = vxCreateCellMatrix_730(2, 1);
       vxSetCell_730(o[1], 1, vxCreateDoubleMatrix_730(1, 1, vxREAL));
     },
     2, "cell 1 of the cell matrix holds no string"},
};

TEST(FuzzChecks, NameEveryBrokenRule) {
  for (const BrokenEntry& b : kBrokenEntries) {
    fuzzcase::Case c;
    c.outputCount = b.outputCount;
    c.memoryLimit = 1 << 20;
    const standin::CallResult r = fuzzcase::call(b.entry, c);
    const std::string report = fuzzcase::checkResult(c, r);
    if (*b.reported == '\0') {
      EXPECT_EQ(report, "") << b.what;
    } else {
      EXPECT_NE(report.find(b.reported), std::string::npos) << b.what << ": reported '" << report << "'";
    }
  }
}

TEST(FuzzChecks, DecodeTakesWhatTheFlagsSay) {
  struct Row {
    std::string input;
    int outputs;
    std::optional<std::string> sheet;
    uint64_t limit;
    std::string stream;
  };
  const Row rows[] = {
      {"", 0, std::nullopt, fuzzcase::kDefaultLimit, ""},
      {"\x03", 0, std::nullopt, fuzzcase::kDefaultLimit, ""},
      {"\x02xyz", 2, std::nullopt, fuzzcase::kDefaultLimit, "xyz"},
      {std::string("\x05\x02"
                   "ab"
                   "BOF"),
       1, "ab", fuzzcase::kDefaultLimit, "BOF"},
      {std::string("\x0e\x00\x09"
                   "name",
                   7),
       2, "name", 1024, ""},  // the name is cut where the input ends
      {std::string("\x08\xff", 2), 0, std::nullopt, 256 * 1024, ""},
  };
  for (const Row& row : rows) {
    const fuzzcase::Case c = fuzzcase::decode(row.input);
    EXPECT_EQ(c.outputCount, row.outputs) << testing::PrintToString(row.input);
    EXPECT_EQ(c.sheet, row.sheet) << testing::PrintToString(row.input);
    EXPECT_EQ(c.memoryLimit, row.limit) << testing::PrintToString(row.input);
    EXPECT_EQ(std::string(c.stream), row.stream) << testing::PrintToString(row.input);
  }
  // Encoding and decoding give back the call, long names and low limits included.
  const std::string longName(300, 'q');
  const std::string input = fuzzcase::encode(1, longName, "stream", 4096);
  const fuzzcase::Case c = fuzzcase::decode(input);
  EXPECT_EQ(c.outputCount, 1);
  EXPECT_EQ(c.sheet, longName);
  EXPECT_EQ(c.memoryLimit, 4096u);
  EXPECT_EQ(c.stream, "stream");
}

// ---- the regression corpus ---------------------------------------------------

std::vector<fs::path> regressionFiles() { return filesIn(CELLSIFT_REGRESSIONS_DIR, ""); }

// How each hand-written input ends, as part of its one-line description; a
// minimised finding needs no entry and is held to the invariants alone.
const std::map<std::string, std::string> kCraftedOutcomes = {
    {"crafted-300-sheets", ": returned 2x2 0x0"},
    {"crafted-300-sheets-list", ": returned 0x0 256x1"},
    {"crafted-boundsheet-name-past-end", "Unknown error reading from file (1526)."},
    {"crafted-cell-at-65535", ": host error standin:outOfMemory"},
    {"crafted-fill-outside-extent", ": returned 1x1 0x0"},
    {"crafted-label-past-end", "Unknown error reading from file (1161)."},
    {"crafted-mulrk-edges", ": returned 4x65536 0x0"},
    {"crafted-mulrk-edges-lowmem", ": host error standin:outOfMemory: vxCreateDoubleMatrix_730"},
    {"crafted-names-lowmem", ": host error standin:outOfMemory: vxMalloc"},
    {"crafted-negative-sheet-offset",
     ": error Corvane:gridfetch:FormatError: File does not contain recognized"},
    {"crafted-nesting-zero-id", ": returned 3x3 0x0"},
    {"crafted-sst-backward-extended", ": returned 0x0"},
    {"crafted-sst-continued-parts", ": returned 0x0 1x2"},
    {"crafted-sst-unique-count-max", ": returned 0x0 3x1"},
    {"crafted-stray-end", ": error Corvane:gridfetch:FormatError: File does not contain recognized"},
};

class Regression : public testing::TestWithParam<fs::path> {};

TEST_P(Regression, EndsCleanly) {
  const std::string input = readFile(GetParam());
  const fuzzcase::Case c = fuzzcase::decode(input);
  // The call as the fuzz target makes it, with every shape of its arguments.
  const standin::CallResult result = fuzzcase::call(&vokFunction, c);
  const std::string description = fuzzcase::describe(c, result);
  EXPECT_EQ(fuzzcase::checkResult(c, result), "") << description;

  const std::string stem = GetParam().stem().string();
  const auto expected = kCraftedOutcomes.find(stem);
  if (expected != kCraftedOutcomes.end()) {
    EXPECT_NE(description.find(expected->second), std::string::npos)
        << "expected '" << expected->second << "' in: " << description;
  } else {
    EXPECT_NE(stem.rfind("crafted-", 0), 0u)
        << "a hand-written input without its outcome in kCraftedOutcomes";
  }
}

INSTANTIATE_TEST_SUITE_P(FuzzRegressions, Regression, testing::ValuesIn(regressionFiles()),
                         [](const testing::TestParamInfo<fs::path>& param) {
                           std::string name = param.param.stem().string();
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(FuzzRegressions, TheCorpusIsThere) {
  EXPECT_GE(regressionFiles().size(), 1u) << "no inputs in " << CELLSIFT_REGRESSIONS_DIR;
}

// ---- the real streams ----------------------------------------------------------

struct Stream {
  std::string name;
  std::string bytes;
  std::vector<std::string> sheets;  // BOUNDSHEET names of a BIFF5-8 workbook
  std::vector<size_t> records;      // offsets of the record headers, chained from 0
};

uint16_t u16At(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

Stream load(const fs::path& path) {
  Stream s{path.filename().string(), readFile(path), {}, {}};
  bool biff8 = false, globals = true;
  for (size_t at = 0; at + 4 <= s.bytes.size();) {
    s.records.push_back(at);
    const uint16_t id = u16At(s.bytes, at), length = u16At(s.bytes, at + 2);
    const size_t body = at + 4;
    if (globals && (id & 0xFF) == 0x09 && length >= 2 && body + 2 <= s.bytes.size()) {
      biff8 = u16At(s.bytes, body) == 0x0600;
    }
    if (globals && id == 0x0085 && length >= 8 && body + length <= s.bytes.size()) {
      const size_t n = static_cast<uint8_t>(s.bytes[body + 6]);
      const size_t chars = body + (biff8 ? 8 : 7);
      const bool wide = biff8 && (s.bytes[body + 7] & 1) != 0;
      if (!wide && chars + n <= body + length) s.sheets.push_back(s.bytes.substr(chars, n));
    }
    if (id == 0x000A) globals = false;
    at = body + length;
  }
  return s;
}

std::vector<Stream> corpus() {
  std::vector<Stream> streams;
  for (const auto& path : filesIn(CELLSIFT_CORPUS_DIR, ".biff")) streams.push_back(load(path));
  return streams;
}

const std::vector<Stream>& theCorpus() {
  static const std::vector<Stream> streams = corpus();
  return streams;
}

// One call of the plug-in on an input array that the caller may change between calls.
class Caller {
 public:
  Caller(int outputs, const std::optional<std::string>& sheet, uint64_t limit) : outputs_(outputs) {
    c_.outputCount = outputs;
    c_.sheet = sheet;
    c_.memoryLimit = limit;
    if (sheet) name_ = standin::makeCharRow(*sheet);
  }
  // Checks one call on the stream; "" when every invariant held.
  std::string check(const vxArray* stream) {
    std::vector<const vxArray*> inputs{stream};
    if (name_) inputs.push_back(name_.get());
    standin::CallOptions options;
    options.memoryLimit = c_.memoryLimit;
    const standin::CallResult r = standin::callPlugin(&vokFunction, outputs_, inputs, options);
    peakBytes = std::max(peakBytes, r.peakBytes);
    std::string problem = fuzzcase::checkResult(c_, r);
    if (!problem.empty()) problem += " (" + fuzzcase::describe(c_, r) + ")";
    return problem;
  }
  uint64_t peakBytes = 0;  // the most that one of the calls held

 private:
  int outputs_;
  fuzzcase::Case c_;
  standin::ArrayPtr name_;
};

// Collects what went wrong, with the case, and reports the first few.
class Findings {
 public:
  explicit Findings(std::string stream) : stream_(std::move(stream)) {}
  void note(const std::string& where, const std::string& problem) {
    if (problem.empty()) return;
    if (++count_ <= 5) ADD_FAILURE() << stream_ << ", " << where << ": " << problem;
  }
  ~Findings() {
    if (count_ > 5) ADD_FAILURE() << stream_ << ": " << count_ << " broken calls in all";
  }

 private:
  std::string stream_;
  int count_ = 0;
};

// The call that the sweep makes on a stream: its first sheet, or none for a BIFF2-4 sheet.
std::optional<std::string> sweepSheet(const Stream& s) {
  if (s.sheets.empty()) return std::nullopt;
  return s.sheets.front();
}

// How a stream is swept: the memory limit of its damaged variants and how many calls
// it gets. The limit is twice what the whole stream needs: a changed row or column
// byte can ask for grids far beyond the sheet's, which the host must then refuse
// cleanly. The calls are shared out by what a call costs, its records and the bytes
// of its grids, so that large streams are sampled and the sweep stays short.
struct SweepPlan {
  uint64_t limit;
  size_t calls;
};

constexpr size_t kSweepCost =
    size_t{2} << 20;  // records walked (or 32 stream bytes, or 64 grid bytes) per stream and sweep

SweepPlan plan(const Stream& s, const vxArray* whole) {
  Caller caller(2, sweepSheet(s), fuzzcase::kDefaultLimit);
  caller.check(whole);
  const size_t callCost =
      s.records.size() + s.bytes.size() / 32 + static_cast<size_t>(caller.peakBytes / 64) + 1;
  return SweepPlan{std::max<uint64_t>(2 * caller.peakBytes, 128 * 1024),
                   std::max<size_t>(kSweepCost / callCost, 16)};
}

#define SKIP_WITHOUT_CORPUS() \
  if (theCorpus().empty()) GTEST_SKIP() << "no streams in " << CELLSIFT_CORPUS_DIR << " (../shared is absent)"

TEST(RealStreams, WholeStreamsEndCleanlyForEverySheet) {
  SKIP_WITHOUT_CORPUS();
  for (const Stream& s : theCorpus()) {
    Findings findings(s.name);
    const standin::ArrayPtr bytes = standin::makeUint8Row(s.bytes);
    for (int outputs = 0; outputs <= 2; ++outputs) {
      findings.note("no sheet, outputs " + std::to_string(outputs),
                    Caller(outputs, std::nullopt, fuzzcase::kDefaultLimit).check(bytes.get()));
    }
    for (const std::string& sheet : s.sheets) {
      findings.note("sheet '" + sheet + "'", Caller(2, sheet, fuzzcase::kDefaultLimit).check(bytes.get()));
    }
  }
}

// Lengths to cut a stream at: all of them for a small stream; for a large one the
// bytes around a sample of the record headers and an even spread between. A cut
// stream costs half the whole one on average.
std::vector<size_t> prefixLengths(const Stream& s, size_t calls) {
  const size_t n = s.bytes.size();
  calls *= 2;
  std::vector<size_t> lengths;
  if (calls > n) {
    for (size_t i = 0; i <= n; ++i) lengths.push_back(i);
    return lengths;
  }
  const size_t sampled = std::min(s.records.size(), calls / 8);
  for (size_t k = 0; k < sampled; ++k) {
    const size_t at = s.records[k * s.records.size() / sampled];
    for (size_t d = 1; d <= 6; ++d) lengths.push_back(at + d);
  }
  const size_t spread = calls - lengths.size();
  for (size_t k = 0; k <= spread; ++k) lengths.push_back(k * n / spread);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  while (!lengths.empty() && lengths.back() > n) lengths.pop_back();
  return lengths;
}

TEST(RealStreams, EveryPrefixEndsCleanly) {
  SKIP_WITHOUT_CORPUS();
  for (const Stream& s : theCorpus()) {
    Findings findings(s.name);
    const standin::ArrayPtr whole = standin::makeUint8Row(s.bytes);
    const SweepPlan p = plan(s, whole.get());
    Caller caller(2, sweepSheet(s), p.limit);
    for (size_t length : prefixLengths(s, p.calls)) {
      const standin::ArrayPtr prefix =
          standin::makeUint8Row(reinterpret_cast<const uint8_t*>(s.bytes.data()), length);
      findings.note("cut at " + std::to_string(length), caller.check(prefix.get()));
    }
  }
}

// The records whose header and first body bytes get changed: all of a small stream,
// a spread over a large one.
std::vector<size_t> changedRecords(const Stream& s, size_t calls, size_t changesPerRecord) {
  const size_t count = std::min(s.records.size(), std::max<size_t>(calls / changesPerRecord, 1));
  std::vector<size_t> records;
  for (size_t k = 0; k < count; ++k) records.push_back(s.records[k * s.records.size() / count]);
  return records;
}

TEST(RealStreams, SingleByteChangesAtRecordsEndCleanly) {
  SKIP_WITHOUT_CORPUS();
  constexpr size_t kBodyBytes = 4;  // row and column, version and type, counts: the first fields
  constexpr size_t kValuesPerByte = 4;
  for (const Stream& s : theCorpus()) {
    Findings findings(s.name);
    const standin::ArrayPtr bytes = standin::makeUint8Row(s.bytes);
    const SweepPlan p = plan(s, bytes.get());
    Caller caller(2, sweepSheet(s), p.limit);
    auto* data = static_cast<uint8_t*>(vxGetData(bytes.get()));
    for (size_t at : changedRecords(s, p.calls, (4 + kBodyBytes) * kValuesPerByte)) {
      const size_t end = std::min(s.bytes.size(), at + 4 + kBodyBytes);
      for (size_t i = at; i < end; ++i) {
        const uint8_t original = data[i];
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(original ^ 0x01),
                              static_cast<uint8_t>(original ^ 0x80)}) {
          if (value == original) continue;
          data[i] = value;
          findings.note("byte " + std::to_string(i) + " set to " + std::to_string(value),
                        caller.check(bytes.get()));
        }
        data[i] = original;
      }
    }
  }
}

}  // namespace
