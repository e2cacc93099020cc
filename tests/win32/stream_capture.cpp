// A preload library that records every workbook stream a test program hands to
// the plug-in, so that the same streams can be replayed through the command
// built for another platform. It stands in front of libvx's vxGetString_730 and
// vxGetData (the only ways the plug-in reads its inputs), passes every call on,
// and writes each uint8 input it sees once to $CELLSIFT_CAPTURE_DIR/<hash>.biff;
// the sheet name that the same call read just before is added, once, to the
// file's <hash>.sheets (names separated by zero bytes).
//   LD_PRELOAD=libcellsift_stream_capture.so CELLSIFT_CAPTURE_DIR=dir ./tests
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "standin/host.h"

namespace {

template <class Fn>
Fn next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "stream_capture: no %s after this library\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

uint64_t fnv1a(const uint8_t* bytes, size_t count) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

std::set<std::pair<uint64_t, std::string>>& seen() {
  static std::set<std::pair<uint64_t, std::string>> names;
  return names;
}

std::string pendingName;
bool namePending = false;

void writeFile(const std::string& path, const char* mode, const void* bytes, size_t count) {
  if (FILE* f = std::fopen(path.c_str(), mode)) {
    if (count != 0) std::fwrite(bytes, 1, count, f);
    std::fclose(f);
  }
}

void capture(const uint8_t* bytes, size_t count) {
  const char* dir = std::getenv("CELLSIFT_CAPTURE_DIR");
  if (dir == nullptr || *dir == 0) return;
  const uint64_t h = fnv1a(bytes, count);
  char stem[32];
  std::snprintf(stem, sizeof stem, "%016llx", static_cast<unsigned long long>(h));
  const std::string base = std::string(dir) + "/" + stem;
  if (seen().insert({h, std::string("\x01stream")}).second) {
    const std::string tmp = base + ".tmp";
    writeFile(tmp, "wb", bytes, count);
    std::rename(tmp.c_str(), (base + ".biff").c_str());
  }
  if (namePending && seen().insert({h, pendingName}).second) {
    writeFile(base + ".sheets", "ab", pendingName.c_str(), pendingName.size() + 1);
  }
  namePending = false;
}

}  // namespace

extern "C" {

int vxGetString_730(const vxArray* array, char* buffer, size_t length) {
  static auto real = next<int (*)(const vxArray*, char*, size_t)>("vxGetString_730");
  const int status = real(array, buffer, length);
  if (buffer != nullptr && length != 0) {
    pendingName = buffer;
    namePending = true;
  }
  return status;
}

void* vxGetData(const vxArray* array) {
  static auto real = next<void* (*)(const vxArray*)>("vxGetData");
  void* data = real(array);
  if (data != nullptr && standin::classOf(array) == standin::ArrayClass::Uint8) {
    capture(static_cast<const uint8_t*>(data), standin::rowsOf(array) * standin::colsOf(array));
  }
  return data;
}

}  // extern "C"
