#include "reading/workbook_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include "reading/win32/ole2_storage.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "reading/compound_file.h"
#include "reading/file_io.h"

#if defined(CELLSIFT_HAVE_GSF)
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-proxy.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <pthread.h>
#endif

namespace cellsift::reading {
namespace {

// Whether a file has the size, time of last change and time of last status
// change (to the nanosecond, where the system has them) that it had: a rewrite
// that keeps the size and sets the time of last change back (touch -r, a copy
// with its times kept) still moves the status change time, which no user sets.
bool sameSizeAndTimes(const struct stat& now, const struct stat& opened) {
  if (now.st_size != opened.st_size || now.st_mtime != opened.st_mtime || now.st_ctime != opened.st_ctime)
    return false;
#if defined(_WIN32)
  return true;
#else
  return now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec && now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
#endif
}

// The plug-in reads streams of less than 2 GiB (their offsets are 32-bit).
constexpr uint64_t kMostStreamBytes = 0x7FFFFFFF;

// What the plug-in reads no stream of: said in one line.
std::string pastTheMost(const std::string& what) {
  return what + "; the plug-in reads streams of less than 2 GiB (2147483648 bytes), so it is not read";
}

// A stream larger than the plug-in reads is refused before it is read, from
// the size its file or directory gives. False with the message then.
bool readableSize(uint64_t size, const std::string& what, std::string& error) {
  if (size <= kMostStreamBytes) return true;
  error = pastTheMost(what + " of " + std::to_string(size) + " bytes");
  return false;
}

// The sector layout of a compound file, from its 512-byte header: the size of
// its sectors (a power of two from 128 to 64 KiB, which libgsf reads; none
// otherwise) and where sector 0 begins (after the header's own sector, of 512
// bytes or more).
struct SectorLayout {
  uint64_t sectorSize = 0;
  uint64_t firstSector = 0;
  uint64_t offsetOf(uint32_t sector) const { return firstSector + uint64_t{sector} * sectorSize; }
};

std::optional<SectorLayout> sectorLayout(const uint8_t* header) {
  const unsigned shift = static_cast<unsigned>(header[0x1E] | header[0x1F] << 8);
  if (shift < 7 || shift > 16) return std::nullopt;
  const uint64_t sectorSize = uint64_t{1} << shift;
  return SectorLayout{sectorSize, std::max<uint64_t>(512, sectorSize)};
}

// The most bytes a workbook read as a stream (from a pipe, a device) can
// have, from its first bytes: a bare BIFF stream, what the plug-in reads; a
// compound file, up to the end of the sectors its sector allocation table can
// number (each sector of the table numbers a sector size / 4 of them), since
// no stream of it lies past them.
uint64_t mostBytesOf(const uint8_t* head, size_t size) {
  if (!isOle2(head, size) || size < 512) return kMostStreamBytes;
  const std::optional<SectorLayout> layout = sectorLayout(head);
  if (!layout) return kMostStreamBytes;  // damaged, whatever follows
  const uint64_t tableSectors = u32At(head + 0x2C);
  return layout->offsetOf(0) + tableSectors * (layout->sectorSize / 4) * layout->sectorSize;
}

// Set by streamArray when the system had no memory for the stream, for the load
// under way on this thread (WorkbookStream::outOfMemory).
thread_local bool streamOutOfMemory = false;

// The host's array for a stream of `size` bytes, its bytes not set. False with
// the message when the system has no memory for it (a limit such as ulimit -v).
bool streamArray(size_t size, const std::string& name, standin::ArrayPtr& array, std::string& error) {
  try {
    array = standin::makeUint8RowToFill(size);
    return true;
  } catch (const std::runtime_error&) {
    streamOutOfMemory = true;
    error = "cannot read " + name + ": the system has no memory for its stream of " + std::to_string(size) +
            " bytes";
    return false;
  }
}

// False, with the message and `changed` set, when the file no longer has the
// size and times of its last change that it had when opened, or when only
// `readable` of its bytes were there to read.
bool unchangedSinceOpen(int fd, const struct stat& opened, size_t readable, const std::string& name,
                        std::string& error, bool& changed) {
  const auto size = static_cast<size_t>(opened.st_size);
  struct stat now {};
  const bool known = fstat(fd, &now) == 0;
  const bool same = known && sameSizeAndTimes(now, opened);
  if (readable >= size && same) return true;
  // A compound file is read where its directory points, not to its end: a cut
  // shows in the size now.
  if (readable >= size && known && now.st_size >= 0 && static_cast<size_t>(now.st_size) < size)
    readable = static_cast<size_t>(now.st_size);
  error =
      name + " changed while it was read (" + std::to_string(size) + " bytes when opened, " +
      (readable < size ? std::to_string(readable) + " there to read" : "then other bytes or another size") +
      "); read it again once it is written";
  changed = true;
  return false;
}

// The whole regular file `fd` into `into` (its size when opened): its first
// `headRead` bytes from `head`, the rest read, and the file found unchanged.
bool readWholeFile(int fd, const struct stat& opened, const uint8_t* head, size_t headRead, uint8_t* into,
                   const std::string& name, std::string& error, bool& changed) {
  std::memcpy(into, head, headRead);
  size_t restRead = 0;
  if (!readUpTo(fd, into + headRead, static_cast<size_t>(opened.st_size) - headRead, restRead)) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  return unchangedSinceOpen(fd, opened, headRead + restRead, name, error, changed);
}

// The workbook stream of `streamSize` bytes (`streamName`, as stored) into the
// host's array, made at its size, its bytes not set, and read into by
// `readInto`: the stream is held once, in the array that the plug-in reads. A
// stream lies inside its file, so it is never larger than `fileSize`. False
// with the message when it is empty, larger than the plug-in reads, finds no
// memory, or cannot be read whole (then `damaged` is set).
template <class ReadInto>
bool streamIntoArray(uint64_t streamSize, uint64_t fileSize, const std::string& name,
                     const std::string& streamName, standin::ArrayPtr& array, std::string& error,
                     bool& damaged, const ReadInto& readInto) {
  if (streamSize == 0) {
    error = name + ": the '" + streamName +
            "' stream of this OLE2 compound file is empty; expected a BIFF workbook";
    return false;
  }
  if (streamSize <= fileSize) {
    if (!readableSize(streamSize, name + " holds a '" + streamName + "' stream", error) ||
        !streamArray(static_cast<size_t>(streamSize), name, array, error))
      return false;
    if (readInto(static_cast<uint8_t*>(vxGetData(array.get())))) return true;
    array.reset();
  }
  damaged = true;
  error = name + " is a damaged or truncated OLE2 compound file: its '" + streamName +
          "' stream cannot be read whole";
  return false;
}

// The workbook stream by the compound file's own tables (compound_file.h),
// for a file that the system's reader refuses as damaged: some writers count
// the header's tables wrong, and other readers follow the chains instead.
// True with the stream in `array`; false with `error` and `damaged` left as
// they were when the tables lead to no whole workbook stream either, or with
// what else stops it (an empty stream, one too large, no memory).
[[maybe_unused]] bool ownReading(const ReadAt& read, uint64_t fileSize, const std::string& name,
                                 standin::ArrayPtr& array, std::string& streamName, std::string& error,
                                 bool& damaged) {
  const std::optional<CompoundStream> found = findWorkbookStream(read, fileSize);
  if (!found) return false;
  std::string message;
  bool broken = false;
  if (!streamIntoArray(found->size, fileSize, name, found->name, array, message, broken,
                       [&](uint8_t* into) { return readCompoundStream(read, *found, into); })) {
    if (broken) return false;
    error = message;
    damaged = false;
    return false;
  }
  streamName = found->name;
  damaged = false;
  return true;
}

#if defined(CELLSIFT_HAVE_GSF)
// A use of libgsf, which holds the fork lock shared while it lasts. libgsf and
// GLib under it take locks of their own (GObject's, the log's), and a child
// forked while another thread of its parent holds one would wait on it for ever
// at its first read (the Python module reads on many threads, and Python forks
// them for its process pools). So fork takes the lock exclusively before it
// copies the process (pthread_atfork): it waits for the uses under way, which
// read bytes that are there (a regular file, or memory), and lets no new one
// begin (the lock prefers the writer) until the copy is made; the child starts
// with the lock free.
//
// libgsf registers each of its classes with GObject at the class's first use,
// and not once for all threads: two threads that make their first object of a
// class at the same moment both register it, the second registration fails,
// and that thread's object is never made (a crash). So the classes read here
// are registered, and the fork handlers set, once (prepare), before the first
// use; a program that reads on several threads prepares before it starts them
// (prepareCompoundFiles), since a child forked while a thread is inside the
// first preparation would wait for ever on the guard of its once.
class GsfUse {
 public:
  static void prepare() {
    static const bool ready = registerClasses() && registerForks();
    (void)ready;
  }
  GsfUse() {
    prepare();
    pthread_rwlock_rdlock(&lock_);
    ++depth_;
  }
  ~GsfUse() {
    --depth_;
    pthread_rwlock_unlock(&lock_);
  }
  GsfUse(const GsfUse&) = delete;
  GsfUse& operator=(const GsfUse&) = delete;

