#include "reading/compound_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string_view>

namespace cellsift::reading {
namespace {

// The format's limits and marks.
constexpr size_t kHeaderSize = 512;
constexpr size_t kHeaderFatEntries = 109;     // the first FAT sectors' numbers, in the header
constexpr uint32_t kLastSector = 0xFFFFFFF9;  // above: end of chain, free, a table's own sectors
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr size_t kEntrySize = 128;      // a directory entry
constexpr uint64_t kMiniCutoff = 4096;  // smaller streams lie in the mini stream
constexpr uint8_t kStreamEntry = 2;

uint64_t u64At(const uint8_t* at) { return uint64_t{u32At(at + 4)} << 32 | u32At(at); }

uint64_t ceilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The file's sectors and its allocation table, as far as the file holds them.
class SectorFile {
 public:
  SectorFile(const ReadAt& read, uint64_t fileSize, unsigned shift)
      : read_(read), fileSize_(fileSize), sectorSize_(uint64_t{1} << shift) {
    first_ = std::max<uint64_t>(kHeaderSize, sectorSize_);
    // Every sector that begins inside the file has a number (the last may be
    // cut short); the format numbers no more than these.
    const uint64_t count = fileSize > first_ ? ceilDiv(fileSize - first_, sectorSize_) : 0;
    sectors_ = static_cast<uint32_t>(std::min<uint64_t>(count, uint64_t{kLastSector} + 1));
  }

  uint64_t sectorSize() const { return sectorSize_; }
  uint32_t sectors() const { return sectors_; }
  uint64_t offsetOf(uint32_t sector) const { return first_ + uint64_t{sector} * sectorSize_; }
  bool inside(uint64_t offset, uint64_t size) const {
    return offset <= fileSize_ && size <= fileSize_ - offset;
  }

  // A whole sector of a table into `into` (sectorSize bytes).
  bool readSector(uint32_t sector, uint8_t* into) const {
    return sector < sectors_ && inside(offsetOf(sector), sectorSize_) &&
           read_(offsetOf(sector), into, static_cast<size_t>(sectorSize_));
  }

  // The allocation table, from the FAT sectors that the header's list and the
  // DIFAT chain after it name: each list taken up to its first number that is
  // no sector of the file, and no further than the table numbers every sector
  // of the file (what the header counts is not trusted: some writers count
  // wrong).
  bool readFat(const uint8_t* header) {
    const size_t perSector = static_cast<size_t>(sectorSize_ / 4);
    const uint64_t needed = ceilDiv(sectors_, perSector);
    std::vector<uint32_t> fatSectors;
    // Takes the numbers of FAT sectors in `list` up to the first that is none.
    const auto take = [&](const uint8_t* list, size_t count) {
      for (size_t i = 0; i < count && fatSectors.size() < needed; ++i) {
        const uint32_t sector = u32At(list + 4 * i);
        if (sector >= sectors_) break;
        fatSectors.push_back(sector);
      }
    };
    take(header + 0x4C, kHeaderFatEntries);
    // The DIFAT chain: each sector holds numbers of FAT sectors, and the next
    // DIFAT sector's number in its last four bytes. A DIFAT sector met again
    // ends it.
    std::vector<uint8_t> sector(static_cast<size_t>(sectorSize_));
    std::vector<bool> seen(sectors_);
    for (uint32_t at = u32At(header + 0x44); fatSectors.size() < needed && at < sectors_ && !seen[at];
         at = u32At(sector.data() + sector.size() - 4)) {
      seen[at] = true;
      if (!readSector(at, sector.data())) return false;
      take(sector.data(), perSector - 1);
    }
    fat_.assign(static_cast<size_t>(std::min<uint64_t>(fatSectors.size() * uint64_t{perSector}, sectors_)),
                kEndOfChain);
    for (size_t k = 0; k < fatSectors.size(); ++k) {
      if (!readSector(fatSectors[k], sector.data())) return false;
      for (size_t i = 0; i < perSector && k * perSector + i < fat_.size(); ++i)
        fat_[k * perSector + i] = u32At(sector.data() + 4 * i);
    }
    return true;
  }
  const std::vector<uint32_t>& fat() const { return fat_; }

