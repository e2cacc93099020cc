/*
 * Finds the corpus from this source's own path, lists its .biff streams in sorted order and reads
 * a whole file into a string.
 */
#include "support/real_streams.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace plugintest {

namespace fs = std::filesystem;

fs::path realStreamsDir() { return fs::path(__FILE__).parent_path() / "../../../shared/corpus/real"; }

std::vector<fs::path> realStreams() {
  std::vector<fs::path> files;
  std::error_code ec;
  // Given the error code, a missing folder yields an empty iteration, not an exception.
  for (const auto& entry : fs::directory_iterator(realStreamsDir(), ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".biff") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace plugintest
