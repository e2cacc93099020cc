// A small reading of an OLE2 compound file's own tables, for the files whose
// header contradicts their chains (a count of mini-FAT sectors, FAT sectors or
// directory sectors that the chains do not bear out), which the compound-file
// library refuses and other readers open. The header's counts are taken as
// advisory; the sector chains decide, each followed with every bound kept: no
// sector past the file, none twice in a chain, no chain longer than the file
// has sectors, no table larger than the file needs. It reads no file itself:
// the caller hands it a way to read bytes at an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cellsift::reading {

// The 32-bit little-endian number at `at`, as the format stores its numbers.
uint32_t u32At(const uint8_t* at);

// Whether two names are the same but for the capitals of ASCII letters, as the
// stream names looked for ("Workbook", "Book") are compared.
bool equalsNoCase(std::string_view a, std::string_view b);

// Reads `size` bytes at `offset` of the file into `into`; false when the file
// has not that many bytes there (or cannot be read).
using ReadAt = std::function<bool(uint64_t offset, uint8_t* into, size_t size)>;

// Reads of the `size` bytes at `bytes` (a compound file held in memory).
ReadAt memoryReader(const uint8_t* bytes, uint64_t size);

// Where a stream's bytes lie in its file, in order: runs of bytes, adjacent
// sectors joined into one run.
struct FileRun {
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct CompoundStream {
  std::string name;  // as stored (its ASCII letters; '?' for any other character)
  uint64_t size = 0;
  std::vector<FileRun> runs;  // their sizes add up to `size`
};

// The "Workbook" stream at the root of the compound file of `fileSize` bytes
// that `read` reads, or else its "Book" stream (in any capitals): its name, its
// size and where its bytes lie. None when the file's tables do not lead to a
// whole workbook stream inside the file (no sector size of the format, a chain
// that loops or leaves the file, no such stream at the root, a stream larger
// than its file), or the system has no memory for the tables.
std::optional<CompoundStream> findWorkbookStream(const ReadAt& read, uint64_t fileSize);

// The stream's bytes into `into` (room for `stream.size` bytes); false when a
// read fails.
bool readCompoundStream(const ReadAt& read, const CompoundStream& stream, uint8_t* into);

}  // namespace cellsift::reading