 private:
  static void makeLock() {
    pthread_rwlockattr_t kind;
    pthread_rwlockattr_init(&kind);
#if defined(__GLIBC__)
    // A fork waiting for the lock goes before readers that come after it.
    pthread_rwlockattr_setkind_np(&kind, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
#endif
    pthread_rwlock_init(&lock_, &kind);
    pthread_rwlockattr_destroy(&kind);
  }
  static bool registerClasses() {
    // Each with the classes it derives from (GsfInput, GsfInfile). The
    // compound file's streams are read through proxies of its input.
    gsf_input_stdio_get_type();
    gsf_input_memory_get_type();
    gsf_input_proxy_get_type();
    gsf_infile_msole_get_type();
    return true;
  }
  static bool registerForks() {
    makeLock();
    return pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
  }
  // A thread that forks inside a use of its own (from a signal handler) cannot
  // wait for itself: its fork goes on without the lock.
  static void beforeFork() { forkHolds_ = depth_ == 0 && pthread_rwlock_wrlock(&lock_) == 0; }
  static void afterForkInParent() {
    if (forkHolds_) pthread_rwlock_unlock(&lock_);
  }
  // The child's one thread holds the lock exclusively, or is inside a use of its
  // own: a new lock, held as that use holds it.
  static void afterForkInChild() {
    makeLock();
    if (depth_ > 0) pthread_rwlock_rdlock(&lock_);
  }

  static inline pthread_rwlock_t lock_;
  static inline thread_local int depth_ = 0;
  static inline bool forkHolds_ = false;  // written and read by the forking thread alone
};

void quietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// GLib ends the process when an allocation of its own fails (g_error, a trap),
// and libgsf allocates through it: its sector tables, a few bytes for each
// sector of the file, its directory, each stream's chain. So the room for them
// is asked of the system before libgsf is called, with a margin for GLib's
// first use; without it the file is refused as memory that ran out. (Another
// thread that takes the room meanwhile can still leave libgsf short.)
bool roomForGsf(size_t fileSize, const std::string& name, std::string& error) {
  constexpr size_t kMargin = size_t{4} << 20;
  const size_t room = kMargin + fileSize / 32;
  // Through a volatile, so that the compiler keeps the request it could elide.
  static thread_local void* volatile probe;
  probe = std::malloc(room);
  if (probe != nullptr) {
    std::free(probe);
    return true;
  }
  streamOutOfMemory = true;
  error = "cannot read " + name + ": the system has no memory for the tables of its compound file";
  return false;
}

// The names of the streams and storages at the root, sorted.
std::string streamList(GsfInfile* ole) {
  std::vector<std::string> found;
  const int n = gsf_infile_num_children(ole);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(ole, i);
    found.emplace_back(name != nullptr ? name : "?");
  }
  std::sort(found.begin(), found.end());
  std::string names;
  for (size_t i = 0; i < found.size() && i < 8; ++i) names += (i > 0 ? ", " : "") + found[i];
  if (found.size() > 8) names += ", ...";
  return names.empty() ? "nothing" : names;
}

// The workbook stream's index at the root, or -1. BIFF8 files name the stream
// "Workbook", BIFF5 files "Book"; some writers use other capitals. A file with
// both is read through "Workbook".
int workbookStreamIndex(GsfInfile* ole) {
  const int n = gsf_infile_num_children(ole);
  for (const char* wanted : {"Workbook", "Book"}) {
    for (int i = 0; i < n; ++i) {
      const char* child = gsf_infile_name_by_index(ole, i);
      if (child != nullptr && equalsNoCase(child, wanted)) return i;
    }
  }
  return -1;
}

// The stream's first `size` bytes into `out`, a MiB at a time.
bool readWhole(GsfInput* stream, uint8_t* out, size_t size) {
  for (size_t done = 0; done < size;) {
    const size_t n = std::min<size_t>(size - done, size_t{1} << 20);
    if (gsf_input_read(stream, n, out + done) == nullptr) return false;
    done += n;
  }
  return true;
}

std::string whatOle2Holds(GsfInfile* ole) {
  const int n = gsf_infile_num_children(ole);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(ole, i);
    if (name == nullptr) continue;
    if (equalsNoCase(name, "WordDocument")) return "a Word document";
    if (equalsNoCase(name, "PowerPoint Document")) return "a PowerPoint presentation";
    if (equalsNoCase(name, "EncryptedPackage"))
      return "a password-protected Office Open XML file (.xlsx or similar)";
  }
  return "";
}

// What the compound file `input` (`fileSize` bytes) holds by its own bytes,
// read here from its start without libgsf, for a file in which libgsf found no
// workbook stream: whether it was cut short (a sector of its allocation table,
// or of its directory's chain, lies past its end: the directory entries kept
// there are lost, and it seems to hold other streams than it does), and the
// 'Workbook' or 'Book' stream entry of its directory, which libgsf passes over
// when the directory is damaged (an entry that points to itself, a size past
// the file's end).
struct RawDirectory {
  bool cut = false;
  std::string workbookName;  // as stored; empty: no such entry
  uint64_t workbookSize = 0;
};

RawDirectory rawDirectory(GsfInput* input, size_t fileSize) {
  RawDirectory found;
  uint8_t header[512] = {};
  if (gsf_input_seek(input, 0, G_SEEK_SET) || gsf_input_read(input, sizeof header, header) == nullptr)
    return found;
  const std::optional<SectorLayout> layout = sectorLayout(header);
  if (!layout) return found;  // no sector size that libgsf reads either
  const auto past = [&](uint32_t sector) { return layout->offsetOf(sector) + layout->sectorSize > fileSize; };
  std::vector<uint8_t> sector(static_cast<size_t>(layout->sectorSize));
  const auto read = [&](uint32_t at) {
    return !gsf_input_seek(input, static_cast<gsf_off_t>(layout->offsetOf(at)), G_SEEK_SET) &&
           gsf_input_read(input, sector.size(), sector.data()) != nullptr;
  };
  constexpr uint32_t kLastSector = 0xFFFFFFF9;  // above: end of chain, free and the like
  std::vector<uint32_t> fat;
  const uint32_t fatSectors = std::min<uint32_t>(u32At(header + 0x2C), 109);
  for (uint32_t i = 0; i < fatSectors && !found.cut; ++i) {
    const uint32_t at = u32At(header + 0x4C + 4 * size_t{i});
    if (at > kLastSector) break;
    found.cut = past(at);
    if (found.cut || !read(at)) break;
    for (size_t k = 0; k + 4 <= sector.size(); k += 4) fat.push_back(u32At(sector.data() + k));
  }
  // The directory's chain, as far as the table reaches, and its entries of 128
  // bytes: a UTF-16 name (its length in bytes with the closing 0 at 64), the
  // type at 66 (2: a stream), the size at 120 (of 32 bits in a file of
  // 512-byte sectors, whose upper half some writers fill with other bytes).
  uint32_t at = u32At(header + 0x30);
  for (size_t steps = 0; !found.cut && at <= kLastSector && steps <= fat.size(); ++steps) {
    found.cut = past(at);
    if (found.cut || !read(at)) break;
    for (size_t entry = 0; entry + 128 <= sector.size(); entry += 128) {
      const uint8_t* e = sector.data() + entry;
      const size_t nameBytes = static_cast<size_t>(e[64] | e[65] << 8);
      if (e[66] != 2 || nameBytes < 2 || nameBytes > 64) continue;
      std::string name;  // its ASCII letters, which the names looked for are made of
      for (size_t c = 0; c + 1 < nameBytes / 2; ++c)
        name += e[2 * c + 1] == 0 && e[2 * c] < 0x80 ? static_cast<char>(e[2 * c]) : '?';
      // "Workbook" before "Book", as libgsf's listing is read.
      const bool taken = equalsNoCase(name, "Workbook")
                             ? !equalsNoCase(found.workbookName, "Workbook")
                             : equalsNoCase(name, "Book") && found.workbookName.empty();
      if (!taken) continue;
      found.workbookName = name;
      found.workbookSize =
          layout->sectorSize == 512 ? u32At(e + 120) : (uint64_t{u32At(e + 124)} << 32 | u32At(e + 120));
    }
    at = at < fat.size() ? fat[at] : 0xFFFFFFFE;
  }
  return found;
}

// The workbook stream of the compound file that `input` reads (taken over and
// let go here), of a file of `fileSize` bytes, into `array`, with the stream's
// name as stored; `damaged` set when the compound file is damaged or cut short.
// Where libgsf refuses the file or its workbook stream as damaged, the
// compound file's own tables are read (ownReading).
bool readOle2Stream(GsfInput* input, size_t fileSize, const std::string& name, standin::ArrayPtr& array,
                    std::string& streamName, std::string& error, bool& damaged) {
  // libgsf reports what it finds wrong in a file through GLib's log; the
  // command says it in its own one line instead.
  const GLogFunc previous = g_log_set_default_handler(quietLog, nullptr);
  struct Restore {
    GLogFunc previous;
    GsfInput* input;
    ~Restore() {
      g_object_unref(input);
      g_log_set_default_handler(previous, nullptr);
    }
  } restore{previous, input};
  const ReadAt readAt = [input](uint64_t offset, uint8_t* into, size_t size) {
    return !gsf_input_seek(input, static_cast<gsf_off_t>(offset), G_SEEK_SET) &&
           gsf_input_read(input, size, into) != nullptr;
  };

  GError* gerror = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(input, &gerror);
  if (ole == nullptr) {
    damaged = true;
    error =
        name + " is a damaged or truncated OLE2 compound file" +
        (gerror != nullptr && gerror->message != nullptr ? std::string(" (") + gerror->message + ")" : "") +
        "; expected an .xls workbook";
    if (gerror != nullptr) g_error_free(gerror);
    return ownReading(readAt, fileSize, name, array, streamName, error, damaged);
  }
  struct Held {
    GsfInfile* ole;
    ~Held() { g_object_unref(ole); }
  } held{ole};

  const int index = workbookStreamIndex(ole);
  // Only a file without a workbook stream is looked at by its own bytes.
  const RawDirectory raw = index < 0 ? rawDirectory(input, fileSize) : RawDirectory();
  if (raw.cut) {
    damaged = true;
    error = name + " is a truncated OLE2 compound file: its directory or sector table lies past its end (" +
            std::to_string(fileSize) + " bytes); expected an .xls workbook";
    return false;
  }
  if (index < 0 && !raw.workbookName.empty()) {
    damaged = true;
    error = name + " is a damaged OLE2 compound file: its directory holds a '" + raw.workbookName +
            "' stream" +
            (raw.workbookSize > fileSize
                 ? " of " + std::to_string(raw.workbookSize) + " bytes, more than the file holds (" +
                       std::to_string(fileSize) + " bytes)"
                 : " that its tree of entries does not reach") +
            "; expected an .xls workbook";
    return false;
  }
  if (index < 0) {
    const std::string what = whatOle2Holds(ole);
    error = name + " is " + (what.empty() ? "an OLE2 compound file" : what + " (an OLE2 compound file)") +
            " without a workbook stream: expected a 'Workbook' or 'Book' stream, found " + streamList(ole);
    return false;
  }
  streamName = gsf_infile_name_by_index(ole, index);
  GsfInput* stream = gsf_infile_child_by_index(ole, index);
  if (stream == nullptr) {
    damaged = true;
    error = name + " is a damaged OLE2 compound file: its '" + streamName + "' stream cannot be opened";
    return ownReading(readAt, fileSize, name, array, streamName, error, damaged);
  }
  const gsf_off_t streamSize = gsf_input_size(stream);
  const bool ok = streamIntoArray(streamSize < 0 ? UINT64_MAX : static_cast<uint64_t>(streamSize), fileSize,
                                  name, streamName, array, error, damaged, [&](uint8_t* into) {
                                    return readWhole(stream, into, static_cast<size_t>(streamSize));
                                  });
  g_object_unref(stream);
  return ok || (damaged && ownReading(readAt, fileSize, name, array, streamName, error, damaged));
}
#endif

}  // namespace

