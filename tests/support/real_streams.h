// The real workbook streams of the shared corpus beside the project
// (../shared/corpus/real/NAME.biff), for tests that read every one of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plugintest {

// The corpus folder, as the tests find it from their own source.
std::filesystem::path realStreamsDir();
// Its NAME.biff streams, in name order; none when the folder is absent.
std::vector<std::filesystem::path> realStreams();
// A file's bytes.
std::string fileBytes(const std::filesystem::path& path);

}  // namespace plugintest
