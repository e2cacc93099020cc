// The shared string table: the SST record and the CONTINUE records that carry it on.
//
// SST body:
//
//   offset  width  field                                       site
//   0       4      total count (uses); not used                957
//   4       4      unique count: strings in the table         961
//   8       -      the strings, one after another
//
// One string:
//
//   offset  width  field                                       site
//   0       2      character count                             996
//   2       1      option flags                                999
//   3       2      run count, with flag 0x08                   1020
//   3/5     4      extended data size, with flag 0x04          1027
//   next    n/2n   characters, two bytes each with flag 0x01   1040 (one-byte); moved over (two-byte)
//   next    4/run  formatting runs                             moved over
//   next    ext    extended data                               moved over
//
// Flags 0xF2 are not recognised: the table ends there. Between strings, a record
// that ends exactly is followed by the next record's header (1054 ID, 1055 length);
// only CONTINUE carries the table on. A string whose characters, runs or extended
// data cross a record end followed by a CONTINUE header are joined across it; a
// continued character part starts with its own option byte (bit 0 = two-byte).
#include "biff/shared_strings.h"

#include <cstring>

#include "biff/messages.h"
#include "biff/record_fields.h"
#include "biff/record_handlers.h"
#include "biff/sheet_directory.h"
#include "biff/text_decoding.h"

