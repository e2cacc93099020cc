// cellsift: prints a sheet of an .xls workbook, read by the cellsift plug-in
// through the stand-in host.
#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "biff_scan.h"
#include "cli_options.h"
#include "findings.h"
#include "out_sink.h"
#include "plugin_loader.h"
#include "result_writers.h"
#include "standin/host.h"
#include "standin/vx.h"
#include "summary_writer.h"
#include "text_codec.h"
#include "workbook_file.h"

namespace cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitPluginError = 1;
constexpr int kExitUsage = 2;

void say(const std::string& line) {
  const std::string text = "cellsift: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string fileName(const std::string& path) { return path == "-" ? "standard input" : path; }

#if defined(_WIN32)
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;  // bytes as they stand, no \r added
#else
constexpr int kOpenFlags = O_CLOEXEC;
#endif

// Where the results go: standard output, or the -o file, opened only once there
// is something to write so that a failed call leaves no file behind.
class Destination {
 public:
  explicit Destination(const Options& options) : options_(options) {}
  ~Destination() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
  }
  bool open() {
    if (!options_.outputPath) {
      fd_ = STDOUT_FILENO;
      return true;
    }
    fd_ = ::open(options_.outputPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0666);
    if (fd_ < 0) {
      say("cannot write " + *options_.outputPath + ": " + std::strerror(errno));
      return false;
    }
    return true;
  }
  int fd() const { return fd_; }
  std::string name() const { return options_.outputPath ? *options_.outputPath : "standard output"; }

 private:
  const Options& options_;
  int fd_ = -1;
};

int finish(Sink& sink, const Destination& destination, int status) {
  if (!sink.flush()) {
    say("cannot write " + destination.name() + ": " + std::strerror(sink.error()));
    return kExitUsage;
  }
  return status;
}

// The table's width limit: the terminal's, when the table goes to one; else
// $COLUMNS; else none.
size_t tableWidth(const Options& options) {
  if (!options.outputPath && isatty(STDOUT_FILENO)) {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      if (columns > 0) return static_cast<size_t>(columns);
    }
#else
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 0;
}

// Plug-in texts (console notes, messages) for the terminal.
std::string readable(const std::string& bytes, const TextDecoder& decoder) {
  std::string out;
  decoder.append(bytes, out);
  return out;
}

// A block left live or a bad free is a fault of the plug-in. Arrays that a call
// made and did not hand over are the host's to free when the call raised an
// error (the plug-in never destroys a host array); after a normal return there
// should be none.
void reportLeftovers(const standin::CallResult& result) {
  const size_t arrays = result.raised ? 0 : result.arraysLeft;
  if (result.blocksLeft > 0 || arrays > 0 || result.badFrees > 0)
    say("warning: the plug-in left " + std::to_string(result.blocksLeft) + " memory block(s) and " +
        std::to_string(arrays) + " array(s) behind, and made " + std::to_string(result.badFrees) +
        " bad free(s)");
}

// The plug-in's console notes on standard error, unless --quiet; a note that
// comes again and again is shown once, with its count.
void printNotes(const Options& options, const standin::CallResult& result, const TextDecoder& decoder) {
  if (options.quiet || result.console.empty()) return;
  const std::string notes = readable(collapseNotes(result.console), decoder);
  std::fwrite(notes.data(), 1, notes.size(), stderr);
}

// "Error (IDENTIFIER): MESSAGE" on standard error; the exit status of a raised call.
int printError(const standin::CallResult& result, const TextDecoder& decoder) {
  std::string message = readable(result.error.message, decoder);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "Error (%s): %s\n", result.error.identifier.c_str(), message.c_str());
  return kExitPluginError;
}

