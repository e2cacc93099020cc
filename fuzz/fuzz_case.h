// One fuzz case: how the bytes of a fuzz input choose a call of the plug-in, and
// the checks that every call must pass, whatever the stream holds.
//
// Input layout:
//
//   byte 0         flags
//                    bits 0-1  output count: 0, 1, 2 (3 counts as 0)
//                    bit 2     a sheet name is given
//                    bit 3     a low memory limit: one more byte follows, limit = (byte + 1) KiB
//                    bit 4     the name length byte counts from 256 (names of 256 to 511 bytes)
//   [1 byte]       memory limit byte, when bit 3 is set
//   [1 byte]       name length, when bit 2 is set
//   [n bytes]      the name, as far as the input reaches
//   rest           the stream
//
// An empty input is a call with no output asked for, no name and an empty stream.
// Without bit 3 the call runs under kDefaultLimit, so that no input can make the
// host hand out more memory than a fuzzer process holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "standin/host.h"

namespace fuzzcase {

constexpr uint8_t kSheetFlag = 0x04;
constexpr uint8_t kLowLimitFlag = 0x08;
constexpr uint8_t kLongNameFlag = 0x10;
constexpr uint64_t kDefaultLimit = 32ull << 20;

constexpr const char* kFormatErrorId = "Corvane:gridfetch:FormatError";
constexpr const char* kHostMemoryErrorId = "standin:outOfMemory";

struct Case {
  int outputCount = 0;
  std::optional<std::string> sheet;
  uint64_t memoryLimit = kDefaultLimit;
  std::string_view stream;  // points into the decoded input
};

Case decode(const uint8_t* data, size_t size);
inline Case decode(std::string_view input) {
  return decode(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// The input bytes that decode to this case. A limit is written only when it is a
// low one ((n + 1) KiB for n in 0..255); names longer than 511 bytes are cut.
std::string encode(int outputCount, const std::optional<std::string>& sheet, std::string_view stream,
                   uint64_t memoryLimit = kDefaultLimit);

// What every call of the plug-in must give, checked on the result of one call:
// - it returned with well-formed outputs (a real double matrix first, a cell matrix
//   of character arrays or empty cells second when two were asked for; every grid
//   0 x 0 or at least 1 x 1; no dimension beyond 65536), no block and no array left;
// - or it raised the format error, with every block released first;
// - or the host raised its out-of-memory error;
// and nothing was freed that the plug-in did not own. Returns "" when all hold,
// otherwise what was wrong.
std::string checkResult(const Case& c, const standin::CallResult& result);

// Calls the plug-in's entry once for the case, with the input as a 1 x n uint8 row
// and the name as a character row, under the case's memory limit.
standin::CallResult call(standin::PluginEntry entry, const Case& c);

// One line about a call: what was asked and how it ended.
std::string describe(const Case& c, const standin::CallResult& result);

}  // namespace fuzzcase
