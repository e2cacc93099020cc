// File names made from sheet and workbook names, for a whole-workbook run that
// writes each sheet to a file of its own.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace cli {

// `name` fit to be a file name on any system: '/', '\', control characters and
// : * ? " < > | become '_', as do a leading dot and trailing dots and spaces; an
// empty name, or one that Windows keeps for a device (CON, NUL, COM1, ...), gets
// a '_' in front. Names are cut to 200 bytes, at a character's start.
std::string safeFileName(std::string_view name);

// `text` (UTF-8) with its capitals made small, as Unicode's simple case folding
// does for the Latin, Greek, Cyrillic and Armenian letters and the full-width
// Latin ones: two names equal after it differ only in case ("xé" and "XÉ").
// Other characters, and bytes that are not UTF-8, stay as they are.
std::string foldCase(std::string_view text);

// The last part of a path without its extension ("a/book.xls": "book").
std::string fileStem(const std::string& path);

// Names handed out once each: a name taken before (in any capitals, compared by
// foldCase, since some file systems do not tell them apart) comes back
// numbered, "Data-2", "Data-3".
class NameSet {
 public:
  std::string take(const std::string& name);

 private:
  std::set<std::string> taken_;  // case-folded
};

}  // namespace cli
