#include "biff_scan.h"

#include "biff/cell_records.h"
#include "biff/record_table.h"

namespace cli {

// The record IDs are the plug-in's own.
using namespace cellsift;
namespace {

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32At(const uint8_t* p) { return u16At(p) | static_cast<uint32_t>(u16At(p + 2)) << 16; }

// A cell record of a kind the plug-in reads, by the record table.
bool isReadCell(uint16_t id) {
  const RecordInfo* row = recordInfo(id);
  return row != nullptr && isCellKind(row->fast);
}

// A record that holds a cell's value and that the plug-in does not read.
bool isUnreadCell(uint16_t id) {
  const RecordInfo* row = recordInfo(id);
  return row != nullptr && row->holds != CellValue::None && !isCellKind(row->fast);
}

// One record header at `pos`; false with `cut` set when the stream ends in it.
struct Header {
  uint16_t id = 0;
  size_t length = 0;
  const uint8_t* body = nullptr;
  size_t have = 0;  // the body bytes that are in the stream
};

bool readHeader(const uint8_t* data, size_t size, size_t pos, Header& h, std::optional<CutRecord>& cut) {
  if (size - pos < 4) {
    if (size > pos) cut = CutRecord{pos, true, 0, 0, size - pos};
    return false;
  }
  h.id = u16At(data + pos);
  h.length = u16At(data + pos + 2);
  h.body = data + pos + 4;
  const size_t available = size - pos - 4;
  h.have = h.length < available ? h.length : available;
  return true;
}

// Reads the shared string table from its SST record body across the CONTINUE
// records after it, as far as its strings can be followed.
class TableReader {
 public:
  TableReader(const uint8_t* data, size_t size, size_t bodyAt, size_t length)
      : data_(data), size_(size), pos_(bodyAt), end_(clamp(bodyAt + length)) {}