void prepareCompoundFiles() {
#if defined(CELLSIFT_HAVE_GSF)
  GsfUse::prepare();
#endif
}

const uint8_t* WorkbookStream::data() const {
  if (const auto* array = std::get_if<standin::ArrayPtr>(&bytes_))
    return static_cast<const uint8_t*>(vxGetData(array->get()));
  if (const auto* memory = std::get_if<std::vector<uint8_t>>(&bytes_)) return memory->data();
  return nullptr;
}

size_t WorkbookStream::size() const {
  if (const auto* array = std::get_if<standin::ArrayPtr>(&bytes_)) return standin::colsOf(array->get());
  if (const auto* memory = std::get_if<std::vector<uint8_t>>(&bytes_)) return memory->size();
  return 0;
}

standin::ArrayPtr WorkbookStream::takeArray() {
  standin::ArrayPtr array;
  if (auto* held = std::get_if<standin::ArrayPtr>(&bytes_)) {
    array = std::move(*held);
  } else {
    try {
      array = standin::makeUint8Row(data(), size());
    } catch (const std::runtime_error&) {
      throw std::bad_alloc();  // the system has no memory for the host's array
    }
  }
  bytes_ = std::monostate();
  return array;
}

bool WorkbookStream::load(Source& source, std::string& error) {
  streamOutOfMemory = false;
  const bool ok = loadSource(source, error);
  outOfMemory_ = !ok && streamOutOfMemory;
  return ok;
}

