// The release of the parse state: the one list of its owners' releases, each of
// which frees its own blocks and empties its pointers.
#include "biff/formats.h"
#include "biff/shared_strings.h"
#include "biff/sheet_directory.h"
#include "biff/state_lifecycle.h"
#include "cells/grids.h"
#include "cells/shared_text_cells.h"

namespace cellsift {

void releaseState(ParseState& state) {
  releaseSharedTexts(state.cells);
  releaseGrids(state.cells);
  releaseSheetNames(state);
  releaseSharedStrings(state);
  releaseFormats(state);
}

}  // namespace cellsift
