// cellsift._core: the plug-in's core and the command's workbook reading, linked
// into a Python module and called through the stand-in host as the command calls
// them. The host keeps each thread's call apart, and its arrays may be dropped on
// any thread: calls on several threads run side by side, the GIL released while
// a workbook is read.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "interface/complete_reading.h"
#include "reading/complete_call.h"
#include "reading/decryption.h"
#include "reading/sheet_details.h"
#include "reading/sheet_grids.h"
#include "reading/workbook_source.h"
#include "reading/workbook_stream.h"
#include "standin/host.h"

extern "C" void vokFunction(int outputCount, vxArray* outputs[], int inputCount, const vxArray* inputs[]);

namespace py = pybind11;
namespace reading = cellsift::reading;
using namespace pybind11::literals;

namespace {

// The command warns on standard error when a call left memory behind; the module
// counts such calls instead (leftover_calls()).
std::atomic<size_t> leftoverCalls{0};
void countLeftovers(const standin::CallResult& result) {
  if (result.blocksLeft != 0 || result.arraysLeft != 0 || result.badFrees != 0) ++leftoverCalls;
}

// The GIL given up for a scope, and taken back at its end. A daemon thread that
// comes back while the interpreter is being finalized is ended by Python as it
// asks for the GIL (before 3.14, by pthread_exit: a forced unwind). That unwind
// would end the process in a destructor such as this one ("terminate called
// without an active exception"), and past it would run pybind11's and this
// module's destructors, which let go of Python objects, without the GIL. The
// thread is parked instead, for good, as Python 3.14 parks its own: the process
// ends around it, as it does around a daemon thread that sleeps.
class GilReleased {
 public:
  GilReleased() : state_(PyEval_SaveThread()) {}
  ~GilReleased() {
#if defined(__GLIBCXX__)
    try {
      PyEval_RestoreThread(state_);
    } catch (abi::__forced_unwind&) {
      for (;;) ::pause();
    }
#else
    PyEval_RestoreThread(state_);
#endif
  }
  GilReleased(const GilReleased&) = delete;
  GilReleased& operator=(const GilReleased&) = delete;

