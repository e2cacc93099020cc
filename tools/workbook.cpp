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
#include "messages.h"
#include "password.h"
#include "plugin_call.h"
#include "reading/decryption.h"
#include "reading/workbook_stream.h"
#include "reading_names.h"
#include "standin/vx.h"

namespace cli {
namespace {

// The file read; with --dump-stream, the stream written. An exit status when
// the command ends here.
std::optional<int> readWorkbook(const Options& options, WorkbookStream& stream, Workbook& book) {
  if (options.dumpStream && !options.outputPath && isatty(STDOUT_FILENO)) {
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
  if (options.dumpStream) {
    Destination destination(options.outputPath);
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

// The exact reading's texts: from the workbook's code page to UTF-8, unless
// asked for as bytes. Under --call they are so on standard error and in the
// file names of -o DIR/; the call's object maps its bytes as they stand, and
// says nothing of the code page.
void chooseDecoder(const Options& options, Workbook& book) {
  if (options.rawText) return;
  const bool quiet = options.quiet || options.format == Format::Json;
  if (const uint16_t codePage = book.facts().codePage) {
    const char* known = iconvNameForCodePage(codePage);
    if (known != nullptr) {
      book.charset = known;
    } else if (!quiet) {
      say("warning: " + book.source.name + " declares code page " + std::to_string(codePage) +
          ", which cellsift does not know; its texts are read as Windows-1252");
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

// The checks before the exact reading's calls, and its decoder. An exit status
// when the command ends here.
std::optional<int> prepareExact(const Options& options, Workbook& book) {
  const bool json = options.format == Format::Json;
  // Its records after FILEPASS (CODEPAGE among them) are encrypted.
  if (!json && book.overview.encrypted()) {
    say(refusalWords({cellsift::kFormatErrorId, cellsift::kEncryptedMessage}, book.source.name)->sentence);
    return kExitUsage;
  }
  chooseDecoder(options, book);
  return std::nullopt;
}

}  // namespace

std::optional<int> openWorkbook(const Options& options, Workbook& book, standin::PluginEntry& entry) {
  WorkbookStream stream;
  if (const auto status = readWorkbook(options, stream, book)) return status;
  if (!options.exact()) return decryptWorkbook(options, book);
  entry = plugin(options);
  if (entry == nullptr) return kExitUsage;
  book.overview = readComplete(book.input.get(), std::nullopt, &reportLeftovers);
  // The version as the plug-in takes it: the first BOF's, where the complete
  // reading gives none or reads a BOF that names none as a BIFF2-4 sheet's.
  const auto bof = firstBof(book.input.get());
  if (book.overview.result.raised || (bof && bof->namesNoVersion()))
    book.overview.facts.biffVersion = firstBofVersion(book.input.get());
  return prepareExact(options, book);
}

}  // namespace cli
