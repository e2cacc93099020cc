// One fuzz case: how the bytes of a fuzz input choose a call of the plug-in, and
// the checks that every call must pass, whatever the stream holds.
//
// Input layout:
//
//   byte 0         flags
//                    bits 0-1  output count: 0, 1, 2; 3 counts as 0 unless bit 5 is set
//                    bit 2     a sheet name is given
//                    bit 3     a low memory limit: one more byte follows, limit = (byte + 1) KiB
//                    bit 4     the name length byte counts from 256 (names of 256 to 511 bytes)
//                    bit 5     a shape byte follows; an output count of 3 is 3
//                    bits 6-7  the complete reading's hooks (CompleteHooksMode)
//   [1 byte]       memory limit byte, when bit 3 is set
//   [1 byte]       shape, when bit 5 is set
//                    bits 0-1  the stream's array: uint8 row, double column, char row, cell matrix
//                    bits 2-3  the name's array: char row, char matrix of 2 rows, double column, uint8 row
//                    bits 4-5  0 to 2 inputs more, each a uint8 row; 3: no input at all
//                    bits 6-7  where the name comes from: the input's bytes; a sheet name of the
//                              stream's own directory (BOUNDSHEET records), picked by the name
//                              length byte; that name with one byte more; with one byte less
//   [1 byte]       name length (or directory index), when bit 2 is set
//   [n bytes]      the name, as far as the input reaches (none for a directory name)
//   rest           the stream
//
// An empty input is a call with no output asked for, no name and an empty stream.
// Inputs without bit 5 decode as before it existed: one uint8 row, a character row
// for the name. Without bit 3 the call runs under kDefaultLimit, so that no input
// can make the host hand out more memory than a fuzzer process holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/complete_reading.h"
#include "standin/host.h"

