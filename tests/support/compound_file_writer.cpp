/*
 * Builds in memory the bytes of a compound file that holds a single named stream, and lists ways
 * to damage such a file. The layout is settled first, as sector numbers kept in the returned
 * object; then the header, the FAT, the stream and the directory are written into a zeroed buffer
 * of the final size. The damages work on a finished file: they find their target through those
 * recorded sector numbers and overwrite single 32-bit fields, so the record keeps describing the
 * file as it was built.
 */
#include "support/compound_file_writer.h"

#include <stdexcept>

namespace biffbuild {

// Writes the low byte first whatever the host's byte order: 0x100000 becomes 00 00 10 00. All four
// bytes must already exist, since the buffer is not grown here.
void RawCompoundFile::put(size_t at, uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Sectors are laid out in a fixed order: FAT, DIFAT if asked for, directory, mini FAT if needed,
// then the stream's data. A 100-byte stream without a DIFAT sector gives FAT 0, directory 1, mini
// FAT 2 and mini stream 3. The name must be ASCII of at most 31 characters to fit its 64-byte
// field with the terminator.
RawCompoundFile rawCompoundFile(const std::string& name, const std::string& stream, bool fatInDifat) {
  if (stream.empty()) throw std::invalid_argument("rawCompoundFile: an empty stream");
  RawCompoundFile file;
  // Must agree with the cutoff written at 0x38: a stream of exactly 4096 bytes already goes into
  // ordinary sectors.
  const bool mini = stream.size() < 4096;
  const auto sectorsFor = [](size_t bytes, size_t unit) {
    return static_cast<uint32_t>((bytes + unit - 1) / unit);
  };
  const uint32_t dataSectors =
      mini ? 1 + sectorsFor(sectorsFor(stream.size(), 64) * 64, 512)  // mini FAT, mini stream
           : sectorsFor(stream.size(), 512);
  const uint32_t tableSectors = (fatInDifat ? 1 : 0) + 1;  // the DIFAT sector, the directory
  // The FAT also has an entry for each of its own sectors, so its size is searched for upwards.
  // With 127 data sectors and the directory, one FAT sector would need 129 entries but holds 128,
  // so two are used.
  uint32_t fatSectors = 1;
  while (fatSectors * 128 < fatSectors + tableSectors + dataSectors) ++fatSectors;
  const uint32_t total = fatSectors + tableSectors + dataSectors;
  uint32_t next = fatSectors;
  if (fatInDifat) file.difatSector = next++;
  file.directorySector = next++;
  if (mini) file.miniFatSector = next++;
  for (uint32_t s = next; s < total; ++s) file.streamSectors.push_back(s);

  // The total is the number just past the last sector, so its offset is the file's length. Later
  // writes replace bytes in place, and whatever they skip stays zero.
  file.bytes.assign(RawCompoundFile::sectorOffset(total), '\0');
  const auto put = [&](size_t at, uint32_t value) { file.put(at, value); };
  const auto put16 = [&](size_t at, uint16_t value) {
    file.bytes[at] = static_cast<char>(value & 0xFF);
    file.bytes[at + 1] = static_cast<char>(value >> 8);
  };
  file.bytes.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put16(0x18, 0x3E);    // minor version
  put16(0x1A, 3);       // major version: 512-byte sectors
  put16(0x1C, 0xFFFE);  // little-endian
  put16(0x1E, 9);       // sectors of 512 bytes
  put16(0x20, 6);       // mini sectors of 64 bytes
  put(0x2C, fatSectors);
  put(0x30, file.directorySector);
  put(0x38, 4096);
  put(0x3C, mini ? file.miniFatSector : RawCompoundFile::kEnd);
  put(0x40, mini ? 1 : 0);
  put(0x44, fatInDifat ? file.difatSector : RawCompoundFile::kEnd);
  put(0x48, fatInDifat ? 1 : 0);
  for (uint32_t i = 0; i < 109; ++i)
    put(0x4C + 4 * i, !fatInDifat && i < fatSectors ? i : RawCompoundFile::kNone);
  if (fatInDifat) {
    const size_t difat = RawCompoundFile::sectorOffset(file.difatSector);
    for (uint32_t i = 0; i < 127; ++i) put(difat + 4 * i, i < fatSectors ? i : RawCompoundFile::kNone);
    // The last of the 128 words is the number of the next DIFAT sector, which is why only 127 list
    // FAT sectors.
    put(difat + 508, RawCompoundFile::kEnd);
  }

  // The FAT: its own sectors, the DIFAT sector, and a chain of each run.
  for (uint32_t s = 0; s < fatSectors * 128; ++s) put(RawCompoundFile::fatEntry(s), RawCompoundFile::kNone);
  for (uint32_t s = 0; s < fatSectors; ++s) put(RawCompoundFile::fatEntry(s), 0xFFFFFFFD);
  if (fatInDifat) put(RawCompoundFile::fatEntry(file.difatSector), 0xFFFFFFFC);
  put(RawCompoundFile::fatEntry(file.directorySector), RawCompoundFile::kEnd);
  if (mini) put(RawCompoundFile::fatEntry(file.miniFatSector), RawCompoundFile::kEnd);
  // Each entry holds the number of the sector that follows: sectors 2, 3 and 4 give 3, 4 and the
  // end mark.
  for (size_t k = 0; k < file.streamSectors.size(); ++k)
    put(RawCompoundFile::fatEntry(file.streamSectors[k]),
        k + 1 < file.streamSectors.size() ? file.streamSectors[k + 1] : RawCompoundFile::kEnd);

  // The stream's bytes: in the mini stream, its mini sectors chained in order.
  const size_t first =
      RawCompoundFile::sectorOffset(file.streamSectors.empty() ? total : file.streamSectors[0]);
  file.bytes.replace(first, stream.size(), stream);
  const uint32_t miniSectors = mini ? sectorsFor(stream.size(), 64) : 0;
  if (mini) {
    const size_t table = RawCompoundFile::sectorOffset(file.miniFatSector);
    // One mini-FAT sector is enough, as a stream below the cutoff takes at most 64 mini sectors.
    // For 100 bytes, entry 0 holds 1, entry 1 the end mark, and the rest are unused.
    for (uint32_t m = 0; m < 128; ++m)
      put(table + 4 * m, m + 1 < miniSectors    ? m + 1
                         : m + 1 == miniSectors ? RawCompoundFile::kEnd
                                                : RawCompoundFile::kNone);
  }

  // The directory: the root (its child the stream, its own chain the mini
  // stream's), the stream, and two unused entries.
  const size_t directory = RawCompoundFile::sectorOffset(file.directorySector);
  const auto entry = [&](size_t at, const std::string& entryName, uint8_t type, uint32_t child,
                         uint32_t start, uint32_t size) {
    // Names are UTF-16; the high byte of each character is the zero already in the buffer.
    for (size_t c = 0; c < entryName.size(); ++c) file.bytes[at + 2 * c] = entryName[c];
    // The length is in bytes and includes the two-byte terminator: 22 for "Root Entry".
    put16(at + 64, static_cast<uint16_t>(2 * entryName.size() + 2));
    file.bytes[at + 66] = static_cast<char>(type);
    file.bytes[at + 67] = 1;  // black
    put(at + 68, RawCompoundFile::kNone);
    put(at + 72, RawCompoundFile::kNone);
    put(at + 76, child);
    put(at + 116, start);
    put(at + 120, size);
  };
  // Child 1 is the index of the stream's entry. The root's size covers whole mini sectors, 128 for
  // a 100-byte stream, while the stream's own entry keeps the exact 100.
  entry(directory, "Root Entry", 5, 1, mini ? file.streamSectors[0] : RawCompoundFile::kEnd,
        miniSectors * 64);
  entry(directory + 128, name, 2, RawCompoundFile::kNone, mini ? 0 : file.streamSectors[0],
        static_cast<uint32_t>(stream.size()));
  // Zero would be a valid entry index, the root's, so the links of unused entries need the
  // explicit none mark.
  for (size_t at = directory + 256; at < directory + 512; at += 128) {
    put(at + 68, RawCompoundFile::kNone);
    put(at + 72, RawCompoundFile::kNone);
    put(at + 76, RawCompoundFile::kNone);
  }
  return file;
}

// The list is built on the first call and shared afterwards. Edits that use the second stream
// sector or the second mini-FAT entry need a stream long enough to have one.
const std::vector<CompoundDamage>& compoundDamages() {
  using Raw = RawCompoundFile;
  static const std::vector<CompoundDamage> damages = {
      {"as written", false, false, [](Raw&) {}, true, true},
      {"as written, in sectors of its own", true, false, [](Raw&) {}, true, true},
      {"as written, its FAT listed in a DIFAT sector", false, true, [](Raw&) {}, true, true},
      {"17 mini-FAT sectors counted where the chain holds one", false, false, [](Raw& f) { f.put(0x40, 17); },
       true, true},
      {"no mini-FAT sector counted", false, false, [](Raw& f) { f.put(0x40, 0); }, true, true},
      {"2 FAT sectors counted where one is listed", false, false, [](Raw& f) { f.put(0x2C, 2); }, true, true},
      {"2 FAT sectors counted, in sectors of its own", true, false, [](Raw& f) { f.put(0x2C, 2); }, true,
       true},
      {"no FAT sector counted", true, false, [](Raw& f) { f.put(0x2C, 0); }, true, true},
      {"a million FAT sectors counted", false, false, [](Raw& f) { f.put(0x2C, 1000000); }, true, true},
      {"5 directory sectors counted (512-byte sectors count none)", false, false,
       [](Raw& f) { f.put(0x28, 5); }, true, true},
      {"3 DIFAT sectors counted where there are none", false, false, [](Raw& f) { f.put(0x48, 3); }, true,
       true},
      {"a DIFAT sector that loops onto itself after the FAT", false, true,
       [](Raw& f) { f.put(Raw::sectorOffset(f.difatSector) + 508, f.difatSector); }, true, true},
      {"a DIFAT sector that lists no FAT and loops onto itself", false, true,
       [](Raw& f) {
         // The first slot is the only one in use when the FAT fits one sector, so clearing it
         // leaves no FAT sector listed anywhere.
         f.put(Raw::sectorOffset(f.difatSector), Raw::kNone);
         f.put(Raw::sectorOffset(f.difatSector) + 508, f.difatSector);
       },
       true, false},
      {"the FAT sector listed past the file", true, false, [](Raw& f) { f.put(0x4C, 0x100000); }, false,
       false},
      {"the stream's chain loops", true, false,
       [](Raw& f) { f.put(Raw::fatEntry(f.streamSectors[1]), f.streamSectors[0]); }, false, false},
      {"the stream's chain points past the file", true, false,
       [](Raw& f) { f.put(Raw::fatEntry(f.streamSectors[1]), 0x100000); }, false, false},
      {"the stream's chain ends early", true, false,
       [](Raw& f) { f.put(Raw::fatEntry(f.streamSectors[1]), Raw::kEnd); }, false, false},
      {"the stream's mini sectors loop", false, false, [](Raw& f) { f.put(f.miniFatEntry(1), 0); }, false,
       false},
      {"the stream's mini sectors point past the mini stream", false, false,
       [](Raw& f) { f.put(f.miniFatEntry(1), 0x100000); }, false, false},
      {"the directory's chain loops", false, false,
       [](Raw& f) { f.put(Raw::fatEntry(f.directorySector), f.directorySector); }, true, false},
      {"the directory's chain points past the file", false, false,
       [](Raw& f) { f.put(Raw::fatEntry(f.directorySector), 0x100000); }, false, false},
  };
  return damages;
}

}  // namespace biffbuild
