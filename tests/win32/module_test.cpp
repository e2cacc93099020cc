// The plug-in as the host meets it: the built module (cellsift.vokw32 on
// Windows, cellsift.voka64 on Linux), loaded at run time and called through
// the stand-in host. A raise inside the module must end its call and leave the
// host able to call it again; grids that cannot exist in the address space must
// end the call with the host's error, never a short block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#include "standin/host.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::labelRecord;
using biffbuild::numberRecord;
using biffbuild::workbook;

constexpr const char* kFormatError = "Corvane:gridfetch:FormatError";

std::string moduleBesideThisProgram() {
#if defined(_WIN32)
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/") + 1) + "cellsift.vokw32";
#else
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "cellsift.voka64";
#endif
}

standin::PluginEntry loadEntry(std::string& why) {
  const std::string path = moduleBesideThisProgram();
  void* symbol = nullptr;
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    why = path + ": LoadLibrary failed, error " + std::to_string(GetLastError());
    return nullptr;
  }
  FARPROC proc = GetProcAddress(module, "vokFunction");
  static_assert(sizeof proc == sizeof symbol);
  std::memcpy(&symbol, &proc, sizeof symbol);
#else
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    why = dlerror();
    return nullptr;
  }
  symbol = dlsym(module, "vokFunction");
#endif
  if (symbol == nullptr) {
    why = path + ": no export vokFunction";
    return nullptr;
  }
  standin::PluginEntry entry;
  static_assert(sizeof entry == sizeof symbol);
  std::memcpy(&entry, &symbol, sizeof entry);
  return entry;
}

class PluginModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { entry_ = loadEntry(loadError_); }

  void SetUp() override { ASSERT_NE(entry_, nullptr) << loadError_; }

  // One call with the stream and, when given, the sheet name; every call hands
  // back every block it took, whether it returned or raised.
  standin::CallResult call(const std::string& stream, const char* sheet, int outputs = 2) {
    standin::ArrayPtr bytes = standin::makeUint8Row(stream);
    standin::ArrayPtr name = sheet != nullptr ? standin::makeCharRow(sheet) : nullptr;
    std::vector<const vxArray*> inputs{bytes.get()};
    if (name) inputs.push_back(name.get());
    standin::CallResult result = standin::callPlugin(entry_, outputs, inputs);
    if (!result.hostRaised) {
      EXPECT_EQ(result.blocksLeft, 0u) << "the call left host blocks live";
    }
    EXPECT_EQ(result.badFrees, 0u);
    EXPECT_EQ(standin::liveBlockCount(), 0u) << "blocks still live after the call";
    return result;
  }

  static std::string goodBook() {
    return workbook({{"Data", numberRecord(1, 2, 7.5) + labelRecord(0, 0, "head")}});
  }

  // The good book's answer: 2 x 3 numbers with 7.5 at (1, 2), a 1 x 1 cell "head".
  static void expectGoodAnswer(const standin::CallResult& r) {
    ASSERT_FALSE(r.raised) << r.error.identifier << ": " << r.error.message;
    ASSERT_EQ(r.outputs.size(), 2u);
    const vxArray* numbers = r.outputs[0].get();
    ASSERT_EQ(standin::classOf(numbers), standin::ArrayClass::Double);
    ASSERT_EQ(standin::rowsOf(numbers), 2u);
    ASSERT_EQ(standin::colsOf(numbers), 3u);
    EXPECT_EQ(standin::doublesOf(numbers)[2 * 2 + 1], 7.5);
    const vxArray* texts = r.outputs[1].get();
    ASSERT_EQ(standin::classOf(texts), standin::ArrayClass::Cell);
    ASSERT_EQ(standin::rowsOf(texts) * standin::colsOf(texts), 1u);
    ASSERT_NE(standin::cellAt(texts, 0), nullptr);
    EXPECT_EQ(standin::charText(standin::cellAt(texts, 0)), "head");
  }

  static standin::PluginEntry entry_;
  static std::string loadError_;
};

standin::PluginEntry PluginModule::entry_ = nullptr;
std::string PluginModule::loadError_;

TEST_F(PluginModule, AnswersACallWithBothOutputs) {
  expectGoodAnswer(call(goodBook(), "Data"));
  EXPECT_EQ(standin::liveArrayCount(), 0u);
}

// Format errors raised at different depths of the module: in the record walk
// (an END with no BEGIN), in a handler after the sheet directory holds blocks
// (a sheet that is not there), and in a record body that runs past the end.
TEST_F(PluginModule, ARaiseEndsTheCallAndTheNextCallIsSound) {
  biffbuild::StreamBuilder endAtDepthZero;
  endAtDepthZero.bof().end().eof();
  const std::string book = goodBook();
  const std::string cut = biffbuild::truncated(book, book.size() - 6);
  struct Case {
    const char* what;
    std::string stream;
    const char* sheet;
  };
  const Case cases[] = {
      {"END at depth 0", endAtDepthZero.bytes(), nullptr},
      {"sheet not in the directory", book, "Missing"},
      {"record body cut short", cut, "Data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 3; ++round) {
      standin::CallResult failed = call(c.stream, c.sheet);
      EXPECT_TRUE(failed.raised);
      EXPECT_FALSE(failed.hostRaised);
      EXPECT_EQ(failed.error.identifier, kFormatError);
      EXPECT_FALSE(failed.error.message.empty());
      EXPECT_TRUE(failed.outputs.empty());
      expectGoodAnswer(call(book, "Data"));
    }
  }
  EXPECT_EQ(standin::liveArrayCount(), 0u);
}

// A jump that left anything of the call behind (stack, handler frames, the
// host's call state) shows after enough of them.
TEST_F(PluginModule, ManyRaisesInARowLeaveNothingBehind) {
  const std::string book = goodBook();
  for (int i = 0; i < 500; ++i) {
    standin::CallResult failed = call(book, "Missing", i % 3);
    ASSERT_TRUE(failed.raised) << "call " << i;
    ASSERT_EQ(failed.error.identifier, kFormatError) << "call " << i;
  }
  expectGoodAnswer(call(book, "Data"));
  EXPECT_EQ(standin::liveArrayCount(), 0u);
}

// Grids whose element count or byte size does not fit a 32-bit size_t (and
// would wrap to a small number there) or exceeds what one call may hold.
TEST_F(PluginModule, GridsTooLargeForTheAddressSpaceEndWithAHostError) {
  struct Case {
    const char* what;
    std::string records;
  };
  const Case cases[] = {
      {"number at 65535, 65535: 2^32 doubles", numberRecord(65535, 65535, 1)},
      {"label at 65535, 65535: 2^32 cells", labelRecord(65535, 65535, "x")},
      {"number at 65535, 8191: 2^29 doubles, 2^32 bytes", numberRecord(65535, 8191, 1)},
      {"label at 65535, 16383: 2^30 cells", labelRecord(65535, 16383, "x")},
      {"number and label far apart", numberRecord(65535, 0, 1) + labelRecord(0, 65535, "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::CallResult r = call(workbook({{"Big", c.records}}), "Big");
    EXPECT_TRUE(r.raised);
    EXPECT_TRUE(r.hostRaised);
    EXPECT_EQ(r.error.identifier, "standin:outOfMemory") << r.error.message;
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(standin::liveArrayCount(), 0u);
  }
  expectGoodAnswer(call(goodBook(), "Data"));
}

}  // namespace
