/* cellsift's C API: the sheets of an .xls workbook (BIFF2 to BIFF8), every cell
 * with its kind and value, read by the library's complete reading.
 *
 * C99. Two opaque handles: a workbook (its stream and its sheet list) and a
 * sheet (its cells, read whole when it is opened). Every call that can fail
 * returns a cellsift_status and, when given a cellsift_error, writes the
 * status and a message there; nothing else is kept between calls.
 *
 * Threads: calls on different handles run side by side on any threads. A
 * handle taken as const (a workbook's sheet list and the opening of its
 * sheets, every read of a sheet) may be used by several threads at once; its
 * close must come after every other call on it has returned. docs/c-api.md
 * says more. */
#ifndef CELLSIFT_H
#define CELLSIFT_H

#include <stddef.h>

#if defined(__GNUC__)
#define CELLSIFT_API __attribute__((visibility("default")))
#else
#define CELLSIFT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, "MAJOR.MINOR.PATCH", as it was built. */
CELLSIFT_API const char* cellsift_version(void);

/* What a call gave. */
typedef enum cellsift_status {
  CELLSIFT_OK = 0,
  CELLSIFT_ERROR_IO = 1,           /* no such file, or it cannot be opened or read, or it changed meanwhile */
  CELLSIFT_ERROR_NOT_WORKBOOK = 2, /* the bytes are no .xls workbook (another kind of file, empty) */
  CELLSIFT_ERROR_DAMAGED = 3,      /* a workbook whose bytes the reading refuses: damaged */
  CELLSIFT_ERROR_ENCRYPTED = 4,    /* encrypted in a way that cellsift cannot decrypt (its FILEPASS record) */
  CELLSIFT_ERROR_NO_SUCH_SHEET = 5, /* no sheet of that name, or at that index */
  CELLSIFT_ERROR_TOO_LARGE = 6,     /* a stream of 2 GB or more, or a sheet past the memory a read may hold */
  CELLSIFT_ERROR_NO_MEMORY = 7,     /* the system gave no more memory */
  CELLSIFT_ERROR_TRUNCATED = 8,     /* the stream ends before the sheet's (or the sheet list's) end */
  CELLSIFT_ERROR_ARGUMENT =
      9, /* a null handle or pointer, a cell or range outside the sheet, a short buffer */
  CELLSIFT_ERROR_INTERNAL = 10, /* a fault of cellsift itself */
  CELLSIFT_ERROR_NEEDS_PASSWORD =
      11 /* encrypted with a password that neither the default nor the one given is */
} cellsift_status;

/* A status's name, "CELLSIFT_ERROR_IO"; "CELLSIFT_UNKNOWN" for any other value. */
CELLSIFT_API const char* cellsift_status_name(cellsift_status status);

/* Where a failed call says why: the status, and one sentence of UTF-8 (a path
 * as its bytes were given), NUL-terminated, cut at a character's end to fit.
 * The caller owns it (a stack variable does): the library keeps no message. */
#define CELLSIFT_MESSAGE_SIZE 512
typedef struct cellsift_error {
  cellsift_status status;
  char message[CELLSIFT_MESSAGE_SIZE]; /* "" after a call that succeeded */
} cellsift_error;

/* A cell's kind: the values of the reading's own kinds. */
typedef enum cellsift_kind {
  CELLSIFT_KIND_EMPTY = 0,
  CELLSIFT_KIND_NUMBER = 1,
  CELLSIFT_KIND_DATE = 2, /* a number whose format shows a date or a time: its serial number */
  CELLSIFT_KIND_TEXT = 3,
  CELLSIFT_KIND_BOOL = 4,  /* a truth value */
  CELLSIFT_KIND_ERROR = 5, /* an error value, such as #DIV/0! */
  CELLSIFT_KIND_DURATION =
      6 /* a number whose format shows elapsed time ([h]:mm:ss): its serial number, in days */
} cellsift_kind;

/* The error values' codes, as the workbook stores them. */
typedef enum cellsift_error_code {
  CELLSIFT_CELL_NULL = 0x00,  /* #NULL! */
  CELLSIFT_CELL_DIV0 = 0x07,  /* #DIV/0! */
  CELLSIFT_CELL_VALUE = 0x0F, /* #VALUE! */
  CELLSIFT_CELL_REF = 0x17,   /* #REF! */
  CELLSIFT_CELL_NAME = 0x1D,  /* #NAME? */
  CELLSIFT_CELL_NUM = 0x24,   /* #NUM! */
  CELLSIFT_CELL_NA = 0x2A     /* #N/A */
} cellsift_error_code;

/* An error code's text as spreadsheets show it ("#DIV/0!"); NULL for a code
 * that names no error. */
