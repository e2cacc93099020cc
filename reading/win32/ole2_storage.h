// Reading the workbook stream of an OLE2 compound file on Windows, through the
// system's structured storage (ole32: StgOpenStorageOnILockBytes, IStorage,
// IStream), from the file's bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cellsift::reading {

// Finds the "Workbook" stream, else the "Book" stream (any capitals), of the
// compound file in `file` and copies it into `stream`, with its name as stored
// in `streamName`. On failure returns false with one line in `error` that
// starts with `name` (the file as the user named it), and `damaged` set when
// the compound file itself is damaged or cut short.
bool readOle2WorkbookStream(const uint8_t* file, size_t size, const std::string& name,
                            std::vector<uint8_t>& stream, std::string& streamName, std::string& error,
                            bool& damaged);

}  // namespace cellsift::reading
