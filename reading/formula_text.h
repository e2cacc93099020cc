// A formula's parsed expression (its tokens, as FORMULA, SHRFMLA and ARRAY
// records store them) written back as the spreadsheet shows it, in A1 form.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cellsift::reading {

// What a formula's tokens name outside themselves.
struct FormulaNames {
  int biffVersion = 8;              // 2, 3, 4, 7 or 8: the tokens' layouts
  std::vector<std::string> sheets;  // the sheet list, in order
  // BIFF8: the supporting books (SUPBOOK records), each with the names that its
  // EXTERNNAME records give, and the external sheet table (EXTERNSHEET).
  struct Book {
    bool self = false;   // this workbook
    bool addIn = false;  // the add-in functions' book
    std::string path;    // an external book's file, as the formula shows it
    std::vector<std::string> sheets;
    std::vector<std::string> names;
  };
  std::vector<Book> books;
  struct SheetSpan {
    int book;
    int first;
    int last;
  };
  std::vector<SheetSpan> externSheets;
  // BIFF5-7: each EXTERNSHEET record's text, and the EXTERNNAME records after it.
  struct OldExternSheet {
    std::string text;  // the sheet's name, or empty when it is none of this workbook's
    std::vector<std::string> names;
  };
  std::vector<OldExternSheet> oldExternSheets;
  std::vector<std::string> definedNames;  // NAME records, in order
  // BIFF2-7 one-byte texts to UTF-8 (the workbook's code page); null: Latin-1.
  std::function<std::string(std::string_view)> decode;
};

struct Decompiled {
  std::string text;  // without the leading '='
  bool whole = true;
  // When not whole: the token that could not be read; `text` then holds what
  // came before it, never a formula that the tokens do not say.
  std::string note;
};

// The tokens of a formula (`tokens`) and the data that follows them in the
// record (constant arrays, `extra`), of the cell at (row, col). `relative`: the
// tokens hold places relative to the cell (a shared formula's), which are
// expanded at it.
Decompiled decompileFormula(std::span<const uint8_t> tokens, std::span<const uint8_t> extra,
                            const FormulaNames& names, uint32_t row, uint32_t col, bool relative = false);

// A cell's A1 name ("B3", "$B$3").
std::string cellName(uint32_t row, uint32_t col, bool rowAbsolute = false, bool colAbsolute = false);

// A sheet's name as a reference writes it before its '!', quoted when it must be.
std::string sheetPrefix(std::string_view name);

// A built-in function's name by its number, or null; its fixed count of
// arguments in `fixed` (-1: it takes a count of them).
const char* functionName(uint32_t index, int* fixed = nullptr);

}  // namespace cellsift::reading