CELLSIFT_API const char* cellsift_error_text(int code);

/* A date's parts in the workbook's date system, the time rounded to the
 * millisecond. Serial 0 is the system's day 0 (1899-12-31 in the 1900 system);
 * the 1900 system's serial 60, a 29 February 1900 that never was, is taken as
 * 1900-02-28. */
typedef struct cellsift_date {
  int year, month, day;
  int hour, minute, second, millisecond;
} cellsift_date;

/* The parts of `serial` in the 1900 (date1904 0) or the 1904 system (1).
 * CELLSIFT_ERROR_ARGUMENT when it names no day from the system's first to
 * 9999-12-31, or date is NULL. */
CELLSIFT_API cellsift_status cellsift_date_from_serial(double serial, int date1904, cellsift_date* date,
                                                       cellsift_error* error);

/* Opening flags. */
#define CELLSIFT_ALLOW_TRUNCATED 1u /* a cut sheet or sheet list: what comes before the cut, flagged */
#define CELLSIFT_SHOWN 2u        /* each sheet opened keeps its cells' texts as shown (cellsift_cell_shown) */
#define CELLSIFT_READ_DETAILS 4u /* each sheet opened is read with its details (formulas, merged ...) */

typedef struct cellsift_workbook cellsift_workbook;
typedef struct cellsift_sheet cellsift_sheet;

/* Opens the workbook at `path` (an .xls compound file, or a bare BIFF2-4
 * stream) and reads its sheet list. On success *book is a new handle for
 * cellsift_workbook_close; on failure *book is NULL. Without
 * CELLSIFT_ALLOW_TRUNCATED a sheet list that the stream's end cuts is
 * CELLSIFT_ERROR_TRUNCATED; with it, the sheets before the cut, and
 * cellsift_workbook_truncated says so. */
CELLSIFT_API cellsift_status cellsift_workbook_open_path(const char* path, unsigned flags,
                                                         cellsift_workbook** book, cellsift_error* error);
/* The same for a file's `length` bytes in memory, which are copied: the caller
 * may free them once the call returns. */
CELLSIFT_API cellsift_status cellsift_workbook_open_memory(const void* bytes, size_t length, unsigned flags,
                                                           cellsift_workbook** book, cellsift_error* error);
/* An encrypted workbook (a FILEPASS record in its globals) is decrypted as it
 * is opened: with the default password of a workbook protected only against
 * writing ("VelvetSweatshop"), tried first, then with `password` (UTF-8,
 * NUL-terminated; NULL: the default alone). The two calls above try the
 * default alone. When neither opens it: CELLSIFT_ERROR_NEEDS_PASSWORD, the
 * message saying whether a password was given; a method or key size that
 * cellsift cannot decrypt: CELLSIFT_ERROR_ENCRYPTED; a FILEPASS record that
 * does not hold: CELLSIFT_ERROR_DAMAGED. */
CELLSIFT_API cellsift_status cellsift_workbook_open_path_with_password(const char* path, const char* password,
                                                                       unsigned flags,
                                                                       cellsift_workbook** book,
                                                                       cellsift_error* error);
CELLSIFT_API cellsift_status cellsift_workbook_open_memory_with_password(const void* bytes, size_t length,
                                                                         const char* password, unsigned flags,
                                                                         cellsift_workbook** book,
                                                                         cellsift_error* error);
/* Closes a workbook; NULL does nothing. Its sheets opened stay valid. */
CELLSIFT_API void cellsift_workbook_close(cellsift_workbook* book);

/* The number of sheets (1 for a file without a sheet list: its one sheet,
 * named "Sheet 1"); 0 for NULL. */
CELLSIFT_API size_t cellsift_sheet_count(const cellsift_workbook* book);
/* Sheet `index`'s name, UTF-8 and NUL-terminated, its bytes in *length when
 * length is not NULL; valid while the workbook is open. NULL outside the list. */
CELLSIFT_API const char* cellsift_sheet_name(const cellsift_workbook* book, size_t index, size_t* length);
/* The BIFF version of the workbook's globals (2, 3, 4, 7 or 8); -1 for NULL. */
CELLSIFT_API int cellsift_workbook_biff_version(const cellsift_workbook* book);
/* 1 when the workbook counts dates from 1904, 0 from 1900. */
CELLSIFT_API int cellsift_workbook_date1904(const cellsift_workbook* book);
/* 1 when the stream's end cut the sheet list (CELLSIFT_ALLOW_TRUNCATED). */
CELLSIFT_API int cellsift_workbook_truncated(const cellsift_workbook* book);