 private:
  PyThreadState* state_;
};

// The thread-local storage of a library loaded after the process started (this
// module's, with the core's parse state; the C++ runtime's, with the state of
// its exceptions) is made for a thread at its first use, and glibc ends the
// process when it has no memory for it ("cannot allocate memory for
// thread-local data"), as when the first exception is thrown because memory ran
// out. The importing thread's is made at import.
thread_local volatile bool threadStorageMade = false;
void makeThreadStorage() { threadStorageMade = std::uncaught_exceptions() >= 0; }  // the runtime's, asked

void dropArray(vxArray* array) {
  if (array == nullptr) return;
  standin::ArrayDeleter()(array);
}

// Drops a call's outputs that Python did not take, without the GIL: a text
// grid's strings go one by one.
struct OutputsDropper {
  std::vector<standin::ArrayPtr>& outputs;
  ~OutputsDropper() {
    bool any = false;
    for (const auto& a : outputs) any = any || a != nullptr;
    if (!any) return;
    const GilReleased released;
    for (auto& a : outputs) dropArray(a.release());
  }
};

// A host array owned by Python.
struct HostArray {
  vxArray* array = nullptr;
  explicit HostArray(standin::ArrayPtr owned) : array(owned.release()) {}
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  ~HostArray() { dropArray(array); }
};

// The workbook stream taken out of a file, and where it came from.
struct Stream {
  std::shared_ptr<HostArray> bytes;
  std::string origin;
  std::string name;  // the file as messages name it
  size_t size = 0;
  // The stream looked at for a FILEPASS record (decrypt), once: its bodies are
  // then decrypted in place, or it was in the clear.
  bool checked = false;
  bool decrypted = false;
};

py::object decodeText(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

py::object moduleError(const char* name) { return py::module_::import("cellsift._errors").attr(name); }

// A message that names a file as its path's bytes are: decoded as Python
// decodes file names (os.fsdecode), so that a name that is not UTF-8 is kept.
py::object fileMessage(const std::string& message) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

[[noreturn]] void raiseFormat(const std::string& message, const std::string& identifier) {
  py::object error = moduleError("FormatError")(fileMessage(message), identifier);
  PyErr_SetObject(error.get_type().ptr(), error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raiseOs(int code, const std::string& message) {
  PyErr_SetObject(PyExc_OSError, py::make_tuple(code, fileMessage(message)).ptr());
  throw py::error_already_set();
}

[[noreturn]] void raiseMemory(const std::string& message) {
  PyErr_SetObject(PyExc_MemoryError, fileMessage(message).ptr());
  throw py::error_already_set();
}

// Memory that ran out is a MemoryError wherever it runs out, never a
// FormatError (the workbook is not damaged) or an OSError. The host's arrays
// made outside a call throw std::runtime_error when the system has none for
// them: a std::bad_alloc, as any allocation's, which pybind11 makes a MemoryError.
template <typename Make>
auto hostMade(Make&& make) {
  try {
    return make();
  } catch (const std::runtime_error&) {
    throw std::bad_alloc();
  }
}

// A call that ended for want of memory: the system's (MemoryError with the
// host's words), or a sheet whose cells need more than a call may hold (4 GiB,
// or half the machine's memory), which says that the sheet is too large.
void raiseIfOutOfMemory(const standin::CallResult& result, const std::optional<std::string>& sheet) {
  const reading::MemoryFault fault = reading::memoryFault(result);
  if (fault == reading::MemoryFault::None) return;
  std::string message = result.error.message;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  if (fault == reading::MemoryFault::TooLarge)
    message =
        (sheet ? "sheet '" + *sheet + "'" : std::string("the sheet")) + " is too large to read: " + message;
  PyErr_SetObject(PyExc_MemoryError, decodeText(message).ptr());
  throw py::error_already_set();
}

// Reads the stream out of a file (path) or out of bytes in memory, which are
// handed to the same reader as an anonymous file.
Stream loadStream(const std::optional<std::string>& path, const std::optional<py::bytes>& data) {
  std::string name;
  std::string error;
  int memfd = -1;
  std::string_view bytes;
  if (data) {
    char* p = nullptr;
    Py_ssize_t n = 0;
    PyBytes_AsStringAndSize(data->ptr(), &p, &n);
    bytes = std::string_view(p, static_cast<size_t>(n));
  }
  Stream stream;
  bool ok = false;
  bool changed = false;  // the file changed while it was read: no fault of its bytes
  bool outOfMemory = false;
  int savedErrno = 0;
  {
    const GilReleased released;
    std::string file;
    if (path) {
      file = *path;
    } else {
      memfd = static_cast<int>(::memfd_create("cellsift-bytes", MFD_CLOEXEC));
      if (memfd >= 0) {
        size_t done = 0;
        while (done < bytes.size()) {
          const ssize_t w = ::write(memfd, bytes.data() + done, bytes.size() - done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          done += static_cast<size_t>(w);
        }
        if (done != bytes.size()) {
          savedErrno = errno;
          ::close(memfd);
          memfd = -1;
        }
      } else {
        savedErrno = errno;
      }
      file = "/proc/self/fd/" + std::to_string(memfd);
    }
    if (path || memfd >= 0) {
      reading::Source source(file);
      if (!path) source.name = "the bytes given";
      reading::WorkbookStream reader;
      ok = reader.load(source, error);
      savedErrno = errno;
      changed = reader.changed();
      outOfMemory = reader.outOfMemory();
      if (ok) {
        stream.size = reader.size();
        stream.origin = source.origin();
        stream.name = source.name;
        stream.bytes = std::make_shared<HostArray>(reader.takeArray());
      }
    }
    if (memfd >= 0) ::close(memfd);
  }
  if (!path && memfd < 0 && !ok && error.empty()) {
    if (savedErrno == ENOMEM) throw std::bad_alloc();
    raiseOs(savedErrno, "cannot hold the bytes given");
  }
  if (outOfMemory) raiseMemory(error);
  if (!ok && changed) {
    PyErr_SetString(PyExc_OSError, error.c_str());
    throw py::error_already_set();
  }
  if (!ok) {
    if (error.rfind("cannot open ", 0) == 0 || error.rfind("cannot read ", 0) == 0) {
      if (error.find("it is a directory") != std::string::npos) savedErrno = EISDIR;
      raiseOs(savedErrno, error);
    }
    raiseFormat(error, "cellsift:notAWorkbook");
  }
  return stream;
}

// The distinct texts of a sheet, found by their bytes, without Python: an
// open-addressing table of the texts' hashes and lengths, with the bytes of a
// short text kept in the slot, so that a text already seen costs one slot's
// read. Each distinct text's bytes are copied into one buffer: the bytes that
// the core's text hook is handed last only as long as the call, and the str
// objects are made after it.
class DistinctTexts {
 public:
  DistinctTexts() : slots_(1024) {}

  // The index of `bytes` among the distinct texts, added the first time.
  uint32_t find(std::string_view bytes) {
    if (spans_.size() * 2 >= slots_.size()) grow();
    const uint64_t hash = hashOf(bytes);
    for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.index == kFree) {
        slot = Slot{hash, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(spans_.size()), {}};
        if (bytes.size() <= sizeof(slot.inlined)) std::memcpy(slot.inlined, bytes.data(), bytes.size());
        spans_.push_back({buffer_.size(), bytes.size()});
        buffer_.append(bytes);
        return slot.index;
      }
      if (slot.hash == hash && slot.length == bytes.size() &&
          std::memcmp(bytes.size() <= sizeof(slot.inlined) ? slot.inlined : text(slot.index).data(),
                      bytes.data(), bytes.size()) == 0) {
        return slot.index;
      }
    }
  }

  size_t size() const { return spans_.size(); }
  std::string_view text(size_t index) const {
    return std::string_view(buffer_).substr(spans_[index].first, spans_[index].second);
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Slot {
    uint64_t hash = 0;
    uint32_t length = 0;
    uint32_t index = kFree;
    char inlined[16] = {};  // the bytes of a text this short
  };

  static uint64_t hashOf(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (const char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    h ^= h >> 33;  // murmur's finish: every bit of the hash stirs the low ones
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.index == kFree) continue;
      size_t at = s.hash & (slots_.size() - 1);
      while (slots_[at].index != kFree) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = s;
    }
  }

  std::vector<Slot> slots_;
  std::string buffer_;
  std::vector<std::pair<size_t, size_t>> spans_;
};

// The slots of a texts array, in a host array of its own (a double matrix of
// the sheet's size: a slot in each double's room): numpy sees an object array
// that does not own its memory, whose references this capsule lets go before
// the host array goes.
struct TextSlots {
  vxArray* array;
  size_t count;
};

// A numpy array over a host array's storage, which it keeps until numpy lets go.
py::array viewOf(standin::ArrayPtr owned, const py::dtype& dtype, std::vector<py::ssize_t> shape,
                 std::vector<py::ssize_t> strides, void* data) {
  vxArray* raw = owned.release();
  py::capsule keeper(raw, [](void* p) { dropArray(static_cast<vxArray*>(p)); });
  return py::array(dtype, std::move(shape), std::move(strides), data, keeper);
}

// A range as Python slices take it: (first row, last row + 1, first column,
// last column + 1), as xlrd gives its merged cells.
py::tuple rangeTuple(const reading::CellRange& range) {
  return py::make_tuple(range.firstRow, range.lastRow + 1, range.firstCol, range.lastCol + 1);
}

// A sheet's details as the package's Sheet takes them: the formulas as
// (row, col, text as shown, note or None), merged ranges and links' cells as
// range tuples, the state's name, the hidden rows and columns from 0, the
// notes as (row, col, author, text), the links as (cells, kind, target,
// place, text, tip).
py::dict detailsDict(const reading::SheetDetails& details) {
  py::dict out;
  py::list formulas, merged, notes, links;
  for (const reading::SheetFormula& f : details.formulas)
    formulas.append(py::make_tuple(f.row, f.col, decodeText(reading::shownFormula(f)),
                                   f.whole ? py::object(py::none()) : decodeText(f.note)));
  for (const reading::CellRange& range : details.merged) merged.append(rangeTuple(range));
  for (const reading::SheetNote& n : details.notes)
    notes.append(py::make_tuple(n.row, n.col, decodeText(n.author), decodeText(n.text)));
  for (const reading::SheetLink& l : details.links)
    links.append(py::make_tuple(rangeTuple(l.range), decodeText(l.kind), decodeText(l.target),
                                decodeText(l.place), decodeText(l.text), decodeText(l.tip)));
  out["formulas"] = formulas;
  out["merged"] = merged;
  out["state"] = std::string(reading::stateName(details.state));
  out["hidden_rows"] = details.hiddenRows;
  out["hidden_cols"] = details.hiddenCols;
  out["notes"] = notes;
  out["links"] = links;
  py::list states;
  for (const reading::SheetState state : details.sheetStates) states.append(reading::stateName(state));
  out["sheet_states"] = states;
  return out;
}

// The complete reading of a stream: the sheet list (sheet and index none), or a
// sheet: the one at `sheetIndex` of the list (from 0), whatever its name, or the
// first sheet named `sheet`. With `shown`, each cell's text as its format shows
// it ("shown"); with `details`, what the sheet holds beyond its values too, read
// in the same call ("details": detailsDict).
py::dict complete(const Stream& stream, const std::optional<std::string>& sheet,
                  const std::optional<size_t>& sheetIndex, bool shown, bool details) {
  if (sheet && sheetIndex)
    throw py::value_error("a sheet is asked for by its name or by its index, not both");
  reading::CompleteRead read;
  // The sheet's texts, taken by the core's text hook as they are read: the
  // distinct ones by their bytes, and each text cell's (row << 16 | col, index).
  // No string of the host's is made for them.
  struct TakenTexts {
    DistinctTexts distinct;
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    bool failed = false;  // out of memory: the hook may not throw into the call
  } taken;
  const reading::TextHook hook{[](void* context, size_t row, size_t col, const char* utf8, size_t bytes) {
                                 auto& t = *static_cast<TakenTexts*>(context);
                                 if (t.failed) return;
                                 try {
                                   const uint32_t index = t.distinct.find(std::string_view(utf8, bytes));
                                   t.cells.emplace_back(static_cast<uint32_t>(row << 16 | col), index);
                                 } catch (const std::bad_alloc&) {
                                   t.failed = true;
                                 }
                               },
                               &taken};
  standin::ArrayPtr slots;  // of the texts array to be
  size_t rows = 0, cols = 0;
  reading::SheetDetails sheetDetails;
  reading::SheetDetails* const asked = details ? &sheetDetails : nullptr;
  {
    const GilReleased released;
    read = hostMade([&] {
      const reading::StreamInput input(stream.bytes->array, stream.decrypted);
      return sheetIndex ? reading::readCompleteAt(input, *sheetIndex, &countLeftovers, hook, asked, shown)
                        : reading::readComplete(input, sheet, &countLeftovers, hook, asked, shown);
    });
    if (read.gaveSheet() && !taken.failed) {
      const vxArray* numbers = read.result.outputs[0].get();
      rows = standin::rowsOf(numbers);
      cols = standin::colsOf(numbers);
      static_assert(sizeof(double) == sizeof(PyObject*), "a slot of the texts array in a double's room");
      slots = hostMade([&] { return standin::makeDoubleMatrix(rows, cols); });  // zeroed: no reference yet
    }
  }
  // What the call gave is dropped whichever way this ends.
  const OutputsDropper dropper{read.result.outputs};

  py::dict out;
  out["biff_version"] = read.facts.biffVersion;
  out["code_page"] = read.facts.codePage;
  out["date1904"] = read.facts.date1904;
  out["cut"] = read.facts.cut;  // the input ended before the sheet's (or the globals') EOF record
  out["unknown_code_page"] = read.unknownCodePage;
  out["host_peak_bytes"] = read.result.peakBytes;  // the most the call's host arrays held at once
  if (read.result.raised) {
    raiseIfOutOfMemory(read.result, sheet);
    const auto words = reading::refusalWords(read.result.error, "the workbook");
    out["identifier"] = words ? std::string(words->identifier) : read.result.error.identifier;
    out["message"] = decodeText(words ? words->sentence : read.result.error.message);
    out["encrypted"] = read.encrypted();
    return out;
  }
  if (read.gaveList()) {
    py::list names;
    for (const std::string& n : read.names()) names.append(decodeText(n));
    out["names"] = names;
    out["two_byte"] = read.twoByteNames();
    return out;
  }
  if (!read.gaveSheet()) {
    out["identifier"] = std::string("cellsift:noOutput");
    out["message"] = std::string("the reading gave neither a sheet nor a sheet list");
    out["encrypted"] = false;
    return out;
  }
  if (taken.failed) throw std::bad_alloc();  // MemoryError
  if (details) out["details"] = detailsDict(sheetDetails);
  auto& outputs = read.result.outputs;
  const auto r = static_cast<py::ssize_t>(rows), c = static_cast<py::ssize_t>(cols);
  // The kinds that pandas with xlrd sees, where durations or era dates make them others.
  if (std::vector<uint8_t> theirs = reading::clocklessKinds(read); !theirs.empty()) {
    py::array_t<uint8_t> kindsOfPeers({r, c});
    std::copy(theirs.begin(), theirs.end(), kindsOfPeers.mutable_data());
    out["clockless_kinds"] = kindsOfPeers;
  }
  // Each cell's text as its format shows it (the texts set below), None where empty.
  py::array shownTexts;
  if (shown) {
    shownTexts = py::array(py::dtype("O"), {r, c});
    reading::SheetGrids grids;
    grids.numbers = outputs[0].get();
    grids.date1904 = read.facts.date1904;
    grids.shown = read.shown.get();
    grids.showFormats = true;
    const double* numbers = standin::doublesOf(outputs[0].get());
    const uint8_t* kinds = read.kinds();
    auto** shownSlots = static_cast<PyObject**>(shownTexts.mutable_data());
    for (size_t i = 0; i < rows * cols; ++i) {
      Py_XDECREF(shownSlots[i]);
      Py_INCREF(Py_None);
      shownSlots[i] = Py_None;
    }
    std::string text;
    for (size_t row = 0; row < rows; ++row) {
      for (size_t col = 0; col < cols; ++col) {
        PyObject*& slot = shownSlots[row * cols + col];
        const auto kind = static_cast<cellsift::CellKind>(kinds[row * cols + col]);
        if (reading::shownText(grids, kind, numbers[col * rows + row], row, col, text)) {
          PyObject* made = decodeText(text).release().ptr();
          Py_DECREF(slot);
          slot = made;
        }
      }
    }
  }
  // The numbers are kept column by column: a Fortran-ordered view.
  void* numbersData = const_cast<double*>(standin::doublesOf(outputs[0].get()));
  out["numbers"] = viewOf(
      std::move(outputs[0]), py::dtype::of<double>(), {r, c},
      {static_cast<py::ssize_t>(sizeof(double)), static_cast<py::ssize_t>(sizeof(double)) * r}, numbersData);
  void* kindsData = vxGetData(outputs[2].get());
  out["kinds"] = viewOf(std::move(outputs[2]), py::dtype::of<uint8_t>(), {r, c}, {c, 1}, kindsData);
  // One str for each distinct text (a shared string repeats over many cells),
  // held by the texts array, its slots column by column (Fortran order) as the
  // numbers; None where a cell holds no text. The capsule holds the slots from
  // the start (none set: it lets go of none); once every str is made the slots
  // are set, without the GIL, and their references taken at once, for each str
  // as many as its cells, with nothing in between that can fail.
  const DistinctTexts& distinct = taken.distinct;
  const size_t cells = rows * cols;
  auto** slotData = reinterpret_cast<PyObject**>(const_cast<double*>(standin::doublesOf(slots.get())));
  auto* held = new TextSlots{slots.get(), cells};
  static_cast<void>(slots.release());  // held by `held` now
  py::capsule keeper(held, [](void* p) {
    auto* t = static_cast<TextSlots*>(p);
    auto** refs = reinterpret_cast<PyObject**>(const_cast<double*>(standin::doublesOf(t->array)));
    for (size_t i = 0; i < t->count; ++i) Py_XDECREF(refs[i]);
    dropArray(t->array);
    delete t;
  });
  std::vector<PyObject*> strs(distinct.size());
  py::list distinctTexts;
  for (size_t i = 0; i < distinct.size(); ++i) {
    py::object text = decodeText(distinct.text(i));
    strs[i] = text.ptr();
    distinctTexts.append(text);
  }
  std::vector<size_t> placed(distinct.size());  // cells of each str
  size_t textCells = 0;
  {
    const GilReleased released;
    std::fill_n(slotData, cells, Py_None);
    for (const auto& [at, index] : taken.cells) {
      const size_t row = at >> 16, col = at & 0xFFFF;
      if (row >= rows || col >= cols || index >= strs.size()) continue;  // the core gives none such
      PyObject*& slot = slotData[col * rows + row];
      if (slot != Py_None) continue;  // nor a cell twice: the first is kept
      slot = strs[index];
      ++placed[index];
      ++textCells;
    }
  }
  for (size_t i = 0; i < strs.size(); ++i)
    Py_SET_REFCNT(strs[i], Py_REFCNT(strs[i]) + static_cast<Py_ssize_t>(placed[i]));
  Py_SET_REFCNT(Py_None, Py_REFCNT(Py_None) + static_cast<Py_ssize_t>(cells - textCells));
  out["texts"] = py::array(
      py::dtype("O"), {r, c},
      {static_cast<py::ssize_t>(sizeof(PyObject*)), static_cast<py::ssize_t>(sizeof(PyObject*)) * r},
      slotData, keeper);
  out["distinct_texts"] = distinctTexts;
  if (shown) {
    // A text is shown as it stands: the texts' own str.
    auto** shownSlots = static_cast<PyObject**>(shownTexts.mutable_data());
    for (size_t row = 0; row < rows; ++row) {
      for (size_t col = 0; col < cols; ++col) {
        PyObject* text = slotData[col * rows + row];
        if (text == Py_None) continue;
        PyObject*& slot = shownSlots[row * cols + col];
        Py_INCREF(text);
        Py_DECREF(slot);
        slot = text;
      }
    }
    out["shown"] = shownTexts;
  }
  return out;
}

// What the columns of a sheet's cells hold (kinds and numbers rows x cols, any
// layout): "counts", cols x 6, the cells of each kind; "bounded", every number
// finite and within int64 (above -2^63, below 2^63); "integral", every number
// integral; "negative_zero", a number is -0.0.
py::dict columnFacts(const py::array_t<uint8_t>& kinds, const py::array_t<double>& numbers) {
  if (kinds.ndim() != 2 || numbers.ndim() != 2 || kinds.shape(0) != numbers.shape(0) ||
      kinds.shape(1) != numbers.shape(1))
    throw py::value_error("kinds and numbers of one shape, rows x cols");
  const py::ssize_t rows = kinds.shape(0), cols = kinds.shape(1);
  auto k = kinds.unchecked<2>();
  auto n = numbers.unchecked<2>();
  py::array_t<int64_t> counts({cols, static_cast<py::ssize_t>(6)});
  py::array_t<bool> bounded(cols), integral(cols), negativeZero(cols);
  auto count = counts.mutable_unchecked<2>();
  auto inRange = bounded.mutable_unchecked<1>();
  auto whole = integral.mutable_unchecked<1>();
  auto minusZero = negativeZero.mutable_unchecked<1>();
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  {
    const GilReleased released;  // the arrays are held by the caller's references
    for (py::ssize_t c = 0; c < cols; ++c) {
      int64_t of[6] = {0, 0, 0, 0, 0, 0};
      bool within = true, integer = true, minus = false;
      for (py::ssize_t r = 0; r < rows; ++r) {
        const uint8_t kind = k(r, c);
        ++of[kind < 6 ? kind : 0];
        if (kind != cellsift::kKindNumber) continue;
        const double v = n(r, c);
        if (!(v > -kLimit && v < kLimit))
          within = false;
        else if (v != std::floor(v))
          integer = false;
        else if (v == 0.0 && std::signbit(v))
          minus = true;
      }
      for (int j = 0; j < 6; ++j) count(c, j) = of[j];
      inRange(c) = within;
      whole(c) = integer;
      minusZero(c) = minus;
    }
  }
  py::dict out;
  out["counts"] = counts;
  out["bounded"] = bounded;
  out["integral"] = integral;
  out["negative_zero"] = negativeZero;
  return out;
}

// The rows and columns of a sheet's kinds (rows x cols, any layout) up to the
// last that holds a value.
py::tuple usedExtent(const py::array_t<uint8_t>& kinds) {
  if (kinds.ndim() != 2) throw py::value_error("kinds of rows x cols");
  const py::ssize_t rows = kinds.shape(0), cols = kinds.shape(1);
  auto k = kinds.unchecked<2>();
  py::ssize_t lastRow = -1, lastCol = -1;
  {
    const GilReleased released;  // the array is held by the caller's reference
    for (py::ssize_t r = 0; r < rows; ++r)
      for (py::ssize_t c = 0; c < cols; ++c)
        if (k(r, c) != cellsift::kKindEmpty) {
          lastRow = r;
          if (c > lastCol) lastCol = c;
        }
  }
  return py::make_tuple(lastRow + 1, lastCol + 1);
}

// Which items of a one-dimensional object array are one of `objects` (the
// very objects, not equal ones): a bool array.
py::array_t<bool> sameObjects(const py::array& values, const py::list& objects) {
  if (values.ndim() != 1 || !values.dtype().is(py::dtype("object")))
    throw py::value_error("a one-dimensional object array");
  const py::ssize_t n = values.shape(0), stride = values.strides(0);
  std::vector<PyObject*> wanted;
  for (const py::handle& o : objects) wanted.push_back(o.ptr());
  py::array_t<bool> out(n);
  bool* marks = out.mutable_data();
  const char* at = static_cast<const char*>(values.data());
  for (py::ssize_t i = 0; i < n; ++i, at += stride) {
    PyObject* item = *reinterpret_cast<PyObject* const*>(at);
    bool found = false;
    for (PyObject* w : wanted) found |= item == w;
    marks[i] = found;
  }
  return out;
}

std::string shapeOf(const py::array& a) {
  std::string shape = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) shape += (i > 0 ? ", " : "") + std::to_string(a.shape(i));
  return shape + (a.ndim() == 1 ? ",)" : ")");
}

// The command's forms of the dates, truth values and errors of a sheet, by cell:
// its numbers and kinds (a Sheet's attributes, which a caller may set) of one
// shape, rows x cols, or a ValueError.
py::tuple formatCells(const py::array_t<double, py::array::forcecast>& numbers,
                      const py::array_t<uint8_t>& kinds, bool date1904) {
  if (numbers.ndim() != 2 || kinds.ndim() != 2 || numbers.shape(0) != kinds.shape(0) ||
      numbers.shape(1) != kinds.shape(1))
    throw py::value_error("a sheet's numbers and kinds are of one shape, rows x cols: numbers " +
                          shapeOf(numbers) + ", kinds " + shapeOf(kinds));
  const auto rows = static_cast<size_t>(kinds.shape(0)), cols = static_cast<size_t>(kinds.shape(1));
  auto n = numbers.unchecked<2>();
  auto k = kinds.unchecked<2>();
  py::dict dates, errors;
  reading::SheetGrids grids;
  grids.date1904 = date1904;
  char buffer[64];
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      const uint8_t kind = k(r, c);
      if (kind != cellsift::kKindDate && kind != cellsift::kKindError) continue;
      const size_t len =
          reading::formatKindValue(static_cast<cellsift::CellKind>(kind), n(r, c), grids, buffer);
      (kind == cellsift::kKindDate ? dates : errors)[py::make_tuple(r, c)] = std::string(buffer, len);
    }
  }
  return py::make_tuple(dates, errors);
}

