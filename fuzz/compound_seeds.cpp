// cellsift_fuzz_compound_seeds OUT_DIR [CORPUS_DIR]: writes the seeds of the
// compound-file target: a compound file written byte by byte with each damage
// of the tests' table done to it, and each CORPUS_DIR/*.xls of no more than
// kMaxSeed bytes as it stands.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/compound_file_writer.h"
#include "support/stream_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kMaxSeed = 64 * 1024;  // the fuzz runs' -max_len

bool write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR [CORPUS_DIR]\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  size_t written = 0;
  const std::string small = biffbuild::workbook({{"A", biffbuild::numberRecord(0, 0, 1.5)}});
  std::string cells;
  for (uint16_t r = 0; r < 400; ++r) cells += biffbuild::numberRecord(r, 0, r);
  const std::string big = biffbuild::workbook({{"B", cells}});
  for (const biffbuild::CompoundDamage& d : biffbuild::compoundDamages()) {
    biffbuild::RawCompoundFile file =
        biffbuild::rawCompoundFile("Workbook", d.big ? big : small, d.fatInDifat);
    d.damage(file);
    if (!write(out / ("built-" + std::to_string(written) + ".cfb"), file.bytes)) return 1;
    ++written;
  }
  if (argc == 3) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(argv[2], ec)) {
      const fs::path& path = entry.path();
      if (path.extension() != ".xls" && path.extension() != ".XLS") continue;
      if (!entry.is_regular_file(ec) || entry.file_size(ec) > kMaxSeed) continue;
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!write(out / ("corpus-" + path.filename().string()), bytes)) return 1;
      ++written;
    }
  }
  std::printf("%zu seeds in %s\n", written, out.string().c_str());
  return 0;
}