/* Reads sheet `index` (from 0) of the list, whatever its name, or the first
 * sheet named `name` (UTF-8, compared byte for byte), whole. On success
 * *sheet is a new handle for cellsift_sheet_close, on failure NULL. A sheet
 * that the stream's end cuts is CELLSIFT_ERROR_TRUNCATED unless the workbook
 * was opened with CELLSIFT_ALLOW_TRUNCATED. */
CELLSIFT_API cellsift_status cellsift_sheet_open_index(const cellsift_workbook* book, size_t index,
                                                       cellsift_sheet** sheet, cellsift_error* error);
CELLSIFT_API cellsift_status cellsift_sheet_open_name(const cellsift_workbook* book, const char* name,
                                                      cellsift_sheet** sheet, cellsift_error* error);
/* Closes a sheet; NULL does nothing. It needs its workbook no more: either may
 * be closed first. */
CELLSIFT_API void cellsift_sheet_close(cellsift_sheet* sheet);

/* The sheet's rows and columns: from row and column 0 to the last that holds
 * a cell (0 for NULL). */
CELLSIFT_API size_t cellsift_sheet_rows(const cellsift_sheet* sheet);
CELLSIFT_API size_t cellsift_sheet_cols(const cellsift_sheet* sheet);
/* 1 when the stream's end cut the sheet (CELLSIFT_ALLOW_TRUNCATED): its cells
 * before the cut are given. */
CELLSIFT_API int cellsift_sheet_truncated(const cellsift_sheet* sheet);
/* 1 when the sheet's dates count from 1904. */
CELLSIFT_API int cellsift_sheet_date1904(const cellsift_sheet* sheet);

/* A cell's kind; CELLSIFT_KIND_EMPTY outside the sheet. */
CELLSIFT_API cellsift_kind cellsift_cell_kind(const cellsift_sheet* sheet, size_t row, size_t col);
/* A cell's number: a number's value, a date's or a duration's serial number,
 * a truth value's 1 or 0, an error's code; NaN for a text, an empty cell and
 * outside. */
CELLSIFT_API double cellsift_cell_number(const cellsift_sheet* sheet, size_t row, size_t col);
/* A text cell's UTF-8, NUL-terminated (a text may hold NUL bytes too: *length
 * has its bytes when length is not NULL); NULL for any other cell. Valid while
 * the sheet is open. */
CELLSIFT_API const char* cellsift_cell_text(const cellsift_sheet* sheet, size_t row, size_t col,
                                            size_t* length);
/* The text a cell shows, as UTF-8, NUL-terminated (*length its bytes when
 * length is not NULL): a number, date or duration through its number format
 * ("1,234.50", "12%", "Mon 5 Jun 2017", "295:12:00"), a truth value TRUE or
 * FALSE, an error its text, a text as cellsift_cell_text gives it. NULL for an
 * empty cell, outside the sheet, and for every cell of a sheet whose workbook
 * was opened without CELLSIFT_SHOWN. Valid while the sheet is open. */
CELLSIFT_API const char* cellsift_cell_shown(const cellsift_sheet* sheet, size_t row, size_t col,
                                             size_t* length);
/* A truth value: 1 or 0; -1 for any other cell. */
CELLSIFT_API int cellsift_cell_bool(const cellsift_sheet* sheet, size_t row, size_t col);
/* An error value's code (cellsift_error_code); -1 for any other cell. */
CELLSIFT_API int cellsift_cell_error(const cellsift_sheet* sheet, size_t row, size_t col);
/* A date cell's parts in the sheet's date system; CELLSIFT_ERROR_ARGUMENT for
 * another cell or a serial that names no day up to 9999-12-31. */
CELLSIFT_API cellsift_status cellsift_cell_date(const cellsift_sheet* sheet, size_t row, size_t col,
                                                cellsift_date* date, cellsift_error* error);

/* Column `col`'s numbers, from row 0 to the last, into out[0 .. rows - 1]:
 * a number's value or a date's or a duration's serial number, NaN for every
 * other cell.
 * CELLSIFT_ERROR_ARGUMENT when col is not a column of the sheet or capacity
 * (the doubles at out) is less than the sheet's rows. */
CELLSIFT_API cellsift_status cellsift_sheet_column(const cellsift_sheet* sheet, size_t col, double* out,
                                                   size_t capacity, cellsift_error* error);
/* The same for the `rows` x `cols` cells from (first_row, first_col), row by
 * row: cell (first_row + r, first_col + c) into out[r * cols + c]. The block
 * lies inside the sheet and capacity is at least rows * cols, or
 * CELLSIFT_ERROR_ARGUMENT. */
CELLSIFT_API cellsift_status cellsift_sheet_grid(const cellsift_sheet* sheet, size_t first_row,
                                                 size_t first_col, size_t rows, size_t cols, double* out,
                                                 size_t capacity, cellsift_error* error);