bool WorkbookStream::loadSource(Source& source, std::string& error) {
  bytes_ = std::monostate();
  damaged_ = false;
  changed_ = false;
  const std::string& name = source.name;
  const bool standardInput = source.standardInput();
  const int fd = standardInput ? STDIN_FILENO : ::open(source.path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) {
    error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    bool owned;
    ~Closer() {
      if (owned) ::close(fd);
    }
  } closer{fd, !standardInput};

  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "cannot read " + name + ": it is a directory, not a workbook file";
    return false;
  }
  pauseForTest("CELLSIFT_TEST_PAUSE_AFTER_OPEN");  // the tests of a file changed while it is read
  const bool regular = !standardInput && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0) {
    const bool ok = loadRegularFile(fd, st, source, error);
    if (!ok) bytes_ = std::monostate();
    return ok;
  }
  bool ok = loadStream(fd, source, error);
  // A regular file read to its end (a file of /proc, or one empty when opened)
  // is held to its size and times too, whatever was found in it.
  if (regular && !unchangedSinceOpen(fd, st, 0, name, error, changed_)) {
    damaged_ = false;
    ok = false;
  }
  if (!ok) bytes_ = std::monostate();
  return ok;
}

// Standard input, a pipe, a device, or a file whose size tells nothing (a file
// of /proc is of 0 bytes to stat): read to its end, but no further than the most
// bytes a workbook of its kind can have (/dev/zero, a pipe that never ends), then
// taken apart in memory. Its first bytes tell its kind, as a regular file's do.
bool WorkbookStream::loadStream(int fd, Source& source, std::string& error) {
  const std::string& name = source.name;
  std::vector<uint8_t> file;
  uint64_t most = kHeadSize - 1;  // first its first bytes, which tell its kind and so the most it can have
  std::optional<StreamKind> kind;
  try {
    // A read that gives less than asked for is the end: a terminal is not read again.
    bool read = readToEnd(fd, file, static_cast<size_t>(most));
    if (read && file.size() == kHeadSize) {
      kind = kindOf(file.data(), file.size(), file.size(), name, error);
      if (!kind) return false;
      // No more than memory can number, where that is less (a 32-bit process).
      most = std::min<uint64_t>(mostBytesOf(file.data(), file.size()), SIZE_MAX - 1);
      read = readToEnd(fd, file, static_cast<size_t>(most));
    }
    if (!read) {
      error = "cannot read " + name + ": " + std::strerror(errno);
      return false;
    }
  } catch (const std::bad_alloc&) {
    streamOutOfMemory = true;
    error = "cannot read " + name + ": the system has no memory for more than its first " +
            std::to_string(file.size()) + " bytes";
    return false;
  }
  if (!kind) kind = kindOf(file.data(), file.size(), file.size(), name, error);
  if (!kind) return false;
  if (file.size() > most && *kind == StreamKind::CompoundFile) {
    file.resize(static_cast<size_t>(most));  // the bytes past it are no part of it
  } else if (file.size() > most) {
    error = pastTheMost(name + " goes on past " + std::to_string(most) + " bytes");
    return false;
  }
  if (*kind == StreamKind::CompoundFile) return takeOle2Stream(file.data(), file.size(), source, error);
  bytes_ = std::move(file);
  source.kind = StreamKind::Bare;
  return true;
}

