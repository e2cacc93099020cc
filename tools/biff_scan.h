// A light walk over the start of a BIFF stream, for what the command needs to
// know before it calls the plug-in: which BIFF version the workbook globals are
// (does the stream have a sheet directory at all?), the code page of its 8-bit
// texts, and whether it is encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace cli {

constexpr uint16_t kCodePageRecord = 0x0042;
constexpr uint16_t kFilePassRecord = 0x002F;

struct StreamFacts {
  // The version code (2, 3, 4, 7 for BIFF5/7, 8 for BIFF8; -1 without a BOF) and
  // substream type of the last BOF before the first EOF, as the plug-in reckons
  // them when it decides between a sheet directory and a single sheet.
  int biffVersion = -1;
  uint16_t substreamType = 0;
  std::optional<uint16_t> codePage;  // the CODEPAGE record's value, when there is one
  bool encrypted = false;            // a FILEPASS record
  bool hasSheetDirectory() const { return biffVersion >= 7; }
};

// Walks the records from position 0 to the first EOF (or to the first record
// that cannot be read whole). Never reads outside [data, data + size).
StreamFacts scanStream(const uint8_t* data, size_t size);

// True when the bytes begin with a BOF record header (IDs 0x0009, 0x0209,
// 0x0409, 0x0809) whose body length is plausible.
bool startsWithBof(const uint8_t* data, size_t size);

// "BIFF2", "BIFF3", "BIFF4", "BIFF5/7", "BIFF8" or "BIFF".
const char* versionName(int biffVersion);

}  // namespace cli