/* What a sheet holds beyond its values, read in the same walk as its cells
 * when its workbook was opened with CELLSIFT_READ_DETAILS; a sheet read
 * without it has none: no formula, range, note or link, and state visible.
 * Every text is UTF-8, NUL-terminated, valid while the sheet is open. */

/* 1 when the sheet was read with its details. */
CELLSIFT_API int cellsift_sheet_has_details(const cellsift_sheet* sheet);

/* The formula of a cell as the spreadsheet shows it: "=SUM(A1:B3)*2", an
 * array formula's or a data table's in braces ("{=A1:A3*2}"); *length has its
 * bytes when length is not NULL. NULL where the cell holds no formula (and
 * outside the sheet). A formula given only as far as it could be read has a
 * note that says why, cellsift_cell_formula_note's, else NULL. */
CELLSIFT_API const char* cellsift_cell_formula(const cellsift_sheet* sheet, size_t row, size_t col,
                                               size_t* length);
CELLSIFT_API const char* cellsift_cell_formula_note(const cellsift_sheet* sheet, size_t row, size_t col);

/* A block of cells, from its first row and column to its last (from 0). */
typedef struct cellsift_range {
  size_t first_row, last_row, first_col, last_col;
} cellsift_range;

/* The merged ranges: their count, and range `index` of them (0 up to the
 * count) into *range; CELLSIFT_ERROR_ARGUMENT past them or for NULL. */
CELLSIFT_API size_t cellsift_sheet_merged_count(const cellsift_sheet* sheet);
CELLSIFT_API cellsift_status cellsift_sheet_merged(const cellsift_sheet* sheet, size_t index,
                                                   cellsift_range* range, cellsift_error* error);

/* The sheet's state in the sheet list. */
typedef enum cellsift_sheet_state {
  CELLSIFT_SHEET_VISIBLE = 0,
  CELLSIFT_SHEET_HIDDEN = 1,     /* hidden: the spreadsheet's menu shows it again */
  CELLSIFT_SHEET_VERY_HIDDEN = 2 /* hidden so that only a macro shows it again */
} cellsift_sheet_state;
CELLSIFT_API cellsift_sheet_state cellsift_sheet_state_of(const cellsift_sheet* sheet);

/* The hidden rows and columns, ascending (they may lie past the cells): their
 * counts, and the one at `index`; (size_t)-1 past them. */
CELLSIFT_API size_t cellsift_sheet_hidden_row_count(const cellsift_sheet* sheet);
CELLSIFT_API size_t cellsift_sheet_hidden_row(const cellsift_sheet* sheet, size_t index);
CELLSIFT_API size_t cellsift_sheet_hidden_col_count(const cellsift_sheet* sheet);
CELLSIFT_API size_t cellsift_sheet_hidden_col(const cellsift_sheet* sheet, size_t index);

/* A cell's note (comment): its author ("" before BIFF8) and its text. */
typedef struct cellsift_note {
  size_t row, col;
  const char* author;
  const char* text;
} cellsift_note;
CELLSIFT_API size_t cellsift_sheet_note_count(const cellsift_sheet* sheet);
CELLSIFT_API cellsift_status cellsift_sheet_note(const cellsift_sheet* sheet, size_t index,
                                                 cellsift_note* note, cellsift_error* error);

/* A hyperlink over `cells`: its kind ("url", "file", "email" or "place", a
 * place in this workbook alone), the URL or file it leads to ("" for a place
 * alone), the place in it ("Sheet2!A1"), the text shown and the tip, "" where
 * the link gives none. */
typedef struct cellsift_link {
  cellsift_range cells;
  const char* kind;
  const char* target;
  const char* place;
  const char* text;
  const char* tip;
} cellsift_link;
CELLSIFT_API size_t cellsift_sheet_link_count(const cellsift_sheet* sheet);
CELLSIFT_API cellsift_status cellsift_sheet_link(const cellsift_sheet* sheet, size_t index,
                                                 cellsift_link* link, cellsift_error* error);

/* What the library holds right now, on every thread: its open handles, and
 * the memory of its reading (the stand-in host's arrays and blocks). All 0
 * once every handle is closed, whatever the calls gave; leftover_reads counts
 * the reads, since the library was loaded, that left memory behind (freed
 * then): 0 unless cellsift has a fault. For leak checks. */
typedef struct cellsift_counts {
  size_t workbooks, sheets;
  size_t host_arrays, host_blocks;
  size_t leftover_reads;
} cellsift_counts;
CELLSIFT_API void cellsift_live_counts(cellsift_counts* counts);

#ifdef __cplusplus
}
#endif

#endif /* CELLSIFT_H */