// The process ends here: tearing down millions of cell strings one by one would
// take longer than reading them, and the system takes the memory back.
[[noreturn]] void endWithoutTeardown(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

int run(const Options& options) {
  const std::string name = fileName(options.file);

  WorkbookStream stream;
  std::string error;
  if (!stream.load(options.file, error)) {
    say(error);
    return kExitUsage;
  }

  if (options.dumpStream) {
    Destination destination(options);
    if (!destination.open()) return kExitUsage;
    Sink sink(destination.fd());
    sink.write(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
    return finish(sink, destination, kExitOk);
  }

  const StreamFacts facts = scanStream(stream.data(), stream.size());
  const bool json = options.format == Format::Json;

  const std::string pluginPath = options.pluginPath ? *options.pluginPath : defaultPluginPath();
  const standin::PluginEntry entry = loadPlugin(pluginPath, error);
  if (entry == nullptr) {
    say("cannot load the plug-in " + pluginPath + ": " + error);
    return kExitUsage;
  }

  // Its records after FILEPASS (CODEPAGE among them) are encrypted.
  if (!json && facts.encrypted) {
    say(name + " is an encrypted (password-protected) workbook; cellsift cannot read it");
    return kExitUsage;
  }

  // Texts: from the workbook's code page to UTF-8, unless asked for as bytes.
  TextDecoder decoder;
  const char* charset = "CP1252";
  if (!json && !options.rawText) {
    if (facts.codePage) {
      const char* known = iconvNameForCodePage(*facts.codePage);
      if (known != nullptr) {
        charset = known;
      } else if (!options.quiet) {
        say("warning: " + name + " declares code page " + std::to_string(*facts.codePage) +
            ", which cellsift does not know; its texts are read as Windows-1252");
      }
    }
    if (!decoder.open(charset)) {
      if (!options.quiet)
        say(std::string("warning: iconv cannot convert from ") + charset +
            "; texts are read as Windows-1252");
      charset = "CP1252";
      decoder.open(charset);
    }
  }

  if (options.names && !facts.hasSheetDirectory() && !json) {
    if (options.quiet) return kExitOk;
    if (facts.biff4Workbook)
      say(describeBiff4Workbook(name, facts, decoder) +
          ", kept inside its globals: it has no sheet list, and only its first sheet comes back");
    else
      say(name + " is a single-sheet " + std::string(versionName(facts.biffVersion)) +
          " stream: it has no sheet names");
    return kExitOk;
  }

  const size_t streamSize = stream.size();
  const bool bareStream = stream.origin() == "a bare BIFF stream";
  standin::ArrayPtr input = stream.takeArray();
  stream.release();
  // The stream's bytes, for the command's own walks, are the plug-in's input.
  const auto* streamBytes = static_cast<const uint8_t*>(vxGetData(input.get()));

  // One line on what a refusal of the plug-in means, when the stream says.
  auto explain = [&](const standin::CallResult& refused, const std::optional<std::string>& sheetBytes) {
    if (options.quiet) return;
    std::optional<size_t> offset;
    SheetFacts sheet;
    if (sheetBytes && !sheetBytes->empty() && facts.hasSheetDirectory()) {
      offset = sheetStart(facts, *sheetBytes);
      if (offset) sheet = scanSheet(streamBytes, streamSize, facts, *offset, true);
    }
    const std::string message = readable(refused.error.message, decoder);
    const std::string sheetName = sheetBytes ? readable(*sheetBytes, decoder) : std::string();
    const auto line = explainRefusal(
        {message, facts, offset ? &sheet : nullptr, offset, sheetName, streamSize, bareStream});
    if (line) say("note: " + *line);
  };

  // The sheet name, as the plug-in is to get it.
  std::optional<std::string> sheetBytes;
  if (options.sheet) {
    if (json || options.rawText || !isUtf8(*options.sheet)) {
      sheetBytes = *options.sheet;
    } else {
      sheetBytes = encodeFromUtf8(*options.sheet, charset);
      if (!sheetBytes) {
        say("the sheet name '" + *options.sheet + "' cannot be written in the workbook's code page (" +
            charset + "), so no sheet of " + name + " has it");
        return kExitUsage;
      }
    }
    if (!facts.hasSheetDirectory() && !json && !options.quiet) {
      if (facts.biff4Workbook)
        say("note: " + describeBiff4Workbook(name, facts, decoder) +
            ": only its first sheet comes back; the sheet name is not used");
      else
        say("note: " + name + " is a single-sheet " + std::string(versionName(facts.biffVersion)) +
            " stream; the sheet name is not used");
    }
  } else if (options.sheetIndex) {
    const unsigned index = *options.sheetIndex;
    if (!facts.hasSheetDirectory()) {
      if (index != 1) {
        if (facts.biff4Workbook)
          say(describeBiff4Workbook(name, facts, decoder) +
              ": only its first sheet comes back; --sheet-index " + std::to_string(index) + " is past it");
        else
          say(name + " is a single-sheet " + std::string(versionName(facts.biffVersion)) +
              " stream; --sheet-index " + std::to_string(index) + " is past its one sheet");
        return kExitUsage;
      }
    } else {
      standin::CallResult list = standin::callPlugin(entry, 2, {input.get()});
      reportLeftovers(list);
      if (list.raised || list.outputs.size() < 2 || list.outputs[1] == nullptr) {
        // The sheet list cannot be had: show that call's outcome.
        Destination destination(options);
        if (json) {
          if (!destination.open()) return kExitUsage;
          Sink sink(destination.fd());
          writeJson(sink, list);
          return finish(sink, destination, list.raised ? kExitPluginError : kExitOk);
        }
        printNotes(options, list, decoder);
        if (list.raised) {
          const int status = printError(list, decoder);
          explain(list, std::nullopt);
          return status;
        }
        say("the plug-in gave no sheet list for " + name);
        return kExitUsage;
      }
      const vxArray* names = list.outputs[1].get();
      const size_t count = standin::rowsOf(names) * standin::colsOf(names);
      if (index > count) {
        say(name + " has " + std::to_string(count) + (count == 1 ? " sheet" : " sheets") +
            "; --sheet-index " + std::to_string(index) + " is out of range");
        return kExitUsage;
      }
      std::string bytes;
      const vxArray* cell = standin::cellAt(names, index - 1);
      if (cell != nullptr) charBytes(cell, bytes);
      if (bytes.empty()) {
        say("sheet " + std::to_string(index) + " of " + name +
            " has an empty name, which cannot be asked for");
        return kExitUsage;
      }
      // The plug-in takes the last sheet of a name; say so when that is another one.
      std::string other;
      for (size_t i = index; i < count; ++i) {
        const vxArray* later = standin::cellAt(names, i);
        if (later == nullptr) continue;
        charBytes(later, other);
        if (other == bytes && !options.quiet && !json) {
          say("warning: sheets " + std::to_string(index) + " and " + std::to_string(i + 1) +
              " share the name '" + readable(bytes, decoder) +
              "'; the plug-in reads the last sheet of that name");
          break;
        }
      }
      sheetBytes = bytes;
    }
  }

  standin::ArrayPtr sheetArray;
  std::vector<const vxArray*> inputs{input.get()};
  if (sheetBytes) {
    sheetArray = standin::makeCharRow(*sheetBytes);
    inputs.push_back(sheetArray.get());
  }

  const standin::CallResult result = standin::callPlugin(entry, options.outputs, inputs);
  reportLeftovers(result);

  Destination destination(options);
  if (json) {
    if (!destination.open()) return kExitUsage;
    Sink sink(destination.fd());
    writeJson(sink, result);
    return finish(sink, destination, result.raised ? kExitPluginError : kExitOk);
  }

  printNotes(options, result, decoder);
  if (result.raised) {
    const int status = printError(result, decoder);
    explain(result, sheetBytes);
    return status;
  }
  if (!destination.open()) return kExitUsage;
  Sink sink(destination.fd());
  if (result.outputs.empty()) return finish(sink, destination, kExitOk);  // the plug-in's usage line

  const bool sheetList = options.names || ((!sheetBytes || sheetBytes->empty()) && facts.hasSheetDirectory());
  if (sheetList) {
    if (result.outputs.size() >= 2) writeNames(sink, result.outputs[1].get(), decoder);
    return finish(sink, destination, kExitOk);
  }

  // What of the sheet comes back empty, and why: the command's own findings, one note a line.
  if (!options.quiet) {
    std::vector<std::string> lines;
    if (facts.biff4Workbook && !sheetBytes)
      lines.push_back(describeBiff4Workbook(name, facts, decoder) + ": only its first sheet comes back");
    const std::optional<size_t> start =
        facts.hasSheetDirectory() ? sheetStart(facts, *sheetBytes) : std::optional<size_t>(0);
    if (start) {
      const SheetFacts sheet = scanSheet(streamBytes, streamSize, facts, *start, facts.hasSheetDirectory());
      const auto found = sheetFindings(sheet, facts, options.outputs == 2);
      lines.insert(lines.end(), found.begin(), found.end());
    }
    for (const auto& line : lines) say("note: " + line);
  }

  SheetGrids grids;
  grids.numbers = result.outputs[0].get();
  if (result.outputs.size() >= 2) grids.texts = result.outputs[1].get();
  if (options.summary) {
    writeSummary(sink, grids);
    endWithoutTeardown(finish(sink, destination, kExitOk));
  }
  switch (options.format) {
    case Format::Csv:
      writeDelimited(sink, grids, decoder, ',');
      break;
    case Format::Tsv:
      writeDelimited(sink, grids, decoder, '\t');
      break;
    case Format::Table: {
      const size_t width = tableWidth(options);
      const TableCut cut = writeTable(sink, grids, decoder, width);
      if (cut.columnsShown < cut.columnsTotal && !options.quiet) {
        sink.flush();
        say("note: the table shows " + std::to_string(cut.columnsShown) + " of " +
            std::to_string(cut.columnsTotal) + " columns, cut to " + std::to_string(width) +
            " characters; --format csv gives them all");
      }
      break;
    }
    case Format::Json:
      break;
  }
  endWithoutTeardown(finish(sink, destination, kExitOk));
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Workbooks in, JSON and text out, byte for byte: no \r\n translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Options options;
  if (const auto problem = cli::parseOptions(args, options)) {
    std::fprintf(stderr, "cellsift: %s\n%sTry 'cellsift --help' for more.\n", problem->c_str(),
                 cli::kUsageLine);
    return cli::kExitUsage;
  }
  if (options.help) {
    std::fputs(cli::kHelpText, stdout);
    return std::fflush(stdout) == 0 ? cli::kExitOk : cli::kExitUsage;
  }
  if (options.version) {
    std::fputs("cellsift " CELLSIFT_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? cli::kExitOk : cli::kExitUsage;
  }
  try {
    return cli::run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cellsift: %s\n", e.what());
    return cli::kExitUsage;
  }
}