// A regular file is read at the size it had when opened, and must still have
// it when read: a file cut, grown or rewritten meanwhile is refused, where a
// mapping of it would end the process with SIGBUS on the first page cut off.
// Its first bytes tell its kind; then a bare stream is read whole straight into
// the host's array, and libgsf reads a compound file's directory from the file
// and its workbook stream into the host's array, so the file is never held
// whole in memory.
bool WorkbookStream::loadRegularFile(int fd, const struct stat& opened, Source& source, std::string& error) {
  const std::string& name = source.name;
  const auto size = static_cast<size_t>(opened.st_size);
  uint8_t head[kHeadSize];
  size_t headRead = 0;
  if (!readUpTo(fd, head, std::min(size, kHeadSize), headRead)) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  if (headRead < std::min(size, kHeadSize)) {
    unchangedSinceOpen(fd, opened, headRead, name, error, changed_);  // cut: says so
    return false;
  }
  const std::optional<StreamKind> kind = kindOf(head, headRead, size, name, error);
  if (!kind) {
    // What the first bytes said counts only for the file as it was opened.
    unchangedSinceOpen(fd, opened, size, name, error, changed_);
    return false;
  }
  if (*kind == StreamKind::CompoundFile)
    return takeOle2StreamFromFile(fd, opened, head, headRead, source, error);

  // A bare BIFF stream (BIFF2-4 files are one), or bytes that only the
  // plug-in can judge: the host's array is made at the file's size, its bytes
  // not set, and the file is read into it.
  if (!readableSize(size, name + " is a bare BIFF stream", error)) return false;
  standin::ArrayPtr array;
  if (!streamArray(size, name, array, error)) return false;
  if (!readWholeFile(fd, opened, head, headRead, static_cast<uint8_t*>(vxGetData(array.get())), name, error,
                     changed_))
    return false;
  bytes_ = std::move(array);
  source.kind = StreamKind::Bare;
  return true;
}

