// The call of a run: the plug-in loaded, the sheet the options ask for
// resolved, and the plug-in's calls, for the sheet list and for a sheet.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "standin/host.h"
#include "workbook.h"

namespace cli {

// The plug-in, loaded at the first need from `path` (--plugin; none: beside the
// command) and kept; null when it cannot be (said once).
standin::PluginEntry plugin(const std::optional<std::string>& path);

// The call for the sheet list (no sheet name), whether it gave one, and its names' bytes.
standin::CallResult callForList(standin::PluginEntry entry, const Workbook& book);
bool hasList(const standin::CallResult& list);
std::vector<std::string> namesOf(const vxArray* list);

// The sheet the options ask for, as the bytes the plug-in is to get (none: the
// call without a name). An exit status when the command ends here.
std::optional<int> resolveSheet(const Options& options, standin::PluginEntry entry, const Workbook& book,
                                std::optional<std::string>& sheetBytes);

// The plug-in's call for the sheet (none: no name), with `outputs` outputs (--outputs).
standin::CallResult callForSheet(int outputs, standin::PluginEntry entry, const Workbook& book,
                                 const std::optional<std::string>& sheetBytes);

}  // namespace cli
