/*
 * Copies the workbook stream out of a compound file held in memory. The file's bytes go into a
 * global memory block, an ILockBytes is laid over it and a storage opened on that; the root's
 * elements are listed, and the chosen stream is opened, sized and read in pieces. Each step that
 * fails returns with a message of its own. `damaged` is set when the storage or stream cannot be
 * opened, listed, sized or read whole, but not when the copy finds no memory or the workbook
 * stream is absent or empty. It is never cleared here, so the caller clears it first;
 * WorkbookStream tries the file's own tables only when it is set.
 */
#include "ole2_storage.h"

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace cellsift::reading {
namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (p_ != nullptr) p_->Release();
  }
  // A copy would release the same reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Gives out the bare slot for a COM call to fill, without releasing what it holds, so use it
  // once, on an empty Held.
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// For messages: each UTF-16 unit outside ASCII becomes one '?'. The name of a stream that was
// found loses nothing, since it matched an ASCII name.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

bool equalsNoCase(const wchar_t* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    wchar_t x = *a;
    char y = *b;
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    // Through unsigned char, so that a byte from 0x80 up is not sign-extended where char is
    // signed.
    if (x != static_cast<unsigned char>(y)) return false;
  }
  // Both must have ended: "Book" does not equal "Books".
  return *a == 0 && *b == 0;
}

std::string hresult(HRESULT hr) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

// Owns a copy of the name, since the enumerator's string is freed as soon as it is listed.
struct Element {
  std::wstring name;
  DWORD type;
};

}  // namespace

bool readOle2WorkbookStream(const uint8_t* file, size_t size, const std::string& name,
                            std::vector<uint8_t>& stream, std::string& streamName, std::string& error,
                            bool& damaged) {
  // The storage reads from a global memory block that holds a copy of the file.
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, size);
  void* copy = global != nullptr ? GlobalLock(global) : nullptr;
  if (copy == nullptr) {
    if (global != nullptr) GlobalFree(global);
    error = "cannot read " + name + ": out of memory for a copy of the compound file";
    return false;
  }
  std::memcpy(copy, file, size);
  GlobalUnlock(global);
  Held<ILockBytes> bytes;
  // TRUE gives the block to the ILockBytes, which frees it on its last release. Only the failure
  // path below may still free it by hand. `bytes` is declared before `storage` and `source`, so it
  // is released after both.
  HRESULT hr = CreateILockBytesOnHGlobal(global, TRUE, bytes.put());
  if (FAILED(hr)) {
    GlobalFree(global);
    error = "cannot read " + name + ": CreateILockBytesOnHGlobal failed (" + hresult(hr) + ")";
    return false;
  }
  Held<IStorage> storage;
  hr = StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                  storage.put());
  if (FAILED(hr)) {
    damaged = true;
    error = name +
            " is a damaged or truncated OLE2 compound file (StgOpenStorageOnILockBytes: " + hresult(hr) +
            "); expected an .xls workbook";
    return false;
  }

  std::vector<Element> elements;
  {
    Held<IEnumSTATSTG> list;
    hr = storage->EnumElements(0, nullptr, 0, list.put());
    if (FAILED(hr)) {
      damaged = true;
      error = name + " is a damaged OLE2 compound file: its streams cannot be listed (" + hresult(hr) + ")";
      return false;
    }
    STATSTG entry;
    ULONG fetched = 0;
    while (list->Next(1, &entry, &fetched) == S_OK && fetched == 1) {
      if (entry.pwcsName != nullptr) {
        elements.push_back({entry.pwcsName, entry.type});
        // The enumerator leaves the name's memory to its caller, to be freed with the COM task
        // allocator.
        CoTaskMemFree(entry.pwcsName);
      }
    }
  }

  // BIFF8 files name the stream "Workbook", BIFF5 files "Book"; some writers
  // use other capitals. A file with both is read through "Workbook".
  const Element* found = nullptr;
  // The wanted names are the outer loop, so a "Book" listed first still loses to a "Workbook"
  // listed later. A storage of either name is passed over. `found` points into `elements`, which
  // must not grow from here on.
  for (const char* wanted : {"Workbook", "Book"}) {
    for (const Element& e : elements) {
      if (found == nullptr && e.type == STGTY_STREAM && equalsNoCase(e.name.c_str(), wanted)) found = &e;
    }
  }
  if (found == nullptr) {
    std::string what, names;
    // Every element is tested for a known document type, but only the first eight are named: ten
    // elements give eight names and ", ...".
    for (size_t i = 0; i < elements.size(); ++i) {
      const wchar_t* n = elements[i].name.c_str();
      if (equalsNoCase(n, "WordDocument")) what = "a Word document";
      if (equalsNoCase(n, "PowerPoint Document")) what = "a PowerPoint presentation";
      if (equalsNoCase(n, "EncryptedPackage"))
        what = "a password-protected Office Open XML file (.xlsx or similar)";
      if (i < 8) names += (names.empty() ? "" : ", ") + narrow(n);
    }
    if (elements.size() > 8) names += ", ...";
    error = name + " is " + (what.empty() ? "an OLE2 compound file" : what + " (an OLE2 compound file)") +
            " without a workbook stream: expected a 'Workbook' or 'Book' stream, found " +
            (names.empty() ? "nothing" : names);
    return false;
  }
  streamName = narrow(found->name.c_str());

  Held<IStream> source;
  hr = storage->OpenStream(found->name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, source.put());
  if (FAILED(hr)) {
    damaged = true;
    error = name + " is a damaged OLE2 compound file: its '" + streamName + "' stream cannot be opened (" +
            hresult(hr) + ")";
    return false;
  }
  STATSTG facts;
  // STATFLAG_NONAME leaves the name out, so there is no string to free.
  hr = source->Stat(&facts, STATFLAG_NONAME);
  // The size has 64 bits; this bound keeps the cast to size_t exact in a 32-bit process too.
  if (FAILED(hr) || facts.cbSize.QuadPart > static_cast<ULONGLONG>(SIZE_MAX / 2)) {
    damaged = true;
    error = name + " is a damaged OLE2 compound file: its '" + streamName + "' stream has no usable size";
    return false;
  }
  const size_t streamSize = static_cast<size_t>(facts.cbSize.QuadPart);
  if (streamSize == 0) {
    error = name + ": the '" + streamName +
            "' stream of this OLE2 compound file is empty; expected a BIFF workbook";
    return false;
  }
  stream.assign(streamSize, 0);
  size_t done = 0;
  while (done < streamSize) {
    // At most 1 MiB a call, which fits a ULONG whatever the stream's size: 2.5 MiB takes reads of
    // 1, 1 and 0.5 MiB when each is filled.
    const ULONG want = static_cast<ULONG>(std::min<size_t>(streamSize - done, size_t{1} << 20));
    ULONG got = 0;
    hr = source->Read(stream.data() + done, want, &got);
    // A read of nothing must end the loop too, or a stream shorter than its stated size would keep
    // it going for ever.
    if (FAILED(hr) || got == 0) break;
    done += got;
  }
  if (done != streamSize) {
    // The bytes not reached are still zeros, so the partial stream is dropped rather than left for
    // the caller.
    stream.clear();
    damaged = true;
    error = name + " is a damaged or truncated OLE2 compound file: its '" + streamName +
            "' stream cannot be read whole";
    return false;
  }
  return true;
}

}  // namespace cellsift::reading
