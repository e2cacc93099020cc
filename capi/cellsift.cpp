// The C API (cellsift.h) over the reading library: a workbook is its stream in
// a host array and its sheet list, read once; a sheet is one complete reading's
// outputs (the numbers and the kinds, host arrays) and its texts, taken by the
// text hook into one buffer of the sheet's own. Nothing a call makes outlives
// the handle it belongs to, and every C++ exception stops at this face.
#include "capi/cellsift.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interface/complete_reading.h"
#include "reading/complete_call.h"
#include "reading/decryption.h"
#include "reading/sheet_details.h"
#include "reading/sheet_grids.h"
#include "reading/workbook_source.h"
#include "reading/workbook_stream.h"
#include "standin/host.h"

namespace reading = cellsift::reading;

// One vocabulary of kinds and error codes: the C names are the core's values.
constexpr bool same(int c, int core) { return c == core; }
static_assert(same(CELLSIFT_KIND_EMPTY, cellsift::kKindEmpty) &&
              same(CELLSIFT_KIND_NUMBER, cellsift::kKindNumber) &&
              same(CELLSIFT_KIND_DATE, cellsift::kKindDate) &&
              same(CELLSIFT_KIND_TEXT, cellsift::kKindText) &&
              same(CELLSIFT_KIND_BOOL, cellsift::kKindBool) &&
              same(CELLSIFT_KIND_ERROR, cellsift::kKindError) &&
              same(CELLSIFT_KIND_DURATION, cellsift::kKindDuration) &&
              same(CELLSIFT_KIND_DURATION, cellsift::kKindLast));
static_assert(same(CELLSIFT_CELL_NULL, cellsift::kErrorNull) &&
              same(CELLSIFT_CELL_DIV0, cellsift::kErrorDiv0) &&
              same(CELLSIFT_CELL_VALUE, cellsift::kErrorValue) &&
              same(CELLSIFT_CELL_REF, cellsift::kErrorRef) &&
              same(CELLSIFT_CELL_NAME, cellsift::kErrorName) &&
              same(CELLSIFT_CELL_NUM, cellsift::kErrorNum) && same(CELLSIFT_CELL_NA, cellsift::kErrorNa));

namespace {

std::atomic<size_t> liveWorkbooks{0};
std::atomic<size_t> liveSheets{0};
std::atomic<size_t> leftoverReads{0};

// A read that left blocks or arrays behind (the host freed them) is counted,
// for cellsift_live_counts.
void countLeftovers(const standin::CallResult& result) {
  if (result.blocksLeft != 0 || result.arraysLeft != 0 || result.badFrees != 0) ++leftoverReads;
}

// libgsf's classes registered as the library loads, before a program starts
// the threads that read: a fork never finds one of them inside that first use.
[[gnu::constructor]] void prepare() { reading::prepareCompoundFiles(); }

// The name of the one sheet of a file without a sheet list, as xlrd and the
// Python package name it.
constexpr const char* kSingleSheetName = "Sheet 1";

// A failure: its status, and the message for the caller's cellsift_error.
struct Failure {
  cellsift_status status;
  std::string message;
};

cellsift_status report(cellsift_error* error, cellsift_status status, std::string_view message) {
  if (error == nullptr) return status;
  error->status = status;
  size_t n = std::min(message.size(), sizeof error->message - 1);
  // Cut at a character's start, never inside one.
  while (n < message.size() && n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;
  std::memcpy(error->message, message.data(), n);
  error->message[n] = '\0';
  return status;
}

cellsift_status succeed(cellsift_error* error) { return report(error, CELLSIFT_OK, ""); }

// Runs `body` (which returns a status, having reported any failure), and turns
// whatever C++ throws into a status: nothing crosses into C.
template <typename Body>
cellsift_status guarded(cellsift_error* error, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return report(error, CELLSIFT_ERROR_NO_MEMORY, "the system has no memory for the reading");
  } catch (const std::runtime_error& e) {
    // The host's arrays made outside a call: sizes that overflow, no memory.
    return report(error, CELLSIFT_ERROR_NO_MEMORY, e.what());
  } catch (const std::exception& e) {
    return report(error, CELLSIFT_ERROR_INTERNAL, e.what());
  } catch (...) {
    return report(error, CELLSIFT_ERROR_INTERNAL, "an unknown fault");
  }
}

}  // namespace

struct cellsift_workbook {
  standin::ArrayPtr stream;  // the workbook stream, the reading's input
  std::string subject;       // how messages name it: the file, or "the workbook"
  std::vector<std::string> names;
  bool single = false;     // no sheet list: the file is its one sheet
  bool decrypted = false;  // the stream's bodies after FILEPASS decrypted in place
  unsigned flags = 0;
  cellsift::WorkbookFacts facts{-1, 0, false, false, 0, {}};