 private:
  const ReadAt& read_;
  uint64_t fileSize_;
  uint64_t sectorSize_;
  uint64_t first_ = 0;
  uint32_t sectors_ = 0;
  std::vector<uint32_t> fat_;
};

// The chain from `start` through `table`, up to `most` sectors (or its end):
// false when it reaches a sector not below `count` or one it has passed.
bool chainOf(const std::vector<uint32_t>& table, uint32_t start, uint32_t count, uint64_t most,
             std::vector<uint32_t>& chain) {
  chain.clear();
  std::vector<bool> seen(count);
  for (uint32_t at = start; at <= kLastSector && chain.size() < most;
       at = at < table.size() ? table[at] : kEndOfChain) {
    if (at >= count || seen[at]) return false;
    seen[at] = true;
    chain.push_back(at);
  }
  return true;
}

void addRun(std::vector<FileRun>& runs, uint64_t offset, uint64_t size) {
  if (!runs.empty() && runs.back().offset + runs.back().size == offset) {
    runs.back().size += size;
  } else {
    runs.push_back({offset, size});
  }
}

// A directory entry's name (its ASCII letters), or none for a name whose
// length is not one of the format's.
std::optional<std::string> entryName(const uint8_t* entry) {
  const size_t nameBytes = static_cast<size_t>(entry[64] | entry[65] << 8);
  if (nameBytes < 2 || nameBytes > 64) return std::nullopt;
  std::string name;
  for (size_t c = 0; c + 1 < nameBytes / 2; ++c)
    name += entry[2 * c + 1] == 0 && entry[2 * c] < 0x80 ? static_cast<char>(entry[2 * c]) : '?';
  return name;
}

class Directory {
 public:
  Directory(const SectorFile& file, std::vector<uint32_t> chain)
      : file_(file),
        chain_(std::move(chain)),
        perSector_(static_cast<size_t>(file.sectorSize() / kEntrySize)) {}

  uint64_t count() const { return chain_.size() * uint64_t{perSector_}; }

  bool entry(uint64_t index, uint8_t* into, const ReadAt& read) const {
    if (index >= count()) return false;
    const uint64_t at =
        file_.offsetOf(chain_[static_cast<size_t>(index / perSector_)]) + (index % perSector_) * kEntrySize;
    return file_.inside(at, kEntrySize) && read(at, into, kEntrySize);
  }

  // The root's "Workbook" stream entry, or else its "Book" entry: found
  // through the tree of the root's children, each entry visited once, a link
  // that leads out of the directory or back to an entry passed over.
  std::optional<uint64_t> workbookEntry(const ReadAt& read, std::string& name) const {
    uint8_t e[kEntrySize];
    if (!entry(0, e, read)) return std::nullopt;
    std::vector<bool> seen(static_cast<size_t>(count()));
    seen[0] = true;
    std::vector<uint32_t> pending{u32At(e + 76)};
    std::optional<uint64_t> book;
    while (!pending.empty()) {
      const uint32_t at = pending.back();
      pending.pop_back();
      if (at >= count() || seen[at] || !entry(at, e, read)) continue;
      seen[at] = true;
      pending.push_back(u32At(e + 68));
      pending.push_back(u32At(e + 72));
      const std::optional<std::string> n = e[66] == kStreamEntry ? entryName(e) : std::nullopt;
      if (n && equalsNoCase(*n, "Workbook")) {
        name = *n;
        return at;
      }
      if (n && !book && equalsNoCase(*n, "Book")) {
        name = *n;
        book = at;
      }
    }
    return book;
  }

