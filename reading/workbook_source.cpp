/*
 * Tells from a file's first bytes whether it is a compound file, a bare BIFF stream or something
 * to refuse, and words the refusal. kindOf tries the compound file signature, then a BOF record
 * header, and asks describeNonWorkbook only when both fail. Bytes that it cannot name either are
 * accepted as a bare stream, so a refusal needs a positive match. Source carries the outcome,
 * which the loading code fills in, and origin() puts it into words.
 */
#include "reading/workbook_source.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "biff/record_table.h"
#include "reading/file_io.h"

namespace cellsift::reading {

// `name` is made from the member `path`, not from `given`, which has been moved from by then. This
// relies on `path` being declared before `name`.
Source::Source(std::string given) : path(std::move(given)), name(displayName(path)) {}

std::string Source::origin() const {
  switch (kind) {
    case StreamKind::Bare:
      return "a bare BIFF stream";
    case StreamKind::CompoundFile:
      return "the '" + streamName + "' stream of an OLE2 compound file";
  }
  return "";
}

namespace {

constexpr uint8_t kOle2Magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// substr stops at the end of `s`, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string lowerPrefix(const uint8_t* data, size_t size, size_t n) {
  std::string out(reinterpret_cast<const char*>(data), std::min(size, n));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// No NUL and no control byte but white space in the first 4 KiB.
bool looksLikeText(const uint8_t* data, size_t size) {
  const size_t n = std::min<size_t>(size, 4096);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    // Bytes from 0x80 up pass, so text in UTF-8 or an 8-bit code page counts as text.
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') return false;
    if (b == 0x7F) return false;
  }
  return n > 0;
}

}  // namespace

namespace {

// True when the bytes begin with a BOF record header (IDs 0x0009, 0x0209,
// 0x0409, 0x0809) whose body length is plausible.
bool startsWithBof(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  // Both fields are little-endian: the bytes 09 08 10 00 are ID 0x0809 with a body of 16 bytes.
  const auto length = static_cast<uint16_t>(data[2] | (data[3] << 8));
  return cellsift::isBofRecord(static_cast<uint16_t>(data[0] | (data[1] << 8))) && length >= 4 &&
         length <= cellsift::kMaxBodyLength;
}

}  // namespace

std::optional<StreamKind> kindOf(const uint8_t* head, size_t headSize, size_t size, const std::string& name,
                                 std::string& error) {
  if (size == 0) {
    error = name + " is empty; expected an .xls workbook (an OLE2 compound file or a BIFF stream)";
    return std::nullopt;
  }
  if (isOle2(head, headSize)) return StreamKind::CompoundFile;
  if (!startsWithBof(head, headSize)) {
    const std::string what = describeNonWorkbook(head, headSize);
    if (!what.empty()) {
      error =
          name + " is " + what + ", not an .xls workbook (expected an OLE2 compound file or a BIFF stream)";
      return std::nullopt;
    }
  }
  // A bare BIFF stream (BIFF2-4 files are one), or bytes that only the
  // plug-in can judge.
  return StreamKind::Bare;
}

bool isOle2(const uint8_t* data, size_t size) { return size >= 8 && std::memcmp(data, kOle2Magic, 8) == 0; }

std::string describeNonWorkbook(const uint8_t* data, size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
  // Zip member names are not compressed, so they can be searched for as they stand. Only the first
  // 4 KiB are searched; an archive whose telling names come later is just "a zip archive".
  if (startsWith(head, "PK\x03\x04") || startsWith(head, "PK\x05\x06")) {
    if (head.find("mimetypeapplication/vnd.oasis.opendocument.spreadsheet") != std::string_view::npos)
      return "an OpenDocument spreadsheet (.ods, a zip archive)";
    if (head.find("[Content_Types].xml") != std::string_view::npos ||
        head.find("xl/") != std::string_view::npos)
      return "an Office Open XML workbook (.xlsx, a zip archive)";
    return "a zip archive";
  }
  if (startsWith(head, "%PDF")) return "a PDF document";
  if (startsWith(head, "{\\rtf")) return "an RTF document";
  // The signatures come before the text test, which would turn these files away: UTF-16 text
  // usually holds NULs, and gzip begins with a control byte.
  if (startsWith(head, "\xFF\xFE") || startsWith(head, "\xFE\xFF")) return "a UTF-16 text file";
  if (startsWith(head, "\x1F\x8B")) return "a gzip file";
  if (!looksLikeText(data, size)) return "";
  // Text: markup or plain.
  size_t start = startsWith(head, "\xEF\xBB\xBF") ? 3 : 0;
  // `start` stops at the end of `head`, so it never passes `size` and the subtraction below cannot
  // wrap.
  while (start < head.size() &&
         (head[start] == ' ' || head[start] == '\t' || head[start] == '\r' || head[start] == '\n'))
    ++start;
  // Taken from `data`, not `head`: after 4096 bytes of white space there can still be 4096 bytes
  // of markup to look at.
  const std::string lower = lowerPrefix(data + start, size - start, 4096);
  if (startsWith(lower, "<")) {
    // The order goes from the particular to the general: XHTML and XML Spreadsheet files may both
    // begin with "<?xml", and would be called plain XML if that were tested first.
    if (lower.find("<html") != std::string::npos || startsWith(lower, "<!doctype html") ||
        startsWith(lower, "<table"))
      return "an HTML document";
    if (lower.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos)
      return "an XML Spreadsheet 2003 file";
    if (startsWith(lower, "<?xml")) return "an XML document";
    return "a markup (HTML or XML) text file";
  }
  return "a plain text file";
}

}  // namespace cellsift::reading
