// Compound files (OLE2) written byte by byte, for the tests that damage their
// tables: the tests of the command and those of the reading library's own
// reading of the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace biffbuild {

// A compound file of 512-byte sectors written byte by byte, with one stream at
// the root, its tables laid out plainly so that a test can find and damage
// them: the FAT sectors first (0, 1, ...), then the DIFAT sector (when the FAT
// sectors are listed there rather than in the header), the directory's one
// sector, and then either the mini FAT's one sector and the mini stream (a
// stream of less than 4096 bytes) or the stream's own sectors, each chain in
// the order of its sectors.
struct RawCompoundFile {
  static constexpr uint32_t kNone = 0xFFFFFFFF;  // no such sector, or a free one
  static constexpr uint32_t kEnd = 0xFFFFFFFE;   // the end of a chain

  std::string bytes;
  uint32_t difatSector = kNone;
  uint32_t directorySector = 0;
  uint32_t miniFatSector = kNone;
  std::vector<uint32_t> streamSectors;  // of the stream, or of the mini stream

  static size_t sectorOffset(uint32_t sector) { return 512 + size_t{sector} * 512; }
  // The FAT's entry for `sector` (its next sector), and the mini FAT's for a mini sector.
  static size_t fatEntry(uint32_t sector) { return sectorOffset(sector / 128) + sector % 128 * 4; }
  size_t miniFatEntry(uint32_t miniSector) const {
    return sectorOffset(miniFatSector) + size_t{miniSector} * 4;
  }
  void put(size_t at, uint32_t value);
};

// The compound file holding `stream` as `name`; with `fatInDifat` its FAT
// sectors are listed in a DIFAT sector, and none in the header.
RawCompoundFile rawCompoundFile(const std::string& name, const std::string& stream, bool fatInDifat = false);

// A damage done to a compound file that rawCompoundFile wrote, and what comes
// of it: whether the command reads the stream whole (libgsf, then the
// compound-file layer's own reading of the tables), and whether that own
// reading alone does. Every other outcome is a refusal as damaged.
struct CompoundDamage {
  const char* what;
  bool big;         // the stream in sectors of its own (more than 4096 bytes), not in the mini stream
  bool fatInDifat;  // the FAT sectors listed in a DIFAT sector
  void (*damage)(RawCompoundFile&);
  bool read;     // by the command
  bool ownRead;  // by the compound-file layer's own reading
};

// The damages: header counts that the chains do not bear out (read), chains
// that loop, end early or leave the file (refused, unless libgsf reads the
// file without them), a DIFAT that loops.
const std::vector<CompoundDamage>& compoundDamages();

}  // namespace biffbuild