namespace cellsift {
namespace {

constexpr uint8_t kFlagTwoByte = 0x01;
constexpr uint8_t kFlagExtended = 0x04;
constexpr uint8_t kFlagRuns = 0x08;
constexpr uint8_t kFlagsUnknown = 0xF2;
constexpr int32_t kMinStringBytes = 3;  // character count and flags

// Reading the table: the current record's `remaining`, and the bytes read from the
// stream since the first string's character count. Moves over bytes that are not
// read (two-byte characters, runs, extended data) are not counted: only a cursor
// sent back reads a byte twice, so the count can pass the input's size only on a
// table that moves back onto itself, which it then ends.
struct TableCursor {
  uint16_t remaining;
  int64_t bytesRead;
};

// Field reads of the table that count what they read.
uint8_t tableU8(ParseState& state, TableCursor& table, int site) {
  table.bytesRead += 1;
  return fieldU8(state, table.remaining, site);
}

uint16_t tableU16(ParseState& state, TableCursor& table, int site) {
  table.bytesRead += 2;
  return fieldU16(state, table.remaining, site);
}

uint32_t tableU32(ParseState& state, TableCursor& table, int site) {
  table.bytesRead += 4;
  return fieldU32(state, table.remaining, site);
}

void tableBytes(ParseState& state, TableCursor& table, char* destination, int32_t n, int site) {
  table.bytesRead += n;
  fieldBytes(state, table.remaining, destination, n, site);
}

// When `wanted` bytes are still to come but the current record holds fewer, and a
// CONTINUE header stands at the record's end, returns the bytes the record still
// holds (at least 0); otherwise -1.
int32_t bytesBeforeContinue(const ParseState& state, const TableCursor& table, int64_t wanted) {
  const int32_t left = static_cast<int16_t>(table.remaining);
  if (left < 0 || left >= wanted) return -1;
  uint16_t id = 0;
  const int64_t headerAt = static_cast<int64_t>(state.position) + left;
  if (headerAt > static_cast<int64_t>(state.dataLength) - 4) return -1;
  if (!peekU16At(state, headerAt, id) || id != kRecordContinue) return -1;
  return left;
}

// Steps over the rest of the current record and reads the CONTINUE header there;
// that record becomes the current one.
void enterContinue(ParseState& state, TableCursor& table) {
  skipBytes(state, table.remaining, table.remaining);
  tableU16(state, table, 1054);
  table.remaining = tableU16(state, table, 1055);
}

// Moves over runs and extended data, across CONTINUE headers where they cross a record end.
void passOverTrailer(ParseState& state, TableCursor& table, uint64_t count) {
  while (count > 0) {
    const int32_t before = bytesBeforeContinue(state, table, static_cast<int64_t>(count));
    if (before < 0) {
      skipBytes(state, table.remaining, static_cast<uint32_t>(count));
      return;
    }
    count -= static_cast<uint32_t>(before);
    enterContinue(state, table);
  }
}

constexpr int32_t kChunkBytes = 256 * 1024;         // texts are kept back to back in blocks of this size,
constexpr int32_t kLargestChunk = 8 * 1024 * 1024;  // doubling up to this for a large table
constexpr int32_t kChunkLink = 8;                   // each chunk starts with the address of the one before

}  // namespace

// Texts that lie close together in the table lie close together in memory.
char* takeTextRoom(ParseState& state, int32_t bytes) {
  if (state.sstChunks == nullptr || bytes > state.sstChunkSize - state.sstChunkUsed) {
    // The texts of a table take no more bytes than the input has, so a small input gets a small chunk.
    // A large table takes few large chunks: its texts are read in random order, and
    // every page they spread over is one more for the address translation to miss.
    int32_t want = kChunkBytes;
    if (state.sstChunks != nullptr)
      want = state.sstChunkSize < kLargestChunk / 2 ? state.sstChunkSize * 2 : kLargestChunk;
    if (want > state.dataLength) want = state.dataLength;
    const int32_t size = (bytes > want ? bytes : want) + kChunkLink;
    auto* chunk = static_cast<uint8_t*>(vxMalloc(static_cast<size_t>(size)));
    std::memcpy(chunk, &state.sstChunks, sizeof state.sstChunks);
    state.sstChunks = chunk;
    state.sstChunkSize = size;
    state.sstChunkUsed = kChunkLink;
  }
  char* room = reinterpret_cast<char*>(state.sstChunks + state.sstChunkUsed);
  state.sstChunkUsed += bytes;
  return room;
}

void giveBackTextRoom(ParseState& state, int32_t bytes) { state.sstChunkUsed -= bytes; }

namespace {

// Reads the characters of string `index`. A one-byte string goes into its slot; a
// string with two-byte characters in any part is moved over and its slot left empty.
void readCharacters(ParseState& state, TableCursor& table, int32_t index, uint16_t count, bool twoByte) {
  char* text = nullptr;  // the slot's text while every part so far is one-byte
  if (!twoByte) {
    text = takeTextRoom(state, static_cast<int32_t>(count) + 1);
    state.sstSlots[index] = text;
  }
  int32_t stored = 0;
  int32_t still = count;
  bool unicodeNoted = false;
  for (;;) {
    if (twoByte && !unicodeNoted) {
      if (text != nullptr) {
        state.sstChunkUsed -= static_cast<int32_t>(count) + 1;  // the newest room: give it back
        text = nullptr;
        state.sstSlots[index] = nullptr;
      }
      vokPrintf("%s", kTwoByteTextNote);
      unicodeNoted = true;
    }
    const int32_t width = twoByte ? 2 : 1;
    const int32_t before = bytesBeforeContinue(state, table, static_cast<int64_t>(still) * width);
    const int32_t part = before < 0 ? still : before / width;
    if (text != nullptr) {
      tableBytes(state, table, text + stored, part, 1040);
      stored += part;
    } else {
      skipBytes(state, table.remaining, static_cast<uint32_t>(part * width));
    }
    still -= part;
    if (before < 0) break;
    enterContinue(state, table);
    const uint8_t option = tableU8(state, table, 999);
    twoByte = (option & kFlagTwoByte) != 0;
  }
  if (text != nullptr) {
    text[stored] = '\0';
    state.sstPresent[index / 64] |= uint64_t{1} << (index % 64);
  }
}

// The complete reading's string `index`: every part, one-byte (Latin-1) or
// two-byte (UTF-16LE), as UTF-8 into its slot.
void readCharactersAsUtf8(ParseState& state, TableCursor& table, int32_t index, uint16_t count,
                          bool twoByte) {
  const auto room = static_cast<int32_t>(utf8Room(count) + 1);
  char* text = takeTextRoom(state, room);
  state.sstSlots[index] = text;
  size_t length = 0;
  Utf16Decoder decoder;
  int32_t still = count;
  for (;;) {
    const int32_t width = twoByte ? 2 : 1;
    const int32_t before = bytesBeforeContinue(state, table, static_cast<int64_t>(still) * width);
    const int32_t part = before < 0 ? still : before / width;
    table.bytesRead += static_cast<int64_t>(part) * width;
    const uint8_t* bytes = fieldSpan(state, table.remaining, part * width, 1040);
    if (twoByte) {
      length += decoder.decode(bytes, static_cast<size_t>(part), text + length);
    } else {
      length += decoder.finish(text + length);
      length += latin1ToUtf8(bytes, static_cast<size_t>(part), text + length);
    }
    still -= part;
    if (before < 0) break;
    enterContinue(state, table);
    const uint8_t option = tableU8(state, table, 999);
    twoByte = (option & kFlagTwoByte) != 0;
  }
  length += decoder.finish(text + length);
  text[length] = '\0';
  giveBackTextRoom(state, room - static_cast<int32_t>(length + 1));
  state.sstPresent[index / 64] |= uint64_t{1} << (index % 64);
}

void warnUnrecognisedHeader(ParseState& state, uint8_t flags, uint16_t remaining) {
  if (state.stringHeaderWarned) return;
  if (state.outputCount == 2 && state.complete == nullptr) {
    vokPrintf(kStringHeaderNoteFormat, 1009, flags, remaining);
  }
  state.stringHeaderWarned = true;
}

}  // namespace

RecordResult handleSst(ParseState& state, uint16_t, uint16_t remaining) {
  if (!sheetAsked(state)) return commonTail(state, remaining);
  if (state.sstSlots != nullptr) return commonTail(state, remaining);  // a second table is passed over

  TableCursor table{remaining, 0};
  fieldU32(state, table.remaining, 957);
  const uint32_t uniqueCount = fieldU32(state, table.remaining, 961);

  // No input can hold more strings than it has bytes for; slots past that would stay empty.
  const uint32_t capacity = static_cast<uint32_t>(state.dataLength / kMinStringBytes);
  const uint32_t slotCount = uniqueCount < capacity ? uniqueCount : capacity;
  state.sstSlots = static_cast<char**>(vxCalloc(slotCount, sizeof(char*)));
  state.sstPresent = static_cast<uint64_t*>(vxCalloc(slotCount / 64 + 1, sizeof(uint64_t)));
  state.sstSlotCount = static_cast<int32_t>(slotCount);

  if (state.outputCount == 1 || uniqueCount == 0) return commonTail(state, table.remaining);

  for (uint32_t i = 0; i < slotCount; ++i) {
    // Backward moves can make the loop read bytes again; a table cannot read more than the input.
    if (table.bytesRead > state.dataLength) break;
    const uint16_t characterCount = tableU16(state, table, 996);
    const uint8_t flags = tableU8(state, table, 999);
    if ((flags & kFlagsUnknown) != 0) {
      warnUnrecognisedHeader(state, flags, table.remaining);
      return commonTail(state, table.remaining);
    }
    uint16_t runCount = 0;
    uint32_t extendedSize = 0;
    if ((flags & kFlagRuns) != 0) {
      runCount = tableU16(state, table, 1020);
      if (state.complete == nullptr) vokPrintf(kRunsNoteFormat, runCount);
    }
    if ((flags & kFlagExtended) != 0) {
      extendedSize = tableU32(state, table, 1027);
      if (state.complete == nullptr) vokPrintf(kExtendedNoteFormat, static_cast<int>(extendedSize));
    }
    const bool twoByte = (flags & kFlagTwoByte) != 0;
    if (state.complete != nullptr) {
      readCharactersAsUtf8(state, table, static_cast<int32_t>(i), characterCount, twoByte);
    } else {
      readCharacters(state, table, static_cast<int32_t>(i), characterCount, twoByte);
    }
    passOverTrailer(state, table, 4ULL * runCount + extendedSize);

    if (table.remaining == 0) {
      const uint16_t nextId = tableU16(state, table, 1054);
      const uint16_t nextLength = tableU16(state, table, 1055);
      if (nextId != kRecordContinue) {
        movePosition(state, -4);  // the dispatcher reads that header again
        table.remaining = 0;
        break;
      }
      table.remaining = nextLength;
      if (nextLength == 0) break;
    }
  }
  return commonTail(state, table.remaining);
}

void releaseSharedStrings(ParseState& state) {
  if (state.sstSlots != nullptr) {
    // The slots point into the chunks, which own the texts.
    vxFree(state.sstSlots);
    state.sstSlots = nullptr;
  }
  if (state.sstPresent != nullptr) {
    vxFree(state.sstPresent);
    state.sstPresent = nullptr;
  }
  while (state.sstChunks != nullptr) {
    uint8_t* next = nullptr;
    std::memcpy(&next, state.sstChunks, sizeof next);
    vxFree(state.sstChunks);
    state.sstChunks = next;
  }
}

}  // namespace cellsift