  cellsift_workbook() { ++liveWorkbooks; }
  ~cellsift_workbook() { --liveWorkbooks; }
  cellsift_workbook(const cellsift_workbook&) = delete;
  cellsift_workbook& operator=(const cellsift_workbook&) = delete;
};

struct cellsift_sheet {
  standin::ArrayPtr numbers;  // rows x cols doubles, column by column
  standin::ArrayPtr kinds;    // rows x cols kinds, row by row
  const double* numberData = nullptr;
  const uint8_t* kindData = nullptr;
  size_t rows = 0, cols = 0;
  // Each text cell's bytes in `texts` (each followed by a NUL), found through
  // the cell's slot in `textAt` (one past its entry in `spans`; 0: none).
  std::string texts;
  std::vector<std::pair<size_t, size_t>> spans;
  std::vector<uint32_t> textAt;
  // With CELLSIFT_SHOWN: each non-text cell's shown text in `shown` (each
  // followed by a NUL), at shownAt's entry of the cell (its offset + 1; 0: none).
  std::string shown;
  std::vector<size_t> shownAt;
  bool truncated = false;
  bool date1904 = false;
  // Read with CELLSIFT_READ_DETAILS: the sheet's details, each formula's shown
  // text by its cell, and the notes and links with their texts' pointers into
  // `details` (made once the details are in place).
  bool hasDetails = false;
  reading::SheetDetails details;
  std::unordered_map<uint64_t, std::pair<std::string, const reading::SheetFormula*>> formulas;
  std::vector<cellsift_range> merged;
  std::vector<cellsift_note> notes;
  std::vector<cellsift_link> links;

  cellsift_sheet() { ++liveSheets; }
  ~cellsift_sheet() { --liveSheets; }
  cellsift_sheet(const cellsift_sheet&) = delete;
  cellsift_sheet& operator=(const cellsift_sheet&) = delete;

  bool inside(size_t row, size_t col) const { return row < rows && col < cols; }
  cellsift_kind kind(size_t row, size_t col) const {
    if (!inside(row, col)) return CELLSIFT_KIND_EMPTY;
    const uint8_t k = kindData[row * cols + col];
    return k <= cellsift::kKindLast ? static_cast<cellsift_kind>(k) : CELLSIFT_KIND_EMPTY;
  }
  double number(size_t row, size_t col) const {
    const cellsift_kind k = kind(row, col);
    return k == CELLSIFT_KIND_EMPTY || k == CELLSIFT_KIND_TEXT ? std::numeric_limits<double>::quiet_NaN()
                                                               : numberData[col * rows + row];
  }
  // The grids' numbers: a number's value or a date's or a duration's serial, NaN elsewhere.
  double gridNumber(size_t row, size_t col) const {
    const cellsift_kind k = kind(row, col);
    return k == CELLSIFT_KIND_NUMBER || k == CELLSIFT_KIND_DATE || k == CELLSIFT_KIND_DURATION
               ? numberData[col * rows + row]
               : std::numeric_limits<double>::quiet_NaN();
  }
};