#if defined(CELLSIFT_HAVE_GSF)

bool WorkbookStream::takeOle2Stream(const uint8_t* file, size_t fileSize, Source& source,
                                    std::string& error) {
  if (!roomForGsf(fileSize, source.name, error)) return false;
  const GsfUse use;
  GsfInput* input = gsf_input_memory_new(file, static_cast<gsf_off_t>(fileSize), FALSE);
  standin::ArrayPtr array;
  if (!readOle2Stream(input, fileSize, source.name, array, source.streamName, error, damaged_)) return false;
  bytes_ = std::move(array);
  source.kind = StreamKind::CompoundFile;
  return true;
}

bool WorkbookStream::takeOle2StreamFromFile(int fd, const struct stat& opened, const uint8_t*, size_t,
                                            Source& source, std::string& error) {
  if (!roomForGsf(static_cast<size_t>(opened.st_size), source.name, error)) return false;
  const GsfUse use;
  const std::string& name = source.name;
  // libgsf reads the file through a stream of its own over a second
  // descriptor, from the start (the two share one position).
  FILE* file = nullptr;
  if (::lseek(fd, 0, SEEK_SET) == 0) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
      file = ::fdopen(copy, "rb");
      if (file == nullptr) ::close(copy);
    }
  }
  if (file == nullptr) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  GsfInput* input = gsf_input_stdio_new_FILE(name.c_str(), file, FALSE);  // closes `file` when let go
  if (input == nullptr) {
    std::fclose(file);
    error = "cannot read " + name;
    return false;
  }
  standin::ArrayPtr array;
  const bool ok = readOle2Stream(input, static_cast<size_t>(opened.st_size), name, array, source.streamName,
                                 error, damaged_);
  // A file that changed is reported as changed, whatever libgsf found in it.
  if (!unchangedSinceOpen(fd, opened, static_cast<size_t>(opened.st_size), name, error, changed_)) {
    damaged_ = false;
    return false;
  }
  if (!ok) return false;
  bytes_ = std::move(array);
  source.kind = StreamKind::CompoundFile;
  return true;
}

