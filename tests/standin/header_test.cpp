// The host's declarations and the plug-in's own declarations of the same
// functions must agree: this file only compiles when they do.
#include <gtest/gtest.h>

#include <type_traits>

#include "interface/host_api.h"
#include "standin/host.h"

namespace {

static_assert(std::is_same_v<decltype(&vxGetString_730), int (*)(const vxArray*, char*, size_t)>);
static_assert(std::is_same_v<decltype(&vxCreateDoubleMatrix_730), vxArray* (*)(size_t, size_t, int)>);
static_assert(std::is_same_v<decltype(&vxSetCell_730), void (*)(vxArray*, size_t, vxArray*)>);
static_assert(std::is_same_v<decltype(&vokErrMsgIdAndTxt), void (*)(const char*, const char*)>);
static_assert(std::is_same_v<standin::PluginEntry, decltype(&vokFunction)>);

TEST(Headers, PlugInCreatesARealMatrixWithItsOwnFlag) {
  standin::ArrayPtr matrix(vxCreateDoubleMatrix_730(1, 2, vxREAL));
  EXPECT_EQ(standin::classOf(matrix.get()), standin::ArrayClass::Double);
}

}  // namespace
