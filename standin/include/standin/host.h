// The stand-in host: what host-side code (tests, the cellsift command, the fuzz
// target, the benchmarks) uses to make arrays and to call a plug-in.
//
// The C interface that a plug-in sees (vx*, vok*) is declared in vx.h; this header
// is the C++ side of the host, which a plug-in never includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "standin/vx.h"

namespace standin {

enum class ArrayClass : uint8_t { Double, Uint8, Char, Cell };

// Deletes an array that host-side code owns (inputs, outputs of a finished call).
struct ArrayDeleter {
  STANDIN_VX_API void operator()(vxArray* array) const;
};
using ArrayPtr = std::unique_ptr<vxArray, ArrayDeleter>;

// Making inputs.
STANDIN_VX_API ArrayPtr makeUint8Row(const uint8_t* bytes, size_t count);  // 1 x count uint8
STANDIN_VX_API ArrayPtr makeUint8Row(std::string_view bytes);              // 1 x n uint8
STANDIN_VX_API ArrayPtr makeDoubleMatrix(size_t rows, size_t cols);        // rows x cols doubles, all 0
STANDIN_VX_API ArrayPtr makeCharRow(std::string_view text);                // 1 x n char, bytes as they stand
STANDIN_VX_API ArrayPtr makeCharMatrix(size_t rows, size_t cols, std::string_view columnMajor);
// 1 x count uint8 whose bytes are not set (nor cleared): for a caller that writes
// every one of them itself, e.g. a stream read straight into the array.
STANDIN_VX_API ArrayPtr makeUint8RowToFill(size_t count);
// rows x cols uint8, all 0 (fresh pages come zeroed: nothing is cleared twice).
STANDIN_VX_API ArrayPtr makeUint8Matrix(size_t rows, size_t cols);

// Reading arrays (any class).
STANDIN_VX_API ArrayClass classOf(const vxArray* array);
STANDIN_VX_API size_t rowsOf(const vxArray* array);
STANDIN_VX_API size_t colsOf(const vxArray* array);
STANDIN_VX_API const double* doublesOf(const vxArray* array);              // Double only
STANDIN_VX_API const vxArray* cellAt(const vxArray* cells, size_t index);  // Cell only; null = empty cell
// Cell only: all rows x cols cells, column by column, for readers that walk a whole
// matrix (null = empty cell). Valid while the matrix lives and its cells are not set.
STANDIN_VX_API const vxArray* const* cellsOf(const vxArray* cells);
STANDIN_VX_API std::string charText(const vxArray* array);  // Char only: the bytes
// The bytes of a Char array, valid while it lives, in one look-up; false (bytes
// untouched) for an array of another class.
STANDIN_VX_API bool charView(const vxArray* array, std::string_view& bytes);
// These readers throw std::invalid_argument for a pointer that is no live array of
// the host or of the wrong class, and cellAt std::out_of_range for a bad index.
// Making an array outside a call throws std::runtime_error when the host cannot
// (sizes that overflow, no memory).

// What the host holds right now, in and outside calls, on every thread: for tests
// that check that everything a call made is gone once its results are dropped.
STANDIN_VX_API size_t liveArrayCount();  // arrays not yet destroyed, those inside cells included
STANDIN_VX_API size_t liveBlockCount();  // vxMalloc/vxCalloc blocks not yet freed

// A plug-in's entry point, as the host calls it.
using PluginEntry = void (*)(int outputCount, vxArray* outputs[], int inputCount, const vxArray* inputs[]);

struct CallOptions {
  uint64_t memoryLimit = 0;  // bytes one call may hold, arrays and blocks together; 0 = the default
};

// The default memory limit: 4 GiB, or half the machine's memory if that is less.
STANDIN_VX_API uint64_t defaultMemoryLimit();

struct HostError {
  std::string identifier;
  std::string message;
};

// Identifiers of the errors that the host itself raises (hostRaised):
//   "standin:outOfMemory"   a request over the call's memory limit, one whose size overflows, or one
//                           that the system cannot meet; the message names the bytes and the limit
//   "standin:badArray"      a null or unknown array, an array of the wrong class, a cell content that
//                           already has an owner or belongs to the caller
//   "standin:badIndex"      a cell index outside the cell matrix
//   "standin:badArgument"   a null text or buffer, a complex matrix asked for
//   "standin:blockOverrun"  a block written past its end (found when it is freed or left at the end)
//   "standin:badOutput"     a result slot holding something that is not a fresh array of the call, or a
//                           write past the result slots
struct CallResult {
  // The result slots up to the last one that was set, in slot order; a slot left empty before it is a
  // null ArrayPtr. None after an error.
  std::vector<ArrayPtr> outputs;
  std::string console;      // everything printed through vokPrintf, in order
  bool raised = false;      // the call ended through vokErrMsgIdAndTxt or a host error
  bool hostRaised = false;  // ... and the host itself raised it (memory limit, bad request)
  HostError error;          // identifier and message when raised
  size_t blocksLeft = 0;    // vxMalloc/vxCalloc blocks live when the plug-in's call ended
  size_t arraysLeft = 0;    // arrays created in the call and neither handed over nor in a cell
  size_t badFrees = 0;      // vxFree of a pointer never handed out, or freed twice (not raised)
  uint64_t peakBytes = 0;   // most bytes held at once during the call
};

// Calls a plug-in once. `inputs` stay the caller's. Whatever the plug-in left
// behind (blocks, arrays not handed over) is counted in the result and then freed,
// so the process leaks nothing. Room for one result slot exists even when
// outputCount is 0. Calls on different threads run side by side, each with its
// own accounts; the calls of one thread must not overlap: a call made while
// another of the same thread runs ends the process with a message. Arrays
// handed over may be destroyed on any thread.
STANDIN_VX_API CallResult callPlugin(PluginEntry entry, int outputCount,
                                     const std::vector<const vxArray*>& inputs,
                                     const CallOptions& options = {});

}  // namespace standin