// A host array as Python sees it: doubles as a float64 array, a cell matrix as
// a list of rows (str or None), characters as bytes, uint8 as an array.
py::object fromHost(const vxArray* array) {
  if (array == nullptr) return py::none();
  const size_t rows = standin::rowsOf(array), cols = standin::colsOf(array);
  switch (standin::classOf(array)) {
    case standin::ArrayClass::Double: {
      py::array_t<double, py::array::f_style> a({rows, cols});
      std::memcpy(a.mutable_data(), standin::doublesOf(array), rows * cols * sizeof(double));
      return a;
    }
    case standin::ArrayClass::Uint8: {
      py::array_t<uint8_t, py::array::f_style> a({rows, cols});
      std::memcpy(a.mutable_data(), vxGetData(array), rows * cols);
      return a;
    }
    case standin::ArrayClass::Char: {
      std::string_view bytes;
      standin::charView(array, bytes);
      return py::bytes(bytes.data(), bytes.size());
    }
    case standin::ArrayClass::Cell: {
      py::list out;
      for (size_t r = 0; r < rows; ++r) {
        py::list row;
        for (size_t c = 0; c < cols; ++c) {
          const vxArray* cell = standin::cellAt(array, c * rows + r);
          std::string_view bytes;
          if (cell != nullptr && standin::charView(cell, bytes)) {
            row.append(decodeText(bytes.substr(0, bytes.find('\0'))));
          } else if (cell != nullptr) {
            row.append(fromHost(cell));
          } else {
            row.append(py::none());
          }
        }
        out.append(row);
      }
      return out;
    }
  }
  return py::none();
}