namespace {

// The failure of a load that `reader` refused with `message`.
Failure loadFailure(const reading::WorkbookStream& reader, const std::string& message) {
  if (reader.outOfMemory()) return {CELLSIFT_ERROR_NO_MEMORY, message};
  if (reader.changed() || message.rfind("cannot open ", 0) == 0 || message.rfind("cannot read ", 0) == 0)
    return {CELLSIFT_ERROR_IO, message};
  return {reader.damaged() ? CELLSIFT_ERROR_DAMAGED : CELLSIFT_ERROR_NOT_WORKBOOK, message};
}

// The failure of a reading that raised, in cellsift's words; `sheet` names the
// sheet asked for (none: the sheet list).
Failure readFailure(const reading::CompleteRead& read, const std::string& subject,
                    const std::optional<std::string>& sheet) {
  const standin::CallResult& result = read.result;
  std::string hostMessage = result.error.message;
  while (!hostMessage.empty() && hostMessage.back() == '\n') hostMessage.pop_back();
  switch (reading::memoryFault(result)) {
    case reading::MemoryFault::System:
      return {CELLSIFT_ERROR_NO_MEMORY, hostMessage};
    case reading::MemoryFault::TooLarge:
      return {CELLSIFT_ERROR_TOO_LARGE, (sheet ? "sheet '" + *sheet + "'" : std::string("the sheet list")) +
                                            " is too large to read: " + hostMessage};
    case reading::MemoryFault::None:
      break;
  }
  const auto words = reading::refusalWords(result.error, subject);
  if (!words) return {CELLSIFT_ERROR_INTERNAL, hostMessage};
  const std::string_view id = words->identifier;
  const cellsift_status status = id == "cellsift:encrypted"     ? CELLSIFT_ERROR_ENCRYPTED
                                 : id == "cellsift:noSuchSheet" ? CELLSIFT_ERROR_NO_SUCH_SHEET
                                 : id == "cellsift:tooLarge"    ? CELLSIFT_ERROR_TOO_LARGE
                                                                : CELLSIFT_ERROR_DAMAGED;
  return {status, words->sentence};
}

// The failure of a stream that did not decrypt: its status, and the sentence
// of the reading library with how a caller gives a password.
Failure decryptionFailure(const reading::Decryption& decryption, const std::string& subject) {
  const reading::RefusalWords words = reading::decryptionRefusal(decryption, subject);
  if (decryption.needsPassword())
    return {CELLSIFT_ERROR_NEEDS_PASSWORD,
            words.sentence +
                "; give its password to cellsift_workbook_open_path_with_password or "
                "cellsift_workbook_open_memory_with_password"};
  return {std::string_view(words.identifier) == "cellsift:damaged" ? CELLSIFT_ERROR_DAMAGED
                                                                   : CELLSIFT_ERROR_ENCRYPTED,
          words.sentence};
}

// A reading's cut, refused as the Python package refuses it by default.
std::string cutMessage(const std::string& subject, const std::optional<std::string>& sheet, size_t rows) {
  if (!sheet)
    return subject +
           " is cut: the stream ends before the EOF record of the workbook's globals, and its sheet list "
           "may lack sheets";
  return subject + " is cut: sheet '" + *sheet + "' stops " +
         (rows != 0 ? "after row " + std::to_string(rows) : std::string("before its first row")) +
         ", where the stream ends before the sheet's EOF record";
}

// Writes `bytes` into an anonymous file and gives its path, as the stream's
// reader takes a file; -1 with errno when the system cannot.
int memoryFile(const void* bytes, size_t length) {
  const int fd = static_cast<int>(::memfd_create("cellsift-bytes", MFD_CLOEXEC));
  if (fd < 0) return -1;
  const auto* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < length) {
    const ssize_t w = ::write(fd, p + done, length - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int saved = w < 0 ? errno : ENOSPC;
      ::close(fd);
      errno = saved;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  return fd;
}

// Opens the workbook in the file `path` (its name in messages `subject`):
// its stream, decrypted when it is encrypted (the default password, then
// `password`), then its sheet list.
cellsift_status openWorkbook(const std::string& path, const std::optional<std::string>& subject,
                             const char* password, unsigned flags, cellsift_workbook** out,
                             cellsift_error* error) {
  auto book = std::make_unique<cellsift_workbook>();
  book->flags = flags;
  {
    reading::Source source(path == "-" ? "./-" : path);  // a file of that name, not standard input
    if (subject) source.name = *subject;
    book->subject = source.name;
    reading::WorkbookStream reader;
    std::string message;
    if (!reader.load(source, message)) {
      const Failure failure = loadFailure(reader, message);
      return report(error, failure.status, failure.message);
    }
    book->stream = reader.takeArray();
  }
  const reading::Decryption decryption = reading::decryptStream(
      book->stream.get(), password != nullptr ? std::optional<std::string>(password) : std::nullopt);
  if (!decryption.opened()) {
    const Failure failure = decryptionFailure(decryption, book->subject);
    return report(error, failure.status, failure.message);
  }
  book->decrypted = decryption.status == reading::Decryption::Status::Decrypted;
  reading::CompleteRead read =
      reading::readComplete({book->stream.get(), book->decrypted}, std::nullopt, &countLeftovers);
  book->facts = read.facts;
  if (read.result.raised) {
    const Failure failure = readFailure(read, book->subject, std::nullopt);
    return report(error, failure.status, failure.message);
  }
  if (read.gaveList()) {
    book->names = read.names();
    if (read.facts.cut && (flags & CELLSIFT_ALLOW_TRUNCATED) == 0)
      return report(error, CELLSIFT_ERROR_TRUNCATED, cutMessage(book->subject, std::nullopt, 0));
  } else if (read.gaveSheet()) {
    book->single = true;  // read again, whole, when it is opened
    book->facts.cut = false;
    book->names.emplace_back(kSingleSheetName);
  } else {
    return report(error, CELLSIFT_ERROR_INTERNAL, "the reading gave neither a sheet nor a sheet list");
  }
  *out = book.release();
  return succeed(error);
}

cellsift_range rangeOf(const reading::CellRange& range) {
  return {range.firstRow, range.lastRow, range.firstCol, range.lastCol};
}

// The sheet's details as the C face hands them over, made once they are in
// their place in the sheet (the pointers are into them).
void keepDetails(cellsift_sheet& sheet) {
  sheet.hasDetails = true;
  const reading::SheetDetails& details = sheet.details;
  for (const reading::SheetFormula& formula : details.formulas)
    sheet.formulas.try_emplace(reading::cellKey(formula.row, formula.col), reading::shownFormula(formula),
                               &formula);
  for (const reading::CellRange& range : details.merged) sheet.merged.push_back(rangeOf(range));
  for (const reading::SheetNote& note : details.notes)
    sheet.notes.push_back({note.row, note.col, note.author.c_str(), note.text.c_str()});
  for (const reading::SheetLink& link : details.links)
    sheet.links.push_back({rangeOf(link.range), link.kind.c_str(), link.target.c_str(), link.place.c_str(),
                           link.text.c_str(), link.tip.c_str()});
}

// The texts that the sheet's cells show, kept for cellsift_cell_shown.
void keepShownTexts(cellsift_sheet& sheet, const reading::CompleteRead& read) {
  reading::SheetGrids grids;
  grids.numbers = sheet.numbers.get();
  grids.date1904 = sheet.date1904;
  grids.shown = read.shown.get();
  grids.showFormats = true;
  sheet.shownAt.assign(sheet.rows * sheet.cols, 0);
  std::string text;
  for (size_t row = 0; row < sheet.rows; ++row) {
    for (size_t col = 0; col < sheet.cols; ++col) {
      const auto kind = static_cast<cellsift::CellKind>(sheet.kind(row, col));
      if (!reading::shownText(grids, kind, sheet.numberData[col * sheet.rows + row], row, col, text))
        continue;
      sheet.shownAt[row * sheet.cols + col] = sheet.shown.size() + 1;
      sheet.shown.append(text);
      sheet.shown.push_back('\0');
    }
  }
}

// Reads sheet `index` of the workbook's list.
cellsift_status openSheet(const cellsift_workbook& book, size_t index, cellsift_sheet** out,
                          cellsift_error* error) {
  if (index >= book.names.size())
    return report(error, CELLSIFT_ERROR_NO_SUCH_SHEET,
                  book.subject + " has no sheet at index " + std::to_string(index) + ": it has " +
                      std::to_string(book.names.size()) + (book.names.size() == 1 ? " sheet" : " sheets"));
  const std::string& name = book.names[index];
  auto sheet = std::make_unique<cellsift_sheet>();
  // The texts as the reading hands them over: each cell's (row, col) and span.
  struct Taken {
    cellsift_sheet* sheet;
    std::vector<std::pair<size_t, size_t>> cells;
    bool failed = false;  // out of memory: the hook may not throw into the call
  } taken{sheet.get(), {}};
  const reading::TextHook hook{[](void* context, size_t row, size_t col, const char* utf8, size_t bytes) {
                                 auto& t = *static_cast<Taken*>(context);
                                 if (t.failed) return;
                                 try {
                                   t.cells.emplace_back(row, col);
                                   t.sheet->spans.emplace_back(t.sheet->texts.size(), bytes);
                                   t.sheet->texts.append(utf8, bytes);
                                   t.sheet->texts.push_back('\0');
                                 } catch (const std::bad_alloc&) {
                                   t.failed = true;
                                 }
                               },
                               &taken};
  const bool withDetails = (book.flags & CELLSIFT_READ_DETAILS) != 0;
  const bool shown = (book.flags & CELLSIFT_SHOWN) != 0;
  reading::CompleteRead read =
      reading::readCompleteAt({book.stream.get(), book.decrypted}, index, &countLeftovers, hook,
                              withDetails ? &sheet->details : nullptr, shown);
  if (read.result.raised) {
    const Failure failure = readFailure(read, book.subject, name);
    return report(error, failure.status, failure.message);
  }
  if (!read.gaveSheet())
    return report(error, CELLSIFT_ERROR_INTERNAL, "the reading of sheet '" + name + "' gave no sheet");
  if (taken.failed) throw std::bad_alloc();
  sheet->numbers = std::move(read.result.outputs[0]);
  sheet->kinds = std::move(read.result.outputs[2]);
  read.result.outputs.clear();  // the texts' empty matrix
  sheet->rows = standin::rowsOf(sheet->numbers.get());
  sheet->cols = standin::colsOf(sheet->numbers.get());
  sheet->numberData = standin::doublesOf(sheet->numbers.get());
  sheet->kindData = static_cast<const uint8_t*>(vxGetData(sheet->kinds.get()));
  sheet->date1904 = read.facts.date1904;
  sheet->truncated = read.facts.cut;
  if (read.facts.cut && (book.flags & CELLSIFT_ALLOW_TRUNCATED) == 0)
    return report(error, CELLSIFT_ERROR_TRUNCATED, cutMessage(book.subject, name, sheet->rows));
  if (shown) keepShownTexts(*sheet, read);
  if (!taken.cells.empty()) {
    sheet->textAt.assign(sheet->rows * sheet->cols, 0);
    for (size_t i = 0; i < taken.cells.size(); ++i) {
      const auto [row, col] = taken.cells[i];
      if (!sheet->inside(row, col)) continue;  // the reading gives none such
      uint32_t& slot = sheet->textAt[row * sheet->cols + col];
      if (slot == 0) slot = static_cast<uint32_t>(i + 1);  // the first is kept
    }
  }
  if (withDetails) keepDetails(*sheet);
  *out = sheet.release();
  return succeed(error);
}

cellsift_status nullArgument(cellsift_error* error, const char* what) {
  return report(error, CELLSIFT_ERROR_ARGUMENT, std::string(what) + " is NULL");
}

cellsift_status dateOf(double serial, bool date1904, cellsift_date* date, cellsift_error* error) {
  if (date == nullptr) return nullArgument(error, "the date");
  reading::DateParts parts{};
  if (!reading::dateParts(serial, date1904, parts))
    return report(error, CELLSIFT_ERROR_ARGUMENT,
                  "the serial number " + std::to_string(serial) + " names no day from " +
                      (date1904 ? "1904-01-01" : "1899-12-31") + " to 9999-12-31");
  *date = cellsift_date{parts.year,
                        static_cast<int>(parts.month),
                        static_cast<int>(parts.day),
                        static_cast<int>(parts.hour),
                        static_cast<int>(parts.minute),
                        static_cast<int>(parts.second),
                        static_cast<int>(parts.millisecond)};
  return succeed(error);
}

}  // namespace

namespace {

const std::pair<std::string, const reading::SheetFormula*>* formulaOf(const cellsift_sheet* sheet, size_t row,
                                                                      size_t col) {
  if (sheet == nullptr || !sheet->inside(row, col)) return nullptr;
  const auto found = sheet->formulas.find(reading::cellKey(row, col));
  return found != sheet->formulas.end() ? &found->second : nullptr;
}

// Item `index` of the sheet's `list` into *out, or CELLSIFT_ERROR_ARGUMENT.
template <typename Item>
cellsift_status itemAt(const cellsift_sheet* sheet, std::vector<Item> cellsift_sheet::*list, size_t index,
                       Item* out, const char* what, cellsift_error* error) {
  if (sheet == nullptr) return nullArgument(error, "the sheet");
  if (out == nullptr) return nullArgument(error, (std::string("the ") + what + "'s place").c_str());
  const std::vector<Item>& items = sheet->*list;
  if (index >= items.size())
    return report(error, CELLSIFT_ERROR_ARGUMENT,
                  std::string(what) + " " + std::to_string(index) + " is not one of the sheet's " +
                      std::to_string(items.size()));
  *out = items[index];
  return succeed(error);
}

size_t indexAt(const cellsift_sheet* sheet, const std::vector<uint32_t> reading::SheetDetails::*list,
               size_t index) {
  if (sheet == nullptr || index >= (sheet->details.*list).size()) return static_cast<size_t>(-1);
  return (sheet->details.*list)[index];
}

}  // namespace

extern "C" {

const char* cellsift_version(void) { return CELLSIFT_VERSION_TEXT; }

const char* cellsift_status_name(cellsift_status status) {
  // Any int a C caller passes: read as its bytes, not as a value of the enum,
  // which C++ holds to the enumerators' range.
  int value = 0;
  static_assert(sizeof value == sizeof status);
  std::memcpy(&value, &status, sizeof value);
  switch (value) {
    case CELLSIFT_OK:
      return "CELLSIFT_OK";
    case CELLSIFT_ERROR_IO:
      return "CELLSIFT_ERROR_IO";
    case CELLSIFT_ERROR_NOT_WORKBOOK:
      return "CELLSIFT_ERROR_NOT_WORKBOOK";
    case CELLSIFT_ERROR_DAMAGED:
      return "CELLSIFT_ERROR_DAMAGED";
    case CELLSIFT_ERROR_ENCRYPTED:
      return "CELLSIFT_ERROR_ENCRYPTED";
    case CELLSIFT_ERROR_NO_SUCH_SHEET:
      return "CELLSIFT_ERROR_NO_SUCH_SHEET";
    case CELLSIFT_ERROR_TOO_LARGE:
      return "CELLSIFT_ERROR_TOO_LARGE";
    case CELLSIFT_ERROR_NO_MEMORY:
      return "CELLSIFT_ERROR_NO_MEMORY";
    case CELLSIFT_ERROR_TRUNCATED:
      return "CELLSIFT_ERROR_TRUNCATED";
    case CELLSIFT_ERROR_ARGUMENT:
      return "CELLSIFT_ERROR_ARGUMENT";
    case CELLSIFT_ERROR_INTERNAL:
      return "CELLSIFT_ERROR_INTERNAL";
    case CELLSIFT_ERROR_NEEDS_PASSWORD:
      return "CELLSIFT_ERROR_NEEDS_PASSWORD";
  }
  return "CELLSIFT_UNKNOWN";
}

const char* cellsift_error_text(int code) {
  return code >= 0 ? cellsift::errorText(static_cast<uint32_t>(code)) : nullptr;
}

cellsift_status cellsift_date_from_serial(double serial, int date1904, cellsift_date* date,
                                          cellsift_error* error) {
  return dateOf(serial, date1904 != 0, date, error);
}

cellsift_status cellsift_workbook_open_path(const char* path, unsigned flags, cellsift_workbook** book,
                                            cellsift_error* error) {
  return cellsift_workbook_open_path_with_password(path, nullptr, flags, book, error);
}

cellsift_status cellsift_workbook_open_path_with_password(const char* path, const char* password,
                                                          unsigned flags, cellsift_workbook** book,
                                                          cellsift_error* error) {
  if (book == nullptr) return nullArgument(error, "the workbook's place (book)");
  *book = nullptr;
  if (path == nullptr) return nullArgument(error, "the path");
  return guarded(error, [&] { return openWorkbook(path, std::nullopt, password, flags, book, error); });
}

cellsift_status cellsift_workbook_open_memory(const void* bytes, size_t length, unsigned flags,
                                              cellsift_workbook** book, cellsift_error* error) {
  return cellsift_workbook_open_memory_with_password(bytes, length, nullptr, flags, book, error);
}

cellsift_status cellsift_workbook_open_memory_with_password(const void* bytes, size_t length,
                                                            const char* password, unsigned flags,
                                                            cellsift_workbook** book, cellsift_error* error) {
  if (book == nullptr) return nullArgument(error, "the workbook's place (book)");
  *book = nullptr;
  if (bytes == nullptr && length != 0) return nullArgument(error, "the bytes");
  return guarded(error, [&] {
    const int fd = memoryFile(bytes, length);
    if (fd < 0) {
      if (errno == ENOMEM) throw std::bad_alloc();
      return report(error, CELLSIFT_ERROR_IO,
                    std::string("cannot hold the bytes given: ") + std::strerror(errno));
    }
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    return openWorkbook("/proc/self/fd/" + std::to_string(fd), "the workbook", password, flags, book, error);
  });
}

void cellsift_workbook_close(cellsift_workbook* book) { delete book; }

size_t cellsift_sheet_count(const cellsift_workbook* book) {
  return book != nullptr ? book->names.size() : 0;
}

const char* cellsift_sheet_name(const cellsift_workbook* book, size_t index, size_t* length) {
  if (book == nullptr || index >= book->names.size()) return nullptr;
  if (length != nullptr) *length = book->names[index].size();
  return book->names[index].c_str();
}

int cellsift_workbook_biff_version(const cellsift_workbook* book) {
  return book != nullptr ? book->facts.biffVersion : -1;
}

int cellsift_workbook_date1904(const cellsift_workbook* book) {
  return book != nullptr && book->facts.date1904 ? 1 : 0;
}

int cellsift_workbook_truncated(const cellsift_workbook* book) { return book != nullptr && book->facts.cut; }

cellsift_status cellsift_sheet_open_index(const cellsift_workbook* book, size_t index, cellsift_sheet** sheet,
                                          cellsift_error* error) {
  if (sheet == nullptr) return nullArgument(error, "the sheet's place (sheet)");
  *sheet = nullptr;
  if (book == nullptr) return nullArgument(error, "the workbook");
  return guarded(error, [&] { return openSheet(*book, index, sheet, error); });
}

cellsift_status cellsift_sheet_open_name(const cellsift_workbook* book, const char* name,
                                         cellsift_sheet** sheet, cellsift_error* error) {
  if (sheet == nullptr) return nullArgument(error, "the sheet's place (sheet)");
  *sheet = nullptr;
  if (book == nullptr) return nullArgument(error, "the workbook");
  if (name == nullptr) return nullArgument(error, "the sheet's name");
  return guarded(error, [&] {
    const auto found = std::find(book->names.begin(), book->names.end(), name);
    if (found == book->names.end())
      return report(error, CELLSIFT_ERROR_NO_SUCH_SHEET, book->subject + " has no sheet '" + name + "'");
    return openSheet(*book, static_cast<size_t>(found - book->names.begin()), sheet, error);
  });
}

void cellsift_sheet_close(cellsift_sheet* sheet) { delete sheet; }

size_t cellsift_sheet_rows(const cellsift_sheet* sheet) { return sheet != nullptr ? sheet->rows : 0; }
size_t cellsift_sheet_cols(const cellsift_sheet* sheet) { return sheet != nullptr ? sheet->cols : 0; }
int cellsift_sheet_truncated(const cellsift_sheet* sheet) { return sheet != nullptr && sheet->truncated; }
int cellsift_sheet_date1904(const cellsift_sheet* sheet) { return sheet != nullptr && sheet->date1904; }

cellsift_kind cellsift_cell_kind(const cellsift_sheet* sheet, size_t row, size_t col) {
  return sheet != nullptr ? sheet->kind(row, col) : CELLSIFT_KIND_EMPTY;
}

double cellsift_cell_number(const cellsift_sheet* sheet, size_t row, size_t col) {
  return sheet != nullptr ? sheet->number(row, col) : std::numeric_limits<double>::quiet_NaN();
}

const char* cellsift_cell_text(const cellsift_sheet* sheet, size_t row, size_t col, size_t* length) {
  if (sheet == nullptr || sheet->kind(row, col) != CELLSIFT_KIND_TEXT) return nullptr;
  const uint32_t slot = sheet->textAt.empty() ? 0 : sheet->textAt[row * sheet->cols + col];
  // A text cell whose text the reading did not hand over is an empty text.
  const auto [at, bytes] = slot != 0 ? sheet->spans[slot - 1] : std::pair<size_t, size_t>{0, 0};
  if (length != nullptr) *length = bytes;
  return slot != 0 ? sheet->texts.c_str() + at : "";
}

const char* cellsift_cell_shown(const cellsift_sheet* sheet, size_t row, size_t col, size_t* length) {
  if (sheet == nullptr || sheet->shownAt.empty() || !sheet->inside(row, col)) return nullptr;
  if (sheet->kind(row, col) == CELLSIFT_KIND_TEXT) return cellsift_cell_text(sheet, row, col, length);
  const size_t at = sheet->shownAt[row * sheet->cols + col];
  if (at == 0) return nullptr;
  const char* text = sheet->shown.c_str() + (at - 1);
  if (length != nullptr) *length = std::strlen(text);
  return text;
}

int cellsift_cell_bool(const cellsift_sheet* sheet, size_t row, size_t col) {
  if (cellsift_cell_kind(sheet, row, col) != CELLSIFT_KIND_BOOL) return -1;
  return sheet->number(row, col) != 0 ? 1 : 0;
}

int cellsift_cell_error(const cellsift_sheet* sheet, size_t row, size_t col) {
  if (cellsift_cell_kind(sheet, row, col) != CELLSIFT_KIND_ERROR) return -1;
  const double code = sheet->number(row, col);
  return code >= 0 && code <= 0xFF ? static_cast<int>(code) : -1;
}

cellsift_status cellsift_cell_date(const cellsift_sheet* sheet, size_t row, size_t col, cellsift_date* date,
                                   cellsift_error* error) {
  if (sheet == nullptr) return nullArgument(error, "the sheet");
  if (sheet->kind(row, col) != CELLSIFT_KIND_DATE)
    return report(
        error, CELLSIFT_ERROR_ARGUMENT,
        "the cell at row " + std::to_string(row) + ", column " + std::to_string(col) + " is no date");
  return dateOf(sheet->number(row, col), sheet->date1904, date, error);
}

cellsift_status cellsift_sheet_column(const cellsift_sheet* sheet, size_t col, double* out, size_t capacity,
                                      cellsift_error* error) {
  if (sheet == nullptr) return nullArgument(error, "the sheet");
  if (col >= sheet->cols)
    return report(
        error, CELLSIFT_ERROR_ARGUMENT,
        "column " + std::to_string(col) + " is not one of the sheet's " + std::to_string(sheet->cols));
  return cellsift_sheet_grid(sheet, 0, col, sheet->rows, 1, out, capacity, error);
}

cellsift_status cellsift_sheet_grid(const cellsift_sheet* sheet, size_t first_row, size_t first_col,
                                    size_t rows, size_t cols, double* out, size_t capacity,
                                    cellsift_error* error) {
  if (sheet == nullptr) return nullArgument(error, "the sheet");
  if (first_row > sheet->rows || rows > sheet->rows - first_row || first_col > sheet->cols ||
      cols > sheet->cols - first_col)
    return report(error, CELLSIFT_ERROR_ARGUMENT,
                  std::to_string(rows) + " x " + std::to_string(cols) + " cells from row " +
                      std::to_string(first_row) + ", column " + std::to_string(first_col) +
                      " do not lie inside the sheet's " + std::to_string(sheet->rows) + " x " +
                      std::to_string(sheet->cols));
  if (capacity < rows * cols)
    return report(
        error, CELLSIFT_ERROR_ARGUMENT,
        "the buffer holds " + std::to_string(capacity) + " numbers, not " + std::to_string(rows * cols));
  if (out == nullptr && rows * cols != 0) return nullArgument(error, "the buffer");
  // The numbers are kept column by column: each column of the block is read in
  // one run, and written with a stride of `cols`.
  for (size_t c = 0; c < cols; ++c)
    for (size_t r = 0; r < rows; ++r) out[r * cols + c] = sheet->gridNumber(first_row + r, first_col + c);
  return succeed(error);
}

int cellsift_sheet_has_details(const cellsift_sheet* sheet) { return sheet != nullptr && sheet->hasDetails; }

const char* cellsift_cell_formula(const cellsift_sheet* sheet, size_t row, size_t col, size_t* length) {
  const auto* formula = formulaOf(sheet, row, col);
  if (formula == nullptr) return nullptr;
  if (length != nullptr) *length = formula->first.size();
  return formula->first.c_str();
}

const char* cellsift_cell_formula_note(const cellsift_sheet* sheet, size_t row, size_t col) {
  const auto* formula = formulaOf(sheet, row, col);
  return formula != nullptr && !formula->second->whole ? formula->second->note.c_str() : nullptr;
}

size_t cellsift_sheet_merged_count(const cellsift_sheet* sheet) {
  return sheet != nullptr ? sheet->merged.size() : 0;
}

cellsift_status cellsift_sheet_merged(const cellsift_sheet* sheet, size_t index, cellsift_range* range,
                                      cellsift_error* error) {
  return guarded(error,
                 [&] { return itemAt(sheet, &cellsift_sheet::merged, index, range, "merged range", error); });
}

cellsift_sheet_state cellsift_sheet_state_of(const cellsift_sheet* sheet) {
  if (sheet == nullptr) return CELLSIFT_SHEET_VISIBLE;
  switch (sheet->details.state) {
    case reading::SheetState::Hidden:
      return CELLSIFT_SHEET_HIDDEN;
    case reading::SheetState::VeryHidden:
      return CELLSIFT_SHEET_VERY_HIDDEN;
    case reading::SheetState::Visible:
      break;
  }
  return CELLSIFT_SHEET_VISIBLE;
}

size_t cellsift_sheet_hidden_row_count(const cellsift_sheet* sheet) {
  return sheet != nullptr ? sheet->details.hiddenRows.size() : 0;
}
size_t cellsift_sheet_hidden_row(const cellsift_sheet* sheet, size_t index) {
  return indexAt(sheet, &reading::SheetDetails::hiddenRows, index);
}
size_t cellsift_sheet_hidden_col_count(const cellsift_sheet* sheet) {
  return sheet != nullptr ? sheet->details.hiddenCols.size() : 0;
}
size_t cellsift_sheet_hidden_col(const cellsift_sheet* sheet, size_t index) {
  return indexAt(sheet, &reading::SheetDetails::hiddenCols, index);
}

size_t cellsift_sheet_note_count(const cellsift_sheet* sheet) {
  return sheet != nullptr ? sheet->notes.size() : 0;
}
cellsift_status cellsift_sheet_note(const cellsift_sheet* sheet, size_t index, cellsift_note* note,
                                    cellsift_error* error) {
  return guarded(error, [&] { return itemAt(sheet, &cellsift_sheet::notes, index, note, "note", error); });
}

size_t cellsift_sheet_link_count(const cellsift_sheet* sheet) {
  return sheet != nullptr ? sheet->links.size() : 0;
}
cellsift_status cellsift_sheet_link(const cellsift_sheet* sheet, size_t index, cellsift_link* link,
                                    cellsift_error* error) {
  return guarded(error, [&] { return itemAt(sheet, &cellsift_sheet::links, index, link, "link", error); });
}

void cellsift_live_counts(cellsift_counts* counts) {
  if (counts == nullptr) return;
  counts->workbooks = liveWorkbooks.load();
  counts->sheets = liveSheets.load();
  counts->host_arrays = standin::liveArrayCount();
  counts->host_blocks = standin::liveBlockCount();
  counts->leftover_reads = leftoverReads.load();
}

}  // extern "C"