#elif defined(_WIN32)

bool WorkbookStream::takeOle2Stream(const uint8_t* file, size_t fileSize, Source& source,
                                    std::string& error) {
  std::vector<uint8_t> stream;
  if (readOle2WorkbookStream(file, fileSize, source.name, stream, source.streamName, error, damaged_)) {
    bytes_ = std::move(stream);
    source.kind = StreamKind::CompoundFile;
    return true;
  }
  // What ole32 refuses as damaged, the compound file's own tables may still
  // lead to (ownReading).
  standin::ArrayPtr array;
  if (!damaged_ || !ownReading(memoryReader(file, fileSize), fileSize, source.name, array, source.streamName,
                               error, damaged_))
    return false;
  bytes_ = std::move(array);
  source.kind = StreamKind::CompoundFile;
  return true;
}

// The system's structured storage reads the compound file from memory: the
// file is read whole, at its size when opened, and let go once the stream is out.
bool WorkbookStream::takeOle2StreamFromFile(int fd, const struct stat& opened, const uint8_t* head,
                                            size_t headRead, Source& source, std::string& error) {
  const auto size = static_cast<size_t>(opened.st_size);
  const std::unique_ptr<uint8_t[]> file(new uint8_t[size]);  // not cleared: every byte is read over
  if (!readWholeFile(fd, opened, head, headRead, file.get(), source.name, error, changed_)) return false;
  return takeOle2Stream(file.get(), size, source, error);
}

#else

bool WorkbookStream::takeOle2Stream(const uint8_t*, size_t, Source& source, std::string& error) {
  error =
      source.name +
      " is an OLE2 compound file (.xls), and this cellsift was built without libgsf to read one; give it the "
      "bare workbook stream";
  return false;
}

bool WorkbookStream::takeOle2StreamFromFile(int fd, const struct stat& opened, const uint8_t*, size_t,
                                            Source& source, std::string& error) {
  return unchangedSinceOpen(fd, opened, static_cast<size_t>(opened.st_size), source.name, error, changed_) &&
         takeOle2Stream(nullptr, 0, source, error);
}

#endif

}  // namespace cellsift::reading