namespace fuzzcase {

constexpr uint8_t kSheetFlag = 0x04;
constexpr uint8_t kLowLimitFlag = 0x08;
constexpr uint8_t kLongNameFlag = 0x10;
constexpr uint8_t kShapeFlag = 0x20;
constexpr int kHooksShift = 6;
constexpr uint64_t kDefaultLimit = 32ull << 20;

constexpr const char* kFormatErrorId = "Corvane:gridfetch:FormatError";
constexpr const char* kHostMemoryErrorId = "standin:outOfMemory";

constexpr const char* kUsageLine = "usage: [numericData, stringData] = cellsift(biffvector [,'sheetName'])\n";

// The class and shape of an input array.
enum class Form : uint8_t { Uint8Row, DoubleColumn, CharRow, CharMatrix, CellMatrix };
enum class NameSource : uint8_t { Bytes, Directory, DirectoryLonger, DirectoryShorter };

// The hooks that the complete reading's calls get (interface/complete_reading.h), by bits
// 6-7 of the flags: the kinds output alone; none at all; every hook (the kinds, the
// code-page decoder, the workbook's facts and the text hook); the decoder and the
// facts without the kinds. The exact reading has no hooks.
enum class CompleteHooksMode : uint8_t { Kinds, None, All, DecodeAndFacts };

// How the call's inputs are made; the default is the plain call.
struct Shape {
  Form stream = Form::Uint8Row;  // Uint8Row, DoubleColumn, CharRow or CellMatrix
  Form name = Form::CharRow;     // CharRow, CharMatrix, DoubleColumn or Uint8Row
  int extraInputs = 0;           // uint8 rows after the name (after the stream when no name is given)
  bool noInputs = false;         // the call gets no input at all
  NameSource nameSource = NameSource::Bytes;
  uint8_t nameIndex = 0;  // which directory name, modulo their count, for the directory sources
  CompleteHooksMode hooks = CompleteHooksMode::Kinds;  // the complete reading's hooks (not in the shape byte)
  bool plain() const;  // the call that an input without a shape byte makes (whatever the hooks)
};

struct Case {
  int outputCount = 0;
  std::optional<std::string> sheet;
  uint64_t memoryLimit = kDefaultLimit;
  std::string_view stream;  // points into the decoded input
  Shape shape;
  // The stream's bodies after FILEPASS are decrypted already (runCase's copy):
  // the complete reading's hook `decrypted`. Never so as decoded.
  bool decrypted = false;
};

Case decode(const uint8_t* data, size_t size);
inline Case decode(std::string_view input) {
  return decode(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// How many leading bytes of the input choose the call's arguments; the stream follows.
size_t argumentBytes(const uint8_t* data, size_t size);

// The input bytes that decode to this case. A limit is written only when it is a
// low one ((n + 1) KiB for n in 0..255); names longer than 511 bytes are cut. The
// shape byte is written when the shape is not the plain one or 3 outputs are asked
// for; with a directory name source, `sheet` only says whether there is a name.
std::string encode(int outputCount, const std::optional<std::string>& sheet, std::string_view stream,
                   uint64_t memoryLimit = kDefaultLimit, const Shape& shape = {});

// The number of inputs the call gets, and whether its arguments are a usage error:
// no input, a first input that is not numeric, more than 2 outputs, or exactly two
// inputs of which the second is no character array.
int inputCount(const Case& c);
bool isUsageError(const Case& c);

// What every call of the plug-in must give, checked on the result of one call:
// - for a usage error: the usage line alone on the console, a plain return, no output,
//   no block and no array left;
// - otherwise it returned with well-formed outputs (a real double matrix first, a cell matrix
//   of character arrays or empty cells second when two were asked for; every grid
//   0 x 0 or at least 1 x 1; no dimension beyond 65536), no block and no array left;
// - or it raised the format error, with every block released first;
// - or the host raised its out-of-memory error;
// and nothing was freed that the plug-in did not own. Returns "" when all hold,
// otherwise what was wrong.
std::string checkResult(const Case& c, const standin::CallResult& result);

// The checks of a returned call's outputs for the case's output count (a part of
// checkResult), and text with bytes outside printable ASCII as \xHH (at most 120).
std::string checkOutputs(const Case& c, const standin::CallResult& result);
std::string printable(std::string_view text);

// Calls the plug-in's entry once for the case, with the inputs that its shape says
// (by default the stream as a 1 x n uint8 row and the name as a character row),
// under the case's memory limit.
standin::CallResult call(standin::PluginEntry entry, const Case& c);

// Everything a caller sees of a call, as one string: each output's class, shape and
// contents (doubles bit for bit, the bytes of every string), the console, whether and
// how it raised, and what it left behind. Two calls agree when their strings are equal.
std::string fingerprint(const standin::CallResult& result);

// The complete reading of the case's inputs (interface/complete_reading.h), with the hooks
// of the case's mode: three outputs (two when the case asks the exact reading for
// three, a usage error of both), the kinds as a 1 x n uint8 row. A name from the
// directory is the complete reading's own name of that sheet: its sheet list is read
// first, and the name at the directory index taken from it (with a byte more or
// less as the source says), as a caller of the complete reading names a sheet.
struct HookText {
  size_t row, col;
  std::string text;
};
struct CompleteCall {
  standin::CallResult result;
  std::vector<HookText> hookTexts;   // what the text hook took, in the order it was given
  cellsift::WorkbookFacts facts{};   // as the call filled them in, in the modes with facts
  std::optional<std::string> sheet;  // the name the call was given
  bool listed = false;               // a directory name was taken from the complete reading's list
  std::vector<std::string> names;    // that list
};
// `listedBy`: a call of the same case whose sheet list is taken again, or null;
// `generalWalk`: the fast walks off.
CompleteCall callComplete(const Case& c, const CompleteCall* listedBy = nullptr, bool generalWalk = false);

// What the complete reading must give: the usage line for inputs that make a usage
// error; otherwise the format error (or the host's out-of-memory error) with every
// block released, or a return with nothing left, nothing printed, and either the
// sheet list or a sheet's numbers, texts and kinds of one size that agree cell by
// cell (the texts as the text hook took them, where it is set: each once, inside
// the sheet, where the kind says text).
std::string checkComplete(const Case& c, const CompleteCall& call);
std::string fingerprint(const CompleteCall& call);

// The code-page decoder of the hook modes that have one, as the complete reading
// is given it: ASCII as it stands, every other byte as one character of three
// UTF-8 bytes (U+0880 + the byte's low 7 bits); and Latin-1, as the complete
// reading decodes one-byte texts without it.
std::string hookDecoded(std::string_view bytes);
std::string latin1Decoded(std::string_view bytes);
bool hasDecoder(CompleteHooksMode mode);

// The two readings compared where they must agree (compare_readings.cpp): the
// numbers and one-byte texts of a sheet that both read. Cells are compared only
// where the first record of the sheet that names them in either reading is one
// that both readings read alike; what either reading reads by design otherwise is not
// compared, and says why.
struct Comparison {
  enum class Verdict : uint8_t {
    Agree,        // compared, and no cell differs
    NotCompared,  // `what` says why
    Disagree,     // `what` says where
    Known,        // a disagreement of a kind already known (`what` names it): see knownFinding
  };
  Verdict verdict = Verdict::NotCompared;
  std::string what;
  size_t cells = 0;  // cells compared
};
Comparison compareReadings(const Case& c, const standin::CallResult& exact, const CompleteCall& complete);

// Everything the fuzz target and the replay command do with one case: the exact
// reading's call and the complete reading's, each with the fast walks and with the
// general walk alone; each call checked (checkResult, checkComplete), the two walks
// of each reading compared (fingerprint), and the two readings compared
// (compareReadings). A stream that holds a FILEPASS record is then decrypted, a
// copy of it, as the reading library decrypts one (reading/decryption.h: the
// default password, then the case's name as the password when it comes from the
// input's bytes); one that does not open must be left as it was, with a refusal
// in words, and one that opens is read decrypted by the complete reading
// (Case::decrypted), through both walks, each call checked and the walks
// compared. `problem` is empty when all hold; a known disagreement is no
// problem, and is in `comparison`.
struct CaseRun {
  std::string problem;
  Comparison comparison;
  std::string description;  // describe() of the exact reading's call with the fast walks
  std::string decryption;   // "" for a stream in the clear; else what its decryption gave
};
CaseRun runCase(const Case& c);

// One line about a call: what was asked and how it ended.
std::string describe(const Case& c, const standin::CallResult& result);

}  // namespace fuzzcase