// The exact reading, vokFunction, as the host calls it.
py::dict exact(const Stream& stream, const std::optional<py::bytes>& sheet, int outputs) {
  standin::CallResult result;
  {
    std::string name;
    if (sheet) name = std::string(*sheet);
    const GilReleased released;
    standin::ArrayPtr nameArray;
    std::vector<const vxArray*> inputs{stream.bytes->array};
    if (sheet) {
      nameArray = hostMade([&] { return standin::makeCharRow(name); });
      inputs.push_back(nameArray.get());
    }
    result = standin::callPlugin(&vokFunction, outputs, inputs);
    countLeftovers(result);
  }
  const OutputsDropper dropper{result.outputs};
  py::dict out;
  py::bytes console(result.console);
  out["console"] = console.attr("decode")("latin-1");
  out["raised"] = result.raised;
  if (result.raised) {
    raiseIfOutOfMemory(result, std::nullopt);
    out["identifier"] = result.error.identifier;
    out["message"] = decodeText(result.error.message);
    out["host_raised"] = result.hostRaised;
    return out;
  }
  py::list values;
  for (auto& a : result.outputs) values.append(fromHost(a.get()));
  out["outputs"] = values;
  return out;
}

// An encrypted stream decrypted in place, once, with the default password or
// `password`; one that does not open raises FormatError (cellsift:encrypted,
// needs_password when a password would open it; cellsift:damaged for a FILEPASS
// record that does not hold), and is left as it was.
void decrypt(Stream& stream, const std::optional<std::string>& password) {
  if (stream.checked) return;
  reading::Decryption decryption;
  {
    const GilReleased released;
    decryption = reading::decryptStream(stream.bytes->array, password);
  }
  if (!decryption.opened()) {
    const reading::RefusalWords words = reading::decryptionRefusal(decryption, stream.name);
    const std::string how = decryption.needsPassword() ? "; pass its password as password=" : "";
    py::object error = moduleError("FormatError")(fileMessage(words.sentence + how), words.identifier,
                                                  std::string_view(words.identifier) == "cellsift:encrypted",
                                                  decryption.needsPassword());
    PyErr_SetObject(error.get_type().ptr(), error.ptr());
    throw py::error_already_set();
  }
  stream.checked = true;
  stream.decrypted = decryption.status == reading::Decryption::Status::Decrypted;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "cellsift's core reading, called through the stand-in host";
  makeThreadStorage();
  // Before any thread of the interpreter reads, so that a fork never comes
  // while one of them is inside the compound-file reader's first use.
  reading::prepareCompoundFiles();
  py::class_<Stream>(m, "Stream")
      .def_readonly("origin", &Stream::origin)
      .def_readonly("size", &Stream::size)
      .def_readonly("decrypted", &Stream::decrypted)
      .def("tobytes", [](const Stream& s) {
        return py::bytes(static_cast<const char*>(vxGetData(s.bytes->array)), s.size);
      });
  // A path (str, bytes or os.PathLike) as its bytes, as open() takes it: any
  // name the system keeps, UTF-8 or not; a NUL byte in it is open()'s ValueError.
  m.def(
      "load_path",
      [](const py::object& given) {
        PyObject* encoded = nullptr;
        if (PyUnicode_FSConverter(given.ptr(), &encoded) == 0) throw py::error_already_set();
        auto path = std::string(py::reinterpret_steal<py::bytes>(encoded));
        if (path == "-") path = "./-";  // a file of that name: the command's "-" is its standard input
        return loadStream(path, std::nullopt);
      },
      "path"_a);
  m.def(
      "load_bytes", [](const py::bytes& data) { return loadStream(std::nullopt, data); }, "data"_a);
  m.def("decrypt", &decrypt, "stream"_a, "password"_a = py::none());
  m.def("complete", &complete, "stream"_a, "sheet"_a = py::none(), "index"_a = py::none(), "shown"_a = false,
        "details"_a = false);
  m.def("exact", &exact, "stream"_a, "sheet"_a = py::none(), "outputs"_a = 2);
  m.def("column_facts", &columnFacts, "kinds"_a, "numbers"_a);
  m.def("used_extent", &usedExtent, "kinds"_a);
  m.def("same_objects", &sameObjects, "values"_a, "objects"_a);
  m.def("format_cells", &formatCells, "numbers"_a, "kinds"_a, "date1904"_a);
  m.def("live_arrays", [] { return standin::liveArrayCount(); });
  m.def("leftover_calls", [] { return leftoverCalls.load(); });
  m.attr("KIND_EMPTY") = static_cast<int>(cellsift::kKindEmpty);
  m.attr("KIND_NUMBER") = static_cast<int>(cellsift::kKindNumber);
  m.attr("KIND_DATE") = static_cast<int>(cellsift::kKindDate);
  m.attr("KIND_TEXT") = static_cast<int>(cellsift::kKindText);
  m.attr("KIND_BOOL") = static_cast<int>(cellsift::kKindBool);
  m.attr("KIND_ERROR") = static_cast<int>(cellsift::kKindError);
  m.attr("KIND_DURATION") = static_cast<int>(cellsift::kKindDuration);
}