 private:
  const SectorFile& file_;
  std::vector<uint32_t> chain_;
  size_t perSector_;
};

std::optional<CompoundStream> find(const ReadAt& read, uint64_t fileSize) {
  uint8_t header[kHeaderSize];
  static constexpr uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (fileSize < kHeaderSize || !read(0, header, kHeaderSize) ||
      !std::equal(std::begin(kSignature), std::end(kSignature), header))
    return std::nullopt;
  const unsigned shift = static_cast<unsigned>(header[0x1E] | header[0x1F] << 8);
  const unsigned miniShift = static_cast<unsigned>(header[0x20] | header[0x21] << 8);
  if (shift < 7 || shift > 16 || miniShift < 2 || miniShift > shift) return std::nullopt;
  SectorFile file(read, fileSize, shift);
  if (!file.readFat(header)) return std::nullopt;
  const uint32_t sectors = file.sectors();

  std::vector<uint32_t> chain;
  if (!chainOf(file.fat(), u32At(header + 0x30), sectors, sectors, chain)) return std::nullopt;
  const Directory directory(file, std::move(chain));
  CompoundStream stream;
  const std::optional<uint64_t> index = directory.workbookEntry(read, stream.name);
  uint8_t e[kEntrySize], root[kEntrySize];
  if (!index || !directory.entry(*index, e, read) || !directory.entry(0, root, read)) return std::nullopt;
  // A file of 512-byte sectors keeps a stream's size in 32 bits; some writers
  // fill the upper half with other bytes.
  const auto sizeOf = [&](const uint8_t* entry) {
    return shift == 9 ? u32At(entry + 120) : u64At(entry + 120);
  };
  stream.size = sizeOf(e);
  if (stream.size > fileSize) return std::nullopt;
  if (stream.size == 0) return stream;
  const uint64_t sectorSize = file.sectorSize();

  if (stream.size >= kMiniCutoff) {
    if (!chainOf(file.fat(), u32At(e + 116), sectors, ceilDiv(stream.size, sectorSize), chain) ||
        chain.size() < ceilDiv(stream.size, sectorSize))
      return std::nullopt;
    for (size_t k = 0; k < chain.size(); ++k) {
      const uint64_t offset = file.offsetOf(chain[k]);
      const uint64_t size = std::min(sectorSize, stream.size - k * sectorSize);
      if (!file.inside(offset, size)) return std::nullopt;
      addRun(stream.runs, offset, size);
    }
    return stream;
  }

  // The mini stream: the root entry's chain of sectors, cut into mini sectors
  // that the mini FAT chains; the mini FAT's chain is read as far as the mini
  // stream has sectors to number (not as far as the header counts).
  const uint64_t miniSize = uint64_t{1} << miniShift;
  const uint64_t rootSize = std::min<uint64_t>(sizeOf(root), fileSize);
  std::vector<uint32_t> ministream;
  if (!chainOf(file.fat(), u32At(root + 116), sectors, ceilDiv(rootSize, sectorSize), ministream))
    return std::nullopt;
  const auto miniSectors = static_cast<uint32_t>(
      std::min(ceilDiv(rootSize, miniSize), ministream.size() * (sectorSize / miniSize)));
  const auto perSector = static_cast<size_t>(sectorSize / 4);
  if (!chainOf(file.fat(), u32At(header + 0x3C), sectors, ceilDiv(miniSectors, perSector), chain))
    return std::nullopt;
  std::vector<uint32_t> minifat(
      static_cast<size_t>(std::min<uint64_t>(chain.size() * perSector, miniSectors)));
  std::vector<uint8_t> sector(static_cast<size_t>(sectorSize));
  for (size_t k = 0; k < chain.size(); ++k) {
    if (!file.readSector(chain[k], sector.data())) return std::nullopt;
    for (size_t i = 0; i < perSector && k * perSector + i < minifat.size(); ++i)
      minifat[k * perSector + i] = u32At(sector.data() + 4 * i);
  }
  const uint64_t needed = ceilDiv(stream.size, miniSize);
  if (!chainOf(minifat, u32At(e + 116), miniSectors, needed, chain) || chain.size() < needed)
    return std::nullopt;
  for (size_t k = 0; k < chain.size(); ++k) {
    const uint64_t at = chain[k] * miniSize;  // in the mini stream
    const uint64_t offset = file.offsetOf(ministream[static_cast<size_t>(at / sectorSize)]) + at % sectorSize;
    const uint64_t size = std::min(miniSize, stream.size - k * miniSize);
    if (!file.inside(offset, size)) return std::nullopt;
    addRun(stream.runs, offset, size);
  }
  return stream;
}

}  // namespace

uint32_t u32At(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

ReadAt memoryReader(const uint8_t* bytes, uint64_t size) {
  return [bytes, size](uint64_t offset, uint8_t* into, size_t count) {
    if (offset > size || count > size - offset) return false;
    std::memcpy(into, bytes + offset, count);
    return true;
  };
}

std::optional<CompoundStream> findWorkbookStream(const ReadAt& read, uint64_t fileSize) {
  try {
    return find(read, fileSize);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool readCompoundStream(const ReadAt& read, const CompoundStream& stream, uint8_t* into) {
  constexpr uint64_t kPiece = uint64_t{1} << 20;
  for (const FileRun& run : stream.runs) {
    for (uint64_t done = 0; done < run.size;) {
      const uint64_t n = std::min(run.size - done, kPiece);
      if (!read(run.offset + done, into, static_cast<size_t>(n))) return false;
      into += n;
      done += n;
    }
  }
  return true;
}

}  // namespace cellsift::reading
