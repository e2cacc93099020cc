// libFuzzer's hook for the record-level mutator (record_mutator.h), linked into the
// fuzz target only: a build without this file fuzzes with byte mutations alone.
//
// There is no custom cross-over: one that spliced records of two inputs was measured
// (docs/fuzzing.md) and lost to libFuzzer's own, which the byte mutations still use.
#include <cstring>
#include <string>

#include "record_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

size_t writeBack(const std::string& out, uint8_t* data, size_t maxSize) {
  const size_t size = out.size() < maxSize ? out.size() : maxSize;
  if (size > 0) std::memcpy(data, out.data(), size);
  return size;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  recmut::RecordMutator mutator(seed, LLVMFuzzerMutate);
  const std::string out = mutator.mutate(std::string(reinterpret_cast<const char*>(data), size), maxSize);
  return writeBack(out, data, maxSize);
}
