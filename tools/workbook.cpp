#include "workbook.h"

#include <optional>
#include <string>
#include <string_view>

#include "destination.h"
#include "exit_status.h"
#include "messages.h"
#include "plugin_call.h"
#include "standin/vx.h"
#include "workbook_stream.h"

namespace cli {
namespace {

// The file read and its stream scanned; with --dump-stream, the stream written.
// An exit status when the command ends here.
std::optional<int> readWorkbook(const Options& options, WorkbookStream& stream, Workbook& book) {
  std::string error;
  if (!stream.load(book.source, error)) {
    say(error);
    return kExitUsage;
  }
  if (options.dumpStream) {
    Destination destination(options.outputPath);
    if (!destination.open()) return kExitUsage;
    destination.sink().write(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
    return destination.finish(kExitOk);
  }
  book.facts = scanStream(stream.data(), stream.size());
  return std::nullopt;
}

// Texts: from the workbook's code page to UTF-8, unless asked for as bytes.
void chooseDecoder(const Options& options, Workbook& book) {
  if (options.format == Format::Json || options.rawText) return;
  if (book.facts.codePage) {
    const char* known = iconvNameForCodePage(*book.facts.codePage);
    if (known != nullptr) {
      book.charset = known;
    } else if (!options.quiet) {
      say("warning: " + book.source.name + " declares code page " + std::to_string(*book.facts.codePage) +
          ", which cellsift does not know; its texts are read as Windows-1252");
    }
  }
  if (!book.decoder.open(book.charset)) {
    if (!options.quiet)
      say(std::string("warning: iconv cannot convert from ") + book.charset +
          "; texts are read as Windows-1252");
    book.charset = "CP1252";
    book.decoder.open(book.charset);
  }
}

// The checks before any call, the decoder, and the stream made the plug-in's
// input. An exit status when the command ends here.
std::optional<int> prepareWorkbook(const Options& options, WorkbookStream& stream, Workbook& book) {
  const bool json = options.format == Format::Json;
  // Its records after FILEPASS (CODEPAGE among them) are encrypted.
  if (!json && book.facts.encrypted) {
    say(book.source.name + " is an encrypted (password-protected) workbook; cellsift cannot read it");
    return kExitUsage;
  }
  chooseDecoder(options, book);
  if (options.names && !book.facts.hasSheetDirectory() && !json) {
    if (!options.quiet)
      say(oneSheetLine(book,
                       ", kept inside its globals: it has no sheet list, and only its first sheet comes back",
                       ": it has no sheet names"));
    return kExitOk;
  }
  book.size = stream.size();
  book.input = stream.takeArray();
  book.bytes = static_cast<const uint8_t*>(vxGetData(book.input.get()));
  return std::nullopt;
}

}  // namespace

std::optional<int> openWorkbook(const Options& options, Workbook& book, standin::PluginEntry& entry) {
  WorkbookStream stream;
  if (const auto status = readWorkbook(options, stream, book)) return status;
  entry = plugin(options);
  if (entry == nullptr) return kExitUsage;
  return prepareWorkbook(options, stream, book);
}

}  // namespace cli
