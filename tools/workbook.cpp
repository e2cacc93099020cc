#include "workbook.h"

#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <optional>
#include <string>
#include <string_view>

#include "biff/messages.h"
#include "destination.h"
#include "exit_status.h"
#include "password.h"
#include "plugin_call.h"
#include "reading/decryption.h"
#include "reading/workbook_stream.h"
#include "reading_names.h"
#include "reports.h"
#include "standin/vx.h"

namespace cli {
namespace {

// The file read; with `dumpStream` (--dump-stream), the stream written to the
// file `outputPath` (-o) or standard output. An exit status when the command
// ends here.
std::optional<int> readWorkbook(bool dumpStream, const std::optional<std::string>& outputPath,
                                WorkbookStream& stream, Workbook& book) {
  if (dumpStream && !outputPath && isatty(STDOUT_FILENO)) {
    say("--dump-stream writes the stream's binary bytes; not to a terminal: send standard output to a file "
        "or a pipe, or give -o FILE");
    return kExitUsage;
  }
  std::string error;
  if (!stream.load(book.source, error)) {
    say(error);
    // A compound file damaged or cut short is the same fault as a stream that
    // the plug-in refuses as damaged or cut short, and gets the same status.
    if (stream.outOfMemory()) return kExitOutOfMemory;
    return stream.damaged() ? kExitUnreadable : kExitUsage;
  }
  if (dumpStream) {
    Destination destination(outputPath);
    if (!destination.open()) return kExitUsage;
    destination.sink().write(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
    return destination.finish(kExitOk);
  }
  book.size = stream.size();
  book.input = stream.takeArray();
  return std::nullopt;
}

// An encrypted workbook decrypted for the complete reading: with the default
// password, or the one given (asked for on a terminal when none is). An exit
// status when the command ends here.
std::optional<int> decryptWorkbook(const Options& options, Workbook& book) {
  std::optional<std::string> password;
  std::string error;
  if (!givenPassword(options, password, error)) {
    say(error);
    return kExitUsage;
  }
  Decryption decryption = decryptStream(book.input.get(), password);
  if (decryption.status == Decryption::Status::NeedsPassword && mayAskPassword(options)) {
    if (const auto asked = askPassword(book.source.name)) decryption = decryptStream(book.input.get(), asked);
  }
  if (decryption.opened()) {
    book.decrypted = decryption.status == Decryption::Status::Decrypted;
    return std::nullopt;
  }
  const RefusalWords words = decryptionRefusal(decryption, book.source.name);
  say(words.sentence + (decryption.needsPassword()
                            ? "; give its password with --password-file FILE (a password on the command "
                              "line, --password, is seen by other users of the machine)"
                            : ""));
  return std::string_view(words.identifier) == "cellsift:damaged" ? kExitUnreadable : kExitUsage;
}

// The exact reading's texts: from the workbook's code page to UTF-8. Under
// --call they are so on standard error and in the file names of -o DIR/; the
// call's object maps its bytes as they stand, and says nothing of the code
// page (`quiet`: no warning, as under --quiet).
void chooseDecoder(bool quiet, Workbook& book) {
  if (const uint16_t codePage = book.facts().codePage) {
    const char* known = iconvNameForCodePage(codePage);
    if (known != nullptr) {
      book.charset = known;
    } else {
      warnOfCodePage(quiet, book, codePage);
    }
  }
  if (!book.decoder.open(book.charset)) {
    if (!quiet)
      say(std::string("warning: iconv cannot convert from ") + book.charset +
          "; texts are read as Windows-1252");
    book.charset = "CP1252";
    book.decoder.open(book.charset);
  }
}

}  // namespace

std::optional<int> openWorkbook(const Options& options, Workbook& book, standin::PluginEntry& entry) {
  WorkbookStream stream;
  if (const auto status = readWorkbook(options.dumpStream, options.outputPath, stream, book)) return status;
  if (!options.exact()) return decryptWorkbook(options, book);
  entry = plugin(options.pluginPath);
  if (entry == nullptr) return kExitUsage;
  book.overview = readComplete(book.input.get(), std::nullopt, &reportLeftovers);
  // The version as the plug-in takes it: the first BOF's, where the complete
  // reading gives none or reads a BOF that names none as a BIFF2-4 sheet's.
  const auto bof = firstBof(book.input.get());
  if (book.overview.result.raised || (bof && bof->namesNoVersion()))
    book.overview.facts.biffVersion = firstBofVersion(book.input.get());
  // The checks before the exact reading's calls, and its decoder (none with
  // --raw-text: its texts stay bytes). Its records after FILEPASS (CODEPAGE
  // among them) are encrypted.
  const bool call = options.format == Format::Json;
  if (!call && book.overview.encrypted()) {
    say(refusalWords({cellsift::kFormatErrorId, cellsift::kEncryptedMessage}, book.source.name)->sentence);
    return kExitUsage;
  }
  if (!options.rawText) chooseDecoder(options.quiet || call, book);
  return std::nullopt;
}

}  // namespace cli
