// libFuzzer entry over the compound-file layer's own reading of a compound
// file's tables (reading/compound_file.h): every input is a file. It must end
// (no chain followed for ever), read nothing outside the input, and find either
// nothing or a workbook stream by its name, whose bytes lie inside the input
// and are read whole. A broken invariant aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "reading/compound_file.h"

namespace reading = cellsift::reading;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "cellsift_fuzz_compound: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool outside = false;
  const reading::ReadAt memory = reading::memoryReader(data, size);
  const reading::ReadAt read = [&](uint64_t offset, uint8_t* into, size_t count) {
    const bool inside = memory(offset, into, count);
    outside = outside || !inside;
    return inside;
  };
  const std::optional<reading::CompoundStream> found = reading::findWorkbookStream(read, size);
  if (!found) return 0;
  if (!reading::equalsNoCase(found->name, "Workbook") && !reading::equalsNoCase(found->name, "Book"))
    fail("a stream found by another name");
  if (found->size > size) fail("a stream larger than its file");
  uint64_t total = 0;
  for (const reading::FileRun& run : found->runs) {
    if (run.size == 0 || run.offset > size || run.size > size - run.offset) fail("a run outside the file");
    total += run.size;
  }
  if (total != found->size) fail("runs that do not add up to the stream's size");
  if (outside) fail("a read outside the file while the stream was found");
  std::vector<uint8_t> stream(static_cast<size_t>(found->size));
  if (!reading::readCompoundStream(read, *found, stream.data()) || outside)
    fail("a stream found that cannot be read whole");
  return 0;
}
