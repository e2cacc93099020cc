// libFuzzer's hooks for the record-level mutator (record_mutator.h), linked into the
// fuzz target only: a build without this file fuzzes with byte mutations alone.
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

#ifndef CELLSIFT_FUZZ_NO_CROSSOVER
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t maxOutSize,
                                            unsigned int seed) {
  recmut::RecordMutator mutator(seed, LLVMFuzzerMutate);
  const std::string merged =
      mutator.crossOver(std::string(reinterpret_cast<const char*>(data1), size1),
                        std::string(reinterpret_cast<const char*>(data2), size2), maxOutSize);
  return writeBack(merged, out, maxOutSize);
}
#endif