  bool atRecordEnd() const { return pos_ == end_; }
  size_t left() const { return end_ - pos_; }
  // Moves into the record after the current one when it is a CONTINUE with a
  // body; what is left of the current one is passed over.
  bool enterContinue() {
    if (size_ - end_ < 4 || u16At(data_ + end_) != kRecordContinue) return false;
    const size_t length = u16At(data_ + end_ + 2);
    pos_ = end_ + 4;
    end_ = clamp(pos_ + length);
    return length > 0;
  }
  // The next `n` bytes of the current record.
  const uint8_t* take(size_t n) {
    if (left() < n) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  // Moves over `n` bytes, into CONTINUE records where they cross a record's end.
  bool skip(size_t n) {
    while (n > left()) {
      n -= left();
      pos_ = end_;
      if (!enterContinue()) return false;
    }
    pos_ += n;
    return true;
  }

 private:
  size_t clamp(size_t end) const { return end < size_ ? end : size_; }
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  size_t end_;
};

// Whether each string of the table is stored, in any part, in two-byte characters.
std::vector<bool> readTable(const uint8_t* data, size_t size, size_t bodyAt, size_t length) {
  std::vector<bool> twoByte;
  TableReader table(data, size, bodyAt, length);
  const uint8_t* counts = table.take(8);
  if (counts == nullptr) return twoByte;
  const uint32_t unique = u32At(counts + 4);
  for (uint32_t i = 0; i < unique; ++i) {
    if (table.atRecordEnd() && !table.enterContinue()) break;
    const uint8_t* head = table.take(3);
    if (head == nullptr) break;
    size_t characters = u16At(head);
    const uint8_t flags = head[2];
    if ((flags & 0xF2) != 0) break;  // not a string header the plug-in knows: its table ends
    size_t trailer = 0;
    if ((flags & 0x08) != 0) {
      const uint8_t* runs = table.take(2);
      if (runs == nullptr) break;
      trailer += 4u * u16At(runs);
    }
    if ((flags & 0x04) != 0) {
      const uint8_t* ext = table.take(4);
      if (ext == nullptr) break;
      trailer += u32At(ext);
    }
    bool wide = (flags & 0x01) != 0;
    bool anyWide = wide;
    bool whole = true;
    for (;;) {
      const size_t width = wide ? 2 : 1;
      const size_t part = characters * width <= table.left() ? characters : table.left() / width;
      table.take(part * width);
      characters -= part;
      if (characters == 0) break;
      // The characters go on in a CONTINUE record, after an option byte of their own.
      const uint8_t* option = nullptr;
      if (!table.enterContinue() || (option = table.take(1)) == nullptr) {
        whole = false;
        break;
      }
      wide = (*option & 0x01) != 0;
      anyWide = anyWide || wide;
    }
    if (!whole) break;
    twoByte.push_back(anyWide);
    if (!table.skip(trailer)) break;
  }
  return twoByte;
}

// The format index that an XF record names, or -1.
int xfFormat(uint16_t id, const Header& h) {
  if ((id == kRecordXfBiff3 || id == kRecordXfBiff4) && h.have >= 2) return h.body[1];
  if (id == kRecordXf && h.have >= 4) return u16At(h.body + 2);
  return -1;
}

// A FORMAT record's index (BIFF5-8; `next` in BIFF2-4, where the order counts)
// and its string's ASCII characters; others become '~', which is no format code.
bool readFormat(uint16_t id, int version, const Header& h, int next, int& index, std::string& text) {
  size_t at = 0;
  size_t count = 0;
  size_t width = 1;
  if (id == kRecordFormatBiff2) {
    if (h.have < 1) return false;
    index = next;
    count = h.body[0];
    at = 1;
  } else if (version < 7) {  // BIFF4
    if (h.have < 3) return false;
    index = next;
    count = h.body[2];
    at = 3;
  } else if (version < 8) {
    if (h.have < 3) return false;
    index = u16At(h.body);
    count = h.body[2];
    at = 3;
  } else {
    if (h.have < 5) return false;
    index = u16At(h.body);
    count = u16At(h.body + 2);
    const uint8_t flags = h.body[4];
    width = (flags & 0x01) != 0 ? 2 : 1;
    at = 5 + ((flags & 0x08) != 0 ? 2u : 0u) + ((flags & 0x04) != 0 ? 4u : 0u);
  }
  text.clear();
  for (size_t i = 0; i < count && at + width * (i + 1) <= h.have; ++i) {
    const uint8_t* c = h.body + at + width * i;
    const bool ascii = c[0] < 0x80 && (width == 1 || c[1] == 0);
    text.push_back(ascii ? static_cast<char>(c[0]) : '~');
  }
  return true;
}

// The number formats that Excel knows without a FORMAT record and that show dates
// or times (among them those of the East Asian versions).
bool isBuiltInDateFormat(int index) {
  return (index >= 14 && index <= 22) || (index >= 27 && index <= 36) || (index >= 45 && index <= 47) ||
         (index >= 50 && index <= 58);
}

// A BIFF4 workbook's SHEETHDR: the size of the sheet's substream, then its name.
void addSheetHeader(const Header& h, StreamFacts& facts) {
  const size_t count = h.body[4] < h.have - 5 ? h.body[4] : h.have - 5;
  facts.bundledSheets.emplace_back(reinterpret_cast<const char*>(h.body + 5), count);
}

}  // namespace

bool startsWithBof(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  const uint16_t length = u16At(data + 2);
  return isBofRecord(u16At(data)) && length >= 4 && length <= kMaxBodyLength;
}

StreamFacts scanStream(const uint8_t* data, size_t size) {
  StreamFacts facts;
  size_t pos = 0;
  int depth = 0;
  bool firstBof = true;
  bool tableRead = false;
  std::map<int, bool> formats;  // FORMAT index -> shows a date or time
  std::vector<int> xfFormats;
  int formatCount = 0;
  std::string formatText;
  std::optional<size_t> afterEof;  // where the first EOF, which ends the walk, ends
  Header h;
  while (readHeader(data, size, pos, h, facts.cut)) {
    if (h.id == 0) {
      facts.zeroIdAt = pos;
      break;
    }
    if (h.length > kMaxBodyLength) break;
    if (h.id == kRecordBegin) {
      ++depth;
    } else if (h.id == kRecordEnd) {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0) {
      if (isBofRecord(h.id)) {
        if (h.have < 4) break;  // the plug-in fails on this record too
        facts.substreamType = u16At(h.body + 2);
        facts.biffVersion = bofVersion(h.id, u16At(h.body));
        if (firstBof)
          facts.biff4Workbook = h.id == kRecordBofBiff4 && facts.substreamType == kBiff4WorkbookGlobals;
        firstBof = false;
        // A BIFF4 workbook's sheet carries its own formats.
        formats.clear();
        xfFormats.clear();
        formatCount = 0;
      } else if (h.id == kRecordCodePage && h.have >= 2) {
        facts.codePage = u16At(h.body);
      } else if (h.id == kRecordFilePass) {
        facts.encrypted = true;
      } else if (h.id == kRecordBoundSheet && h.have >= 7) {
        SheetEntry entry;
        entry.offset = u32At(h.body);
        size_t count = h.body[6];
        size_t at = 7;
        if (facts.biffVersion >= 8 && h.have >= 8) {
          entry.twoByte = (h.body[7] & 0x01) != 0;
          at = 8;
          if (entry.twoByte) count *= 2;
        }
        if (at + count > h.have) count = h.have - at;
        entry.name.assign(reinterpret_cast<const char*>(h.body + at), count);
        facts.sheets.push_back(entry);
      } else if (h.id == kRecordSheetHeader && facts.biff4Workbook && h.have >= 5) {
        addSheetHeader(h, facts);
      } else if (h.id == kRecordSst && !tableRead) {
        tableRead = true;
        facts.sharedTwoByte = readTable(data, size, pos + 4, h.length);
      } else if (h.id == kRecordDateMode && h.have >= 2) {
        facts.date1904 = u16At(h.body) == 1;
      } else if (h.id == kRecordFormatBiff2 || h.id == kRecordFormat) {
        int index = 0;
        if (readFormat(h.id, facts.biffVersion, h, formatCount, index, formatText))
          formats[index] = isDateFormat(formatText);
        ++formatCount;
      } else if (h.id == kRecordEof) {
        afterEof = pos + 4 + h.have;
        break;
      } else if (const int format = xfFormat(h.id, h); format >= 0) {
        xfFormats.push_back(format);
      }
    }
    if (h.length > h.have) {
      facts.cut = CutRecord{pos, false, h.id, h.length, h.have};
      break;
    }
    pos += 4 + h.length;
  }
  // A BIFF4 workbook's other sheets follow the first sheet's EOF, each after its SHEETHDR.
  if (facts.biff4Workbook && afterEof) {
    std::optional<CutRecord> ignored;
    for (pos = *afterEof; pos < size && readHeader(data, size, pos, h, ignored); pos += 4 + h.length) {
      if (h.id == kRecordSheetHeader && h.have >= 5) addSheetHeader(h, facts);
      if (h.length > h.have) break;
    }
  }
  for (const int format : xfFormats) {
    const auto known = formats.find(format);
    facts.dateXf.push_back(known != formats.end() ? known->second
                                                  : facts.biffVersion >= 7 && isBuiltInDateFormat(format));
  }
  return facts;
}

namespace {

// Counts the numeric values of a cell record and those formatted as dates.
void countNumbers(uint16_t id, const Header& h, const StreamFacts& facts, SheetFacts& sheet) {
  auto count = [&](size_t xfAt) {
    ++sheet.numbers;
    const uint16_t xf = u16At(h.body + xfAt);
    if (xf < facts.dateXf.size() && facts.dateXf[xf]) ++sheet.dateNumbers;
  };
  if (id == kRecordNumber || id == kRecordRk) {
    if (h.have >= 6) count(4);
  } else if (id == kRecordMulRk) {
    for (size_t at = 4; at + 6 <= h.have; at += 6) count(at);
  } else if (id == kRecordFormulaBiff2 || id == kRecordFormulaBiff3 || id == kRecordFormulaBiff4) {
    // A result whose last two bytes are 0xFFFF is a text, a truth value or an error.
    if (h.have >= 14 && u16At(h.body + 12) != 0xFFFF) count(4);
  }
}

// Whether a text cell's characters are two-byte, which the plug-in leaves out.
bool isTwoByteText(uint16_t id, const Header& h, int version, const StreamFacts& facts) {
  if (id == kRecordLabelSst) {
    if (h.have < 10) return false;
    const uint32_t index = u32At(h.body + 6);
    return index < facts.sharedTwoByte.size() && facts.sharedTwoByte[index];
  }
  // A LABEL whose option byte says two-byte characters, where the plug-in takes it for one.
  if (id != kRecordLabel || h.have < 9) return false;
  const uint8_t option = h.body[8];
  return (option & 0x01) != 0 &&
         labelHasOptionByte(version, static_cast<int32_t>(h.length), u16At(h.body + 6), option);
}

}  // namespace

SheetFacts scanSheet(const uint8_t* data, size_t size, const StreamFacts& facts, size_t start,
                     bool workbookSheet) {
  SheetFacts sheet;
  size_t pos = start;
  int depth = 0;  // BEGIN ... END blocks
  int open = 0;   // substreams: the sheet's own, and those nested in it
  int version = facts.biffVersion;
  bool ended = false;                 // the sheet's pass is over; what follows is counted as left unread
  std::optional<CutRecord> afterEnd;  // where the stream ends after that matters not
  Header h;
  while (pos <= size && readHeader(data, size, pos, h, ended ? afterEnd : sheet.cut)) {
    uint16_t id = h.id;
    if (id == 0) {
      if (pos == start) break;  // the plug-in stops quietly where the sheet should begin
      id = kRecordEof;
    }
    if (h.length > kMaxBodyLength) break;
    if (ended) {
      // After an early end: the sheet's records up to its own EOF, not the next sheet's.
      if (isBofRecord(id) && open <= 1) {
        bool nextSheet = false;
        for (const auto& entry : facts.sheets) nextSheet = nextSheet || entry.offset == pos;
        if (nextSheet) break;
      }
      if (h.id == kRecordEof && open <= 1) break;
      if (isBofRecord(id)) ++open;
      if (h.id == kRecordEof) --open;
      if (h.id != 0) ++sheet.recordsAfterZero;  // zero bytes are no record, but padding
      if (isReadCell(id)) ++sheet.cellsAfterZero;
      if (h.length > h.have) break;
      pos += 4 + h.length;
      continue;
    } else if (id == kRecordBegin) {
      ++depth;
    } else if (id == kRecordEnd) {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0) {
      if (isBofRecord(id) && workbookSheet && open >= 1) {
        if (++open == 2) sheet.charts.push_back(pos);
      } else if (isBofRecord(id)) {
        if (h.have >= 4) version = bofVersion(id, u16At(h.body));
        open = 1;
      } else if (id == kRecordEof && open >= 2) {
        --open;
      } else if (id == kRecordEof) {
        if (h.id != 0) break;
        sheet.zeroIdEnd = pos;
        ended = true;
      } else if (open <= 1) {
        if (isUnreadCell(id)) ++sheet.unread[id];
        if (isTwoByteText(id, h, version, facts)) ++sheet.twoByteTexts;
        countNumbers(id, h, facts, sheet);
      }
    }
    if (h.length > h.have) {
      sheet.cut = CutRecord{pos, false, h.id, h.length, h.have};
      break;
    }
    pos += 4 + h.length;
  }
  return sheet;
}

const char* versionName(int biffVersion) {
  switch (biffVersion) {
    case 2:
      return "BIFF2";
    case 3:
      return "BIFF3";
    case 4:
      return "BIFF4";
    case 7:
      return "BIFF5/7";
    case 8:
      return "BIFF8";
    default:
      return "BIFF";
  }
}

bool isDateFormat(const std::string& format) {
  size_t dateCodes = 0;
  size_t digitCodes = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i++];
    if (c == '"') {
      while (i < format.size() && format[i++] != '"') {
      }
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown as it stands, or is padding
    } else if (c == '[') {
      while (i < format.size() && format[i++] != ']') {
      }
    } else if (c == '0' || c == '#' || c == '?') {
      ++digitCodes;
    } else {
      switch (c | 0x20) {
        case 'y':
        case 'm':
        case 'd':
        case 'h':
        case 's':
          ++dateCodes;
          break;
        default:
          break;
      }
    }
  }
  // "mm:ss.0" shows a time with tenths of a second.
  return dateCodes > digitCodes;
}

}  // namespace cli
