/*
 * Builds a compound file in memory with libgsf and returns its bytes when CELLSIFT_HAVE_GSF is
 * defined. Without it ole2File throws, so a test has to ask canWriteOle2 first.
 */
#include "ole2_writer.h"

#include <stdexcept>

#if defined(CELLSIFT_HAVE_GSF)
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>
#endif

namespace clitest {

#if defined(CELLSIFT_HAVE_GSF)
bool canWriteOle2() { return true; }

std::string ole2File(const std::vector<std::pair<std::string, std::string>>& streams) {
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  if (ole == nullptr) throw std::runtime_error("gsf_outfile_msole_new failed");
  for (const auto& [name, bytes] : streams) {
    GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
    if (child == nullptr) throw std::runtime_error("gsf_outfile_new_child failed");
    // An empty stream is still created and closed, just with nothing written.
    if (!bytes.empty() &&
        !gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data())))
      throw std::runtime_error("gsf_output_write failed");
    gsf_output_close(child);
    g_object_unref(child);
  }
  // Closing the container completes the file in the sink, so it comes after the children are
  // closed and before the bytes are read.
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  const auto* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
  const auto size = static_cast<size_t>(gsf_output_size(sink));
  // Copies the bytes while the sink that owns the buffer is still alive.
  std::string file(reinterpret_cast<const char*>(data), size);
  g_object_unref(sink);
  return file;
}
#else
bool canWriteOle2() { return false; }
std::string ole2File(const std::vector<std::pair<std::string, std::string>>&) {
  throw std::runtime_error("built without libgsf");
}
#endif

}  // namespace clitest
