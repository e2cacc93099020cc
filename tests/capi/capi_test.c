/* The C API as a C program uses it: the sheet list, every kind of cell and
 * its value, dates in both systems, the texts cells show, the column and grid copies, every failure
 * with its status and message, and nothing held once the handles are closed;
 * or, with --encrypted, the encrypted workbooks of a corpus opened with the
 * passwords that its PROVENANCE.md gives (exit status 77 without it).
 *   cellsift_capi_test SAMPLE_XLS
 *   cellsift_capi_test --encrypted CORPUS_ROOT */
#define _POSIX_C_SOURCE 200809L /* NOLINT(bugprone-reserved-identifier): POSIX's feature test macro */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cellsift.h"
#include "xls_build.h"

/* Failed checks are counted here and the run goes on, so one run reports as many failures as it
   can; main and test_locked_corpus turn a count above zero into exit status 1. The tests build
   BIFF streams in memory or read sample files, open them through the C API, compare the answers,
   close the handles and then ask check_nothing_held whether anything is left. The variable's
   address also serves run_failure and open_locked as a handle value that is not NULL. */
static int failures = 0;

/* The condition is evaluated once, so a call that opens a handle can stand inside it. A failure
   does not leave the function: the lines after it still run with whatever the handles then hold.
   The do/while makes the macro one statement, usable under an if without braces. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

/* Nothing is held: no handle open, no memory of the reading's. */
static void check_nothing_held(const char* after) {
  cellsift_counts counts;
  /* The counts take no handle: they cover everything the library holds at that moment. So a caller
     must have closed all its workbooks and sheets first, and a handle that an earlier test left
     open is reported here under the later name in after. */
  cellsift_live_counts(&counts);
  if (counts.workbooks != 0 || counts.sheets != 0 || counts.host_arrays != 0 || counts.host_blocks != 0 ||
      counts.leftover_reads != 0) {
    fprintf(
        stderr,
        "after %s: %zu workbooks, %zu sheets, %zu host arrays, %zu host blocks held, %zu leftover reads\n",
        after, counts.workbooks, counts.sheets, counts.host_arrays, counts.host_blocks,
        counts.leftover_reads);
    ++failures;
  }
}

/* XF 0 general, XF 1 built-in format 14 (a date), XF 2 a date and time. */
static void formats(xls_stream* s) {
  /* Cells name an XF by its position, so the order of these three xls_xf calls is what gives them
     the numbers 0, 1 and 2. The custom format has to carry the same id, 164, that the third XF
     refers to. */
  xls_format(s, 164, "yyyy\\-mm\\-dd hh:mm:ss");
  xls_xf(s, 0);
  xls_xf(s, 14);
  xls_xf(s, 164);
}

/* Two sheets: "Kinds", one cell of each kind, and "Zweite". */
static void kinds_workbook(xls_stream* s, int date1904) {
  /* The globals come first and list the sheets, then each sheet follows as a stream of its own, in
     the order of the xls_boundsheet calls. Rows and columns count from 0; the argument before a
     number's value is its XF, so the 60 under XF 1 is a date while the 1.5 under XF 0 is a plain
     number. */
  xls_init(s);
  xls_bof(s, 0x0005);
  if (date1904) xls_datemode(s, 1);
  formats(s);
  xls_boundsheet(s, "Kinds");
  xls_boundsheet(s, "Zweite");
  xls_eof(s);
  xls_sheet(s);
  xls_number(s, 0, 0, 0, 1.5);
  xls_label(s, 0, 1, "h\xE9llo"); /* Latin-1 */
  /* The last argument tells a truth value (0) from an error code (1): this cell is TRUE, and the
     next, code 0x07 with 1, is #DIV/0!. */
  xls_boolerr(s, 0, 2, 1, 0);
  xls_boolerr(s, 0, 3, 0x07, 1);
  xls_number(s, 1, 0, 1, 60);
  /* The fraction .5625 of a day is 13.5 hours, so the time is 13:30 in both date systems; the
     whole part, 38749, gives 2006-02-01 in the 1900 system and 2010-02-02, which is 1462 days
     later, in the 1904 one. */
  xls_number(s, 1, 1, 2, 38749.5625);
  /* A text of length 0 is still a text cell; test_kinds relies on it to tell an empty text from a
     cell that is not there. */
  xls_label(s, 1, 2, "");
  /* This cell alone stretches the sheet to three rows, and leaves the three cells before it in its
     row empty for the tests of gaps. */
  xls_number(s, 2, 3, 0, -2);
  xls_eof(s);
  xls_sheet(s);
  xls_number(s, 0, 0, 0, 42);
  xls_eof(s);
}

static int same_date(cellsift_date d, int year, int month, int day, int hour, int minute, int second) {
  /* The milliseconds must be 0 as well, so this fits only moments on a whole second; the one test
     with a half second compares the fields itself. */
  return d.year == year && d.month == month && d.day == day && d.hour == hour && d.minute == minute &&
         d.second == second && d.millisecond == 0;
}

/* One sheet of numbers under formats: a number, a percent, a duration, a date,
 * and a truth value, an error, a text and an empty cell. */
static void shown_workbook(xls_stream* s) {
  xls_init(s);
  xls_bof(s, 0x0005);
  xls_format(s, 164, "#,##0.00;(#,##0.00)");
  xls_format(s, 165, "ddd d mmm yyyy");
  /* The order fixes the numbers that the cells below use: XF 0 general, 1 the format with
     parentheses, 2 the percent, 3 the duration, 4 the weekday date. */
  xls_xf(s, 0);
  xls_xf(s, 164);
  xls_xf(s, 10); /* 0.00% */
  xls_xf(s, 46); /* [h]:mm:ss */
  xls_xf(s, 165);
  xls_boundsheet(s, "Shown");
  xls_eof(s);
  xls_sheet(s);
  /* A negative number takes the format's second section, which has its own parentheses and no
     minus sign: -1234.5 shows as (1,234.50). */
  xls_number(s, 0, 0, 1, -1234.5);
  xls_number(s, 0, 1, 2, 0.125);
  /* 12.3 days are 295.2 hours, and the brackets in [h] keep the hours from starting again at 24:
     the text is 295:12:00. */
  xls_number(s, 0, 2, 3, 12.3);
  xls_number(s, 0, 3, 4, 42891);
  xls_boolerr(s, 1, 0, 0, 0);
  xls_boolerr(s, 1, 1, 0x2A, 1);
  xls_label(s, 1, 2, "as is");
  xls_eof(s);
}

/* Opens the same stream with and without CELLSIFT_SHOWN. It does not call check_nothing_held
   itself, so a handle left open here would be reported by the next call, at the end of test_dates. */
static void test_shown(void) {
  static const struct {
    size_t row, col;
    const char* text;
  } cases[] = {{0, 0, "(1,234.50)"}, {0, 1, "12.50%"}, {0, 2, "295:12:00"}, {0, 3, "Mon 5 Jun 2017"},
               {1, 0, "FALSE"},      {1, 1, "#N/A"},   {1, 2, "as is"}};
  xls_stream s;
  cellsift_workbook* book = NULL;
  cellsift_sheet* sheet = NULL;
  cellsift_error error;
  size_t length = 0, i;
  const char* text;

  shown_workbook(&s);
  CHECK(cellsift_workbook_open_memory(s.bytes, s.size, CELLSIFT_SHOWN, &book, &error) == CELLSIFT_OK);
  CHECK(cellsift_sheet_open_index(book, 0, &sheet, &error) == CELLSIFT_OK);
  cellsift_workbook_close(book); /* the texts live with the sheet */
  /* The kind comes from the cell's format, yet the number stays the stored serial. Exact
     comparison is right here, since 12.3 goes through the file as the same eight-byte double. */
  CHECK(cellsift_cell_kind(sheet, 0, 2) == CELLSIFT_KIND_DURATION &&
        cellsift_cell_number(sheet, 0, 2) == 12.3);
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    text = cellsift_cell_shown(sheet, cases[i].row, cases[i].col, &length);
    /* The NULL test comes first so that strcmp is not reached without a text. The length is
       compared too, since a caller may rely on it instead of the terminating NUL. */
    if (text == NULL || strcmp(text, cases[i].text) != 0 || length != strlen(cases[i].text)) {
      fprintf(stderr, "cell (%zu, %zu) shows '%s', not '%s'\n", cases[i].row, cases[i].col,
              text != NULL ? text : "(NULL)", cases[i].text);
      ++failures;
    }
  }
  /* Row 1 has no fourth cell, but row 0 reaches column 3, so this place is inside the sheet and
     empty, while (9, 9) is outside it. Both give NULL, as does a NULL sheet. */
  CHECK(cellsift_cell_shown(sheet, 1, 3, &length) == NULL); /* empty */
  CHECK(cellsift_cell_shown(sheet, 9, 9, NULL) == NULL);    /* outside */
  CHECK(cellsift_cell_shown(NULL, 0, 0, NULL) == NULL);
  cellsift_sheet_close(sheet);

  /* Without CELLSIFT_SHOWN no texts are kept; the duration is one all the same. */
  CHECK(cellsift_workbook_open_memory(s.bytes, s.size, 0, &book, &error) == CELLSIFT_OK);
  CHECK(cellsift_sheet_open_index(book, 0, &sheet, &error) == CELLSIFT_OK);
  CHECK(cellsift_cell_shown(sheet, 0, 0, NULL) == NULL && cellsift_cell_shown(sheet, 1, 2, NULL) == NULL);
  CHECK(cellsift_cell_kind(sheet, 0, 2) == CELLSIFT_KIND_DURATION);
  cellsift_sheet_close(sheet);
  cellsift_workbook_close(book);
}

static void test_kinds(void) {
  xls_stream s;
  cellsift_workbook* book = NULL;
  cellsift_sheet* sheet = NULL;
  cellsift_error error;
  cellsift_date date;
  size_t length = 0;
  double column[3], grid[6];
  const char* text;

  kinds_workbook(&s, 0);
  CHECK(cellsift_workbook_open_memory(s.bytes, s.size, 0, &book, &error) == CELLSIFT_OK);
  /* A success has to fill in the error too, with an OK status and an empty message, so that a
     caller may look at it without first testing the return value. */
  CHECK(error.status == CELLSIFT_OK && error.message[0] == '\0');
  CHECK(cellsift_sheet_count(book) == 2);
  CHECK(strcmp(cellsift_sheet_name(book, 0, &length), "Kinds") == 0 && length == 5);
  CHECK(strcmp(cellsift_sheet_name(book, 1, NULL), "Zweite") == 0);
  CHECK(cellsift_sheet_name(book, 2, NULL) == NULL);
  CHECK(cellsift_workbook_biff_version(book) == 8);
  CHECK(cellsift_workbook_date1904(book) == 0 && cellsift_workbook_truncated(book) == 0);

  CHECK(cellsift_sheet_open_name(book, "Kinds", &sheet, &error) == CELLSIFT_OK);
  cellsift_workbook_close(book); /* the sheet needs it no more */
  /* The extent follows from the outermost cells: the -2 at row 2, column 3 makes it 3 by 4, though
     only eight of the twelve places were written. */
  CHECK(cellsift_sheet_rows(sheet) == 3 && cellsift_sheet_cols(sheet) == 4);
  CHECK(cellsift_sheet_truncated(sheet) == 0 && cellsift_sheet_date1904(sheet) == 0);

  CHECK(cellsift_cell_kind(sheet, 0, 0) == CELLSIFT_KIND_NUMBER && cellsift_cell_number(sheet, 0, 0) == 1.5);
  CHECK(cellsift_cell_kind(sheet, 0, 1) == CELLSIFT_KIND_TEXT && isnan(cellsift_cell_number(sheet, 0, 1)));
  /* The five characters take six bytes in UTF-8, since the second one needs two (C3 A9). Comparing
     seven bytes includes the terminating NUL. */
  text = cellsift_cell_text(sheet, 0, 1, &length);
  CHECK(text != NULL && length == 6 && memcmp(text, "h\xC3\xA9llo", 7) == 0); /* UTF-8, NUL-terminated */
  text = cellsift_cell_text(sheet, 1, 2, &length);
  CHECK(cellsift_cell_kind(sheet, 1, 2) == CELLSIFT_KIND_TEXT && text != NULL && length == 0 &&
        text[0] == '\0');
  /* A number has no text, so the result is NULL; the empty text just before gave a pointer to a
     NUL with length 0. A caller must test the pointer, not the length, to tell the two apart. */
  CHECK(cellsift_cell_text(sheet, 0, 0, &length) == NULL);
  CHECK(cellsift_cell_kind(sheet, 0, 2) == CELLSIFT_KIND_BOOL && cellsift_cell_bool(sheet, 0, 2) == 1);
  /* -1 means that the cell is no truth value, and so keeps it apart from 0, which is FALSE. */
  CHECK(cellsift_cell_bool(sheet, 0, 0) == -1);
  CHECK(cellsift_cell_kind(sheet, 0, 3) == CELLSIFT_KIND_ERROR &&
        cellsift_cell_error(sheet, 0, 3) == CELLSIFT_CELL_DIV0);
  CHECK(strcmp(cellsift_error_text(cellsift_cell_error(sheet, 0, 3)), "#DIV/0!") == 0);
  /* A cell without an error gives -1, and -1 in turn has no error text. So the two calls can be
     nested on any cell, as in the check above, if the caller is ready for NULL. */
  CHECK(cellsift_cell_error(sheet, 0, 2) == -1 && cellsift_error_text(3) == NULL &&
        cellsift_error_text(-1) == NULL);

  /* Serial 60 is 1900-02-28 here, as in the command and the Python package. */
  CHECK(cellsift_cell_kind(sheet, 1, 0) == CELLSIFT_KIND_DATE && cellsift_cell_number(sheet, 1, 0) == 60);
  CHECK(cellsift_cell_date(sheet, 1, 0, &date, &error) == CELLSIFT_OK &&
        same_date(date, 1900, 2, 28, 0, 0, 0));
  CHECK(cellsift_cell_date(sheet, 1, 1, &date, &error) == CELLSIFT_OK &&
        same_date(date, 2006, 2, 1, 13, 30, 0));
  /* 1.5 would be a valid serial, but its XF is general: the cell's kind decides whether it can be
     read as a date, not its value. */
  CHECK(cellsift_cell_date(sheet, 0, 0, &date, &error) == CELLSIFT_ERROR_ARGUMENT);
  CHECK(error.status == CELLSIFT_ERROR_ARGUMENT && strstr(error.message, "is no date") != NULL);

  CHECK(cellsift_cell_kind(sheet, 2, 0) == CELLSIFT_KIND_EMPTY && isnan(cellsift_cell_number(sheet, 2, 0)));
  /* Row 3 and column 4 are the first places past the 3 by 4 sheet. Asking for a cell outside is no
     error: it answers as an empty cell does. */
  CHECK(cellsift_cell_kind(sheet, 3, 0) == CELLSIFT_KIND_EMPTY &&
        cellsift_cell_kind(sheet, 0, 4) == CELLSIFT_KIND_EMPTY);
  CHECK(isnan(cellsift_cell_number(sheet, 99, 99)) && cellsift_cell_text(sheet, 99, 1, NULL) == NULL);

  /* Numbers and dates' serials; NaN for texts, truth values, errors, empty cells. */
  CHECK(cellsift_sheet_column(sheet, 0, column, 3, &error) == CELLSIFT_OK);
  CHECK(column[0] == 1.5 && column[1] == 60 && isnan(column[2]));
  /* The arguments are the first row and column, the number of rows and columns, the buffer and how
     many doubles it has. The block is stored row by row: the cell at row 2, column 3 lands at (2 -
     1) * 3 + (3 - 1) = 5, where the -2 is expected. */
  CHECK(cellsift_sheet_grid(sheet, 1, 1, 2, 3, grid, 6, &error) == CELLSIFT_OK);
  CHECK(grid[0] == 38749.5625 && isnan(grid[1]) && isnan(grid[2]));
  CHECK(isnan(grid[3]) && isnan(grid[4]) && grid[5] == -2);
  /* The two cells are TRUE and #DIV/0!. They must come out as NaN, not as 1 and the error code 7,
     which would pass for numbers. */
  CHECK(cellsift_sheet_grid(sheet, 0, 2, 1, 2, grid, 6, &error) == CELLSIFT_OK && isnan(grid[0]) &&
        isnan(grid[1]));
  /* A block of no rows and no columns may start one past the last row and column, and then needs
     no buffer. */
  CHECK(cellsift_sheet_grid(sheet, 3, 4, 0, 0, NULL, 0, &error) ==
        CELLSIFT_OK); /* an empty block at the end */
  /* Outside the sheet, or a short buffer. */
  CHECK(cellsift_sheet_column(sheet, 4, column, 3, &error) == CELLSIFT_ERROR_ARGUMENT);
  CHECK(strstr(error.message, "column 4") != NULL);
  /* The sheet has three rows and the buffer only two places: the copy is refused as a whole
     instead of being filled as far as it goes. */
  CHECK(cellsift_sheet_column(sheet, 0, column, 2, &error) == CELLSIFT_ERROR_ARGUMENT);
  /* Each of these calls breaks one rule: rows 2 and 3 where only row 2 exists, columns 3 and 4
     where only column 3 exists, then a 3 by 3 block that lies inside the sheet but needs nine
     places where the buffer has six. */
  CHECK(cellsift_sheet_grid(sheet, 2, 0, 2, 1, grid, 6, &error) == CELLSIFT_ERROR_ARGUMENT);
  CHECK(cellsift_sheet_grid(sheet, 0, 3, 1, 2, grid, 6, &error) == CELLSIFT_ERROR_ARGUMENT);
  CHECK(cellsift_sheet_grid(sheet, 0, 0, 3, 3, grid, 6, &error) == CELLSIFT_ERROR_ARGUMENT);
  /* The largest size_t plus 2 wraps round to 1, so a bounds test that adds the first row and the
     count would take this block for one inside the sheet. It has to be refused all the same. */
  CHECK(cellsift_sheet_grid(sheet, (size_t)-1, 0, 2, 1, grid, 6, &error) == CELLSIFT_ERROR_ARGUMENT);
  cellsift_sheet_close(sheet);
  check_nothing_held("the kinds");
}

static void test_dates(void) {
  xls_stream s;
  cellsift_workbook* book = NULL;
  cellsift_sheet* sheet = NULL;
  cellsift_date date;
  cellsift_error error;

  /* The 1904 system: the same serials, other days. */
  kinds_workbook(&s, 1);
  /* Most calls in this test pass NULL for the error: it is optional, and the returned status is
     enough. */
  CHECK(cellsift_workbook_open_memory(s.bytes, s.size, 0, &book, NULL) == CELLSIFT_OK);
  CHECK(cellsift_workbook_date1904(book) == 1);
  CHECK(cellsift_sheet_open_index(book, 0, &sheet, NULL) == CELLSIFT_OK);
  CHECK(cellsift_sheet_date1904(sheet) == 1);
  /* Day 0 of this system is 1904-01-01. January has 31 days and February 29 in that leap year, so
     serial 60 is March 1. */
  CHECK(cellsift_cell_date(sheet, 1, 0, &date, NULL) == CELLSIFT_OK && same_date(date, 1904, 3, 1, 0, 0, 0));
  CHECK(cellsift_cell_date(sheet, 1, 1, &date, NULL) == CELLSIFT_OK &&
        same_date(date, 2010, 2, 2, 13, 30, 0));
  cellsift_sheet_close(sheet);
  cellsift_workbook_close(book);

  /* The 1900 system counts from 1 for January 1 and has a serial for a February 29 that 1900 did
     not have. So 59 is February 28 and 61 is March 1, and 60, which test_kinds covers, falls on
     February 28 again. */
  CHECK(cellsift_date_from_serial(1, 0, &date, NULL) == CELLSIFT_OK && same_date(date, 1900, 1, 1, 0, 0, 0));
  CHECK(cellsift_date_from_serial(59, 0, &date, NULL) == CELLSIFT_OK &&
        same_date(date, 1900, 2, 28, 0, 0, 0));
  CHECK(cellsift_date_from_serial(61, 0, &date, NULL) == CELLSIFT_OK && same_date(date, 1900, 3, 1, 0, 0, 0));
  CHECK(cellsift_date_from_serial(0, 1, &date, NULL) == CELLSIFT_OK && same_date(date, 1904, 1, 1, 0, 0, 0));
  /* Serials below 1 are allowed: day 0 is 1899-12-31, and 0.75 of a day is 18 hours. */
  CHECK(cellsift_date_from_serial(0.75, 0, &date, NULL) == CELLSIFT_OK &&
        same_date(date, 1899, 12, 31, 18, 0, 0));
  /* This is the last serial allowed, the end of the year 9999; the next one, 2958466, is refused
     below. */
  CHECK(cellsift_date_from_serial(2958465, 0, &date, NULL) == CELLSIFT_OK &&
        same_date(date, 9999, 12, 31, 0, 0, 0));
  /* Milliseconds, rounded; a time that rounds up to midnight is the next day. */
  CHECK(cellsift_date_from_serial(1 + 1.5 / 86400, 0, &date, NULL) == CELLSIFT_OK && date.second == 1 &&
        date.millisecond == 500);
  /* What is missing to 2 is 0.0000000001 of a day, less than a hundredth of a millisecond. The
     rounding must carry into the date, or the result would show hour 24 or stay on January 1. */
  CHECK(cellsift_date_from_serial(1.9999999999, 0, &date, NULL) == CELLSIFT_OK &&
        same_date(date, 1900, 1, 2, 0, 0, 0));
  CHECK(cellsift_date_from_serial(-1, 0, &date, &error) == CELLSIFT_ERROR_ARGUMENT &&
        error.message[0] != '\0');
  CHECK(cellsift_date_from_serial(2958466, 0, &date, &error) == CELLSIFT_ERROR_ARGUMENT);
  /* NaN compares false with every bound, so a range test that only asks whether the serial is too
     small or too large would let it through. */
  CHECK(cellsift_date_from_serial(NAN, 0, &date, &error) == CELLSIFT_ERROR_ARGUMENT);
  CHECK(cellsift_date_from_serial(1, 0, NULL, &error) == CELLSIFT_ERROR_ARGUMENT);
  check_nothing_held("the dates");
}

/* The sample workbook, by its path and from its bytes: the same answers. */
static void test_sample(const char* path) {
  cellsift_workbook* books[2] = {NULL, NULL};
  cellsift_error error;
  FILE* file = fopen(path, "rb");
  /* Static because a megabyte is much for a stack. The sample has to fit in it, since only what
     was read into it is opened as the second workbook. */
  static unsigned char bytes[1 << 20];
  size_t size, length, i;

  CHECK(file != NULL);
  if (file == NULL) return;
  size = fread(bytes, 1, sizeof bytes, file);
  fclose(file);
  CHECK(cellsift_workbook_open_path(path, 0, &books[0], &error) == CELLSIFT_OK);
  CHECK(cellsift_workbook_open_memory(bytes, size, 0, &books[1], &error) == CELLSIFT_OK);
  /* The bytes are wiped before the first question to either workbook, so one that still pointed
     into the caller's buffer would give wrong names and cells in the loop below. */
  memset(bytes, 0, size); /* copied: the caller's bytes are its own again */
  for (i = 0; i < 2; ++i) {
    cellsift_sheet* fruit = NULL;
    cellsift_sheet* notes = NULL;
    const char* text;
    double prices[5];
    CHECK(cellsift_sheet_count(books[i]) == 3);
    CHECK(strcmp(cellsift_sheet_name(books[i], 2, NULL), "Measurements") == 0);
    CHECK(cellsift_sheet_open_name(books[i], "Fruit", &fruit, &error) == CELLSIFT_OK);
    CHECK(cellsift_sheet_open_index(books[i], 1, &notes, &error) == CELLSIFT_OK);
    CHECK(cellsift_sheet_rows(fruit) == 5 && cellsift_sheet_cols(fruit) == 4);
    text = cellsift_cell_text(fruit, 1, 0, &length);
    CHECK(text != NULL && strcmp(text, "Apple") == 0 && length == 5);
    CHECK(cellsift_sheet_column(fruit, 1, prices, 5, &error) == CELLSIFT_OK);
    /* Row 0 holds the column's heading, a text, so its place is NaN like that of the last row,
       which has no number in this column; the prices are rows 1 to 3. */
    CHECK(isnan(prices[0]) && prices[1] == 0.5 && prices[2] == 0.25 && prices[3] == 4.75 && isnan(prices[4]));
    CHECK(cellsift_cell_number(fruit, 4, 3) == 23);
    text = cellsift_cell_text(notes, 5, 0, NULL);
    CHECK(text != NULL && strcmp(text, "Caf\xC3\xA9 cr\xC3\xA8me") == 0);
    CHECK(strcmp(cellsift_cell_text(notes, 4, 0, NULL), "two\nlines") == 0);
    cellsift_sheet_close(fruit);
    cellsift_sheet_close(notes);
    cellsift_workbook_close(books[i]);
  }
  check_nothing_held("the sample");
}

/* ---- every failure --------------------------------------------------------- */

enum source { FROM_PATH, FROM_BYTES };
/* What run_failure opens once the workbook is open: nothing more, a sheet by index, or a sheet by
   name. It decides whether index or sheet_name is read from the case. */
enum ask { ASK_NONE, ASK_INDEX, ASK_NAME };

/* One row of the table in test_failures: what to open, how, and the status and words expected.
   Fields that the chosen source or ask does not use are left NULL or 0. */
typedef struct failure_case {
  const char* name;
  enum source source;
  const char* path;        /* FROM_PATH */
  const xls_stream* bytes; /* FROM_BYTES: its bytes */
  enum ask ask;            /* the sheet opened after the workbook */
  size_t index;
  const char* sheet_name;
  unsigned flags;
  cellsift_status status; /* of the workbook's opening, or else of the sheet's */
  const char* words;      /* in the message */
} failure_case;

static void run_failure(const failure_case* c) {
  /* The handle starts as an address that is not NULL, so that finding NULL after a failure proves
     that the call wrote it. The address is no workbook and must never reach a close, which is why
     a handle left unchanged is set to NULL below. */
  cellsift_workbook* book = (cellsift_workbook*)&failures; /* set to NULL on failure */
  cellsift_sheet* sheet = NULL;
  cellsift_error error;
  cellsift_status status;
  /* The fill makes a status or a message that the call forgot to set differ from what a case
     expects; zeroes could pass for CELLSIFT_OK and an empty message. */
  memset(&error, 'x', sizeof error);
  status = c->source == FROM_PATH
               ? cellsift_workbook_open_path(c->path, c->flags, &book, &error)
               : cellsift_workbook_open_memory(c->bytes->bytes, c->bytes->size, c->flags, &book, &error);
  /* The sheet is tried only when the workbook opened, and its status then replaces the workbook's.
     The sheet's handle gets the false address only inside this branch, since otherwise no call
     would set it before the close at the end. */
  if (status == CELLSIFT_OK && c->ask != ASK_NONE) {
    sheet = (cellsift_sheet*)&failures;
    status = c->ask == ASK_INDEX ? cellsift_sheet_open_index(book, c->index, &sheet, &error)
                                 : cellsift_sheet_open_name(book, c->sheet_name, &sheet, &error);
    if (status != CELLSIFT_OK && sheet != NULL) {
      fprintf(stderr, "%s: a failed sheet's handle is not NULL\n", c->name);
      ++failures;
      sheet = NULL;
    }
  } else if (status != CELLSIFT_OK && book != NULL) {
    fprintf(stderr, "%s: a failed workbook's handle is not NULL\n", c->name);
    ++failures;
    book = NULL;
  }
  /* The returned status and the one in the error must agree with each other as well as with the
     case. The length test makes sure that the message ends inside its field. */
  if (status != c->status || error.status != status || strstr(error.message, c->words) == NULL ||
      strlen(error.message) >= CELLSIFT_MESSAGE_SIZE) {
    fprintf(stderr, "%s: %s (%s), expected %s with '%s'\n", c->name, cellsift_status_name(status),
            error.message, cellsift_status_name(c->status), c->words);
    ++failures;
  } else {
    printf("%s: %s: %s\n", c->name, cellsift_status_name(status), error.message);
  }
  /* Both closes are reached with NULL in most cases, which they accept. They have to come before
     the check, because a workbook that opened before its sheet failed is still held here. */
  cellsift_sheet_close(sheet);
  cellsift_workbook_close(book);
  check_nothing_held(c->name);
}

static void test_failures(void) {
  static xls_stream good, encrypted, cut_sheet, cut_globals, at_globals, text, ole2;
  /* The array holds zero bytes, so its length must come from sizeof, less 1 for the literal's own
     NUL; strlen would stop after the fifth byte. */
  static const char zip[] = "PK\x03\x04\x14\x00\x06\x00";
  /* An array and not a pointer to a literal, because mkdtemp writes the name it chose over the six
     X's. The 16 bytes added for the next array are enough for /none.xls. */
  char directory[] = "/tmp/cellsift-capi-XXXXXX";
  char missing[sizeof directory + 16];
  size_t i;

  kinds_workbook(&good, 0);

  xls_init(&encrypted);
  xls_bof(&encrypted, 0x0005);
  /* The FILEPASS record stands before the sheet list, so the reader knows that the stream is
     encrypted before it comes to the sheets. */
  xls_filepass(&encrypted);
  xls_boundsheet(&encrypted, "S");
  xls_eof(&encrypted);
  xls_sheet(&encrypted);
  xls_eof(&encrypted);

  /* A sheet whose stream ends inside its third row's record, before its EOF. */
  xls_init(&cut_sheet);
  xls_bof(&cut_sheet, 0x0005);
  xls_boundsheet(&cut_sheet, "Cut");
  xls_eof(&cut_sheet);
  xls_sheet(&cut_sheet);
  xls_number(&cut_sheet, 0, 0, 0, 1);
  xls_number(&cut_sheet, 1, 0, 0, 2);
  xls_number(&cut_sheet, 2, 0, 0, 3);
  /* A NUMBER record ends with its eight-byte value, so dropping five bytes cuts the third value.
     Two whole rows remain, which is why the message says that the sheet stops after row 2 and the
     opening with CELLSIFT_ALLOW_TRUNCATED gives two rows. */
  cut_sheet.size -= 5;

  /* Globals that end before their EOF: one sheet listed, the second cut. */
  xls_init(&cut_globals);
  xls_bof(&cut_globals, 0x0005);
  xls_boundsheet(&cut_globals, "First");
  xls_boundsheet(&cut_globals, "Second");
  /* A BOUNDSHEET record ends with the sheet's name, so the cut falls in Second. Only First is
     listed whole, and a sheet count of 1 is expected when cuts are allowed. */
  cut_globals.size -= 3;

  /* A sheet list that puts its sheet where the globals are. */
  xls_init(&at_globals);
  xls_bof(&at_globals, 0x0005);
  xls_boundsheet(&at_globals, "S");
  xls_eof(&at_globals);
  /* The second stream is started with xls_bof and not xls_sheet, so the sheet list is not pointed
     at it and still leads to the globals. */
  xls_bof(&at_globals, 0x0010);
  xls_eof(&at_globals);

  xls_init(&text);
  memcpy(text.bytes, "Name,Value\nApple,1\n", 19);
  text.size = 19;
  xls_init(&ole2); /* a compound file's signature, then nothing that holds */
  memcpy(ole2.bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  ole2.size = 512;

  if (mkdtemp(directory) == NULL) {
    perror("mkdtemp");
    ++failures;
    return;
  }
  /* The directory was made a moment ago and nothing is put in it, so no file of this name exists,
     and the rmdir below can remove it. */
  snprintf(missing, sizeof missing, "%s/none.xls", directory);
  {
    /* Declared before the table because two rows take its address; its bytes are filled in after
       the table and before the loop runs. The table cannot be static, as it also points to the
       local paths. */
    xls_stream zipped;
    const failure_case cases[] = {
        {"a missing file", FROM_PATH, missing, NULL, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_IO, missing},
        {"a directory", FROM_PATH, directory, NULL, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_IO,
         "is a directory"},
        {"text", FROM_BYTES, NULL, &text, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_NOT_WORKBOOK, "the workbook"},
        {"a zip archive", FROM_BYTES, NULL, &zipped, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_NOT_WORKBOOK,
         "zip"},
        {"no bytes", FROM_BYTES, NULL, &zipped, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_NOT_WORKBOOK, "empty"},
        {"a damaged compound file", FROM_BYTES, NULL, &ole2, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_DAMAGED,
         "the workbook"},
        {"a sheet at the globals", FROM_BYTES, NULL, &at_globals, ASK_INDEX, 0, NULL, 0,
         CELLSIFT_ERROR_DAMAGED, "where the workbook globals are"},
        {"encrypted", FROM_BYTES, NULL, &encrypted, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_ENCRYPTED,
         "encrypted"},
        {"no sheet of that name", FROM_BYTES, NULL, &good, ASK_NAME, 0, "kinds", 0,
         CELLSIFT_ERROR_NO_SUCH_SHEET, "no sheet 'kinds'"},
        {"no sheet at that index", FROM_BYTES, NULL, &good, ASK_INDEX, 2, NULL, 0,
         CELLSIFT_ERROR_NO_SUCH_SHEET, "no sheet at index 2: it has 2 sheets"},
        {"a cut sheet", FROM_BYTES, NULL, &cut_sheet, ASK_INDEX, 0, NULL, 0, CELLSIFT_ERROR_TRUNCATED,
         "sheet 'Cut' stops after row 2"},
        {"a cut sheet list", FROM_BYTES, NULL, &cut_globals, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_TRUNCATED,
         "globals"},
        {"a null name", FROM_BYTES, NULL, &good, ASK_NAME, 0, NULL, 0, CELLSIFT_ERROR_ARGUMENT, "NULL"},
        {"a null path", FROM_PATH, NULL, NULL, ASK_NONE, 0, NULL, 0, CELLSIFT_ERROR_ARGUMENT, "NULL"},
    };
    xls_init(&zipped);
    memcpy(zipped.bytes, zip, sizeof zip - 1);
    zipped.size = sizeof zip - 1;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
      /* Copied because the table is const. The row for no bytes names zipped as a placeholder, and
         the copy is pointed at a stream that was only initialised, whose size is 0. */
      failure_case c = cases[i];
      if (strcmp(c.name, "no bytes") == 0) {
        static xls_stream none;
        xls_init(&none);
        c.bytes = &none;
      }
      run_failure(&c);
    }
  }
  rmdir(directory);

  /* Allowed, a cut sheet gives its rows before the cut, and says it is cut. */
  {
    cellsift_workbook* book = NULL;
    cellsift_sheet* sheet = NULL;
    CHECK(cellsift_workbook_open_memory(cut_sheet.bytes, cut_sheet.size, CELLSIFT_ALLOW_TRUNCATED, &book,
                                        NULL) == CELLSIFT_OK);
    CHECK(cellsift_sheet_open_index(book, 0, &sheet, NULL) == CELLSIFT_OK);
    CHECK(cellsift_sheet_truncated(sheet) == 1 && cellsift_sheet_rows(sheet) == 2);
    CHECK(cellsift_cell_number(sheet, 1, 0) == 2);
    cellsift_sheet_close(sheet);
    cellsift_workbook_close(book);
    CHECK(cellsift_workbook_open_memory(cut_globals.bytes, cut_globals.size, CELLSIFT_ALLOW_TRUNCATED, &book,
                                        NULL) == CELLSIFT_OK);
    /* Here the cut is in the globals, so the workbook reports it; for the stream before, whose
       globals are whole, the sheet did. */
    CHECK(cellsift_workbook_truncated(book) == 1 && cellsift_sheet_count(book) == 1);
    cellsift_workbook_close(book);
    check_nothing_held("the cuts allowed");
  }
  /* Null handles and places. */
  {
    cellsift_error error;
    cellsift_sheet* sheet = NULL;
    CHECK(cellsift_workbook_open_memory(good.bytes, good.size, 0, NULL, &error) == CELLSIFT_ERROR_ARGUMENT);
    /* The sheet was NULL beforehand, so the check also shows that a refused call leaves no handle
       behind. */
    CHECK(cellsift_sheet_open_index(NULL, 0, &sheet, &error) == CELLSIFT_ERROR_ARGUMENT && sheet == NULL);
    CHECK(cellsift_sheet_count(NULL) == 0 && cellsift_sheet_rows(NULL) == 0);
    CHECK(cellsift_cell_kind(NULL, 0, 0) == CELLSIFT_KIND_EMPTY && isnan(cellsift_cell_number(NULL, 0, 0)));
    cellsift_workbook_close(NULL);
    cellsift_sheet_close(NULL);
  }
}

/* ---- encrypted workbooks -------------------------------------------------- */

/* Opens `bytes` with `password` and checks the status, the message's words,
 * that a failure holds nothing, and returns the workbook when it opened. */
static cellsift_workbook* open_locked(const char* what, const void* bytes, size_t size, const char* path,
                                      const char* password, cellsift_status expected, const char* words) {
  cellsift_workbook* book = (cellsift_workbook*)&failures;
  cellsift_error error;
  /* A path, when given, wins over the bytes, so a caller may pass both and choose the source with
     the path alone. The error is compared the same way for either. */
  const cellsift_status status =
      path != NULL ? cellsift_workbook_open_path_with_password(path, password, 0, &book, &error)
                   : cellsift_workbook_open_memory_with_password(bytes, size, password, 0, &book, &error);
  /* An expected success passes an empty string as words, which strstr finds in any message. An
     opening that succeeds where a failure was expected is counted, but its workbook is still
     returned. */
  if (status != expected || error.status != status || strstr(error.message, words) == NULL ||
      (status != CELLSIFT_OK && book != NULL)) {
    fprintf(stderr, "%s, password %s%s%s: %s (%s), expected %s with '%s'\n", what, password ? "'" : "",
            password ? password : "none", password ? "'" : "", cellsift_status_name(status), error.message,
            cellsift_status_name(expected), words);
    ++failures;
    if (status != CELLSIFT_OK) book = NULL;
  } else {
    printf("%s, password %s: %s: %s\n", what, password ? "given" : "none", cellsift_status_name(status),
           error.message);
  }
  if (status != CELLSIFT_OK) {
    book = NULL;
    /* This counts all handles, so a caller must have closed its earlier workbooks before it tries
       an opening that should fail. */
    check_nothing_held(what);
  }
  return book;
}

/* Locked streams built here, whose passwords no one knows: each refused for its
 * own reason, and nothing held. */
static void test_locked_built(void) {
  static xls_stream streams[6];
  xls_body b;
  size_t i;
  /* FILEPASS bodies: XOR (type 0) with a key and verifier that the default
   * password does not make; RC4 cut after its version; RC4 CryptoAPI (4.2)
   * whose header names a key of 36 bits; an encryption type of its own;
   * BIFF8's XOR cut short. */
  static const unsigned char xor_body[] = {0, 0, 0x34, 0x12, 0x78, 0x56};
  static const unsigned char rc4_cut[] = {1, 0, 1, 0, 1, 0, 0xAA, 0xBB};
  /* The initialiser gives 31 of the 46 bytes and C sets the rest to zero. The last one given, 36,
     is the key length that the expected message names; no password is needed, since the length
     alone is refused. */
  static const unsigned char key_36[46] = {1, 0, 4, 0, 2, 0, 0x24, 0,    0, 0, 32,   0,    0, 0, 0x24, 0,
                                           0, 0, 0, 0, 0, 0, 0x01, 0x68, 0, 0, 0x04, 0x80, 0, 0, 36};
  static const unsigned char type_9[] = {9, 0};
  static const unsigned char xor_cut[] = {0, 0, 0x34};
  const struct {
    const char* name;
    const unsigned char* body;
    size_t size;
    const char* password;
    cellsift_status status;
    const char* words;
  } cases[] = {
      {"XOR, no password", xor_body, sizeof xor_body, NULL, CELLSIFT_ERROR_NEEDS_PASSWORD,
       "the default password does not open it, and no password was given; give its password to "
       "cellsift_workbook_open_path_with_password"},
      {"XOR, a wrong password", xor_body, sizeof xor_body, "not it", CELLSIFT_ERROR_NEEDS_PASSWORD,
       "neither the default password nor the password given opens it"},
      {"RC4 cut short", rc4_cut, sizeof rc4_cut, "any", CELLSIFT_ERROR_DAMAGED, "cut short"},
      {"a CryptoAPI key of 36 bits", key_36, sizeof key_36, NULL, CELLSIFT_ERROR_ENCRYPTED,
       "a key of 36 bits"},
      {"an encryption type of its own", type_9, sizeof type_9, NULL, CELLSIFT_ERROR_ENCRYPTED,
       "encryption type 9"},
      {"XOR cut short", xor_cut, sizeof xor_cut, NULL, CELLSIFT_ERROR_DAMAGED, "cut short"},
  };
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    xls_stream* s = &streams[i];
    xls_init(s);
    xls_bof(s, 0x0005);
    /* b is used again for each case, so both its bytes and its size are set anew; what a longer
       body left behind it is beyond the size. */
    memcpy(b.bytes, cases[i].body, cases[i].size);
    b.size = cases[i].size;
    /* 0x002F is the FILEPASS record, here with the case's raw body. The records after it are
       written in the clear, which does no harm: each of these openings has to be refused. */
    xls_record(s, 0x002F, &b);
    xls_boundsheet(s, "S");
    xls_eof(s);
    xls_sheet(s);
    xls_number(s, 0, 0, 0, 1);
    xls_eof(s);
    /* The result is dropped because every case expects a failure, for which open_locked returns
       NULL. */
    open_locked(cases[i].name, s->bytes, s->size, NULL, cases[i].password, cases[i].status, cases[i].words);
  }
  /* In the clear, a password given is not needed. */
  kinds_workbook(&streams[0], 0);
  cellsift_workbook_close(open_locked("a workbook in the clear", streams[0].bytes, streams[0].size, NULL,
                                      "unused", CELLSIFT_OK, ""));
  check_nothing_held("the locked streams");
}

/* A file of the corpus and its password (NULL: the default opens it), and what
 * its PROVENANCE.md says it holds (-1: it does not say). */
typedef struct locked_file {
  char path[1024];
  char password[128];
  int has_password;
  int sheets, cells;
} locked_file;

/* Rows of the provenance table beyond this many are not read; the file of real/ also takes one of
   the places, and only if one is left. */
#define MAX_LOCKED 16

/* The text between the first pair of backticks at or after `from`, into out. */
static int quoted(const char* from, char* out, size_t size) {
  const char* start = strchr(from, '`');
  const char* end = start != NULL ? strchr(start + 1, '`') : NULL;
  /* end - start - 1 is the length of the text between the backticks. It must be below size, so
     that the NUL has room; otherwise, or without a pair, out is left as it was and the result is
     0. */
  if (end == NULL || (size_t)(end - start - 1) >= size) return 0;
  memcpy(out, start + 1, (size_t)(end - start - 1));
  out[end - start - 1] = '\0';
  return 1;
}

/* The files of encrypted/PROVENANCE.md's table (its columns: the file, ..., the
 * password in the seventh, what it holds in the eighth: "N sheets, M cells"),
 * and the file of real/ that its first paragraph gives a password for. */
static size_t read_provenance(const char* root, locked_file* files) {
  char name[1200], line[4096];
  size_t count = 0;
  const char* real;
  static char text[1 << 16];
  size_t size;
  FILE* f;
  snprintf(name, sizeof name, "%s/encrypted/PROVENANCE.md", root);
  f = fopen(name, "r");
  if (f == NULL) return 0;
  /* One byte less than the array is read, which leaves room for the NUL that strchr and strstr
     need below. */
  size = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[size] = '\0';
  {
    const char* at = text;
    while (*at != '\0' && count < MAX_LOCKED) {
      const char* end = strchr(at, '\n');
      size_t n = end != NULL ? (size_t)(end - at) : strlen(at);
      char* cells[9];
      size_t k = 0;
      char* p;
      if (n >= sizeof line) n = sizeof line - 1;
      memcpy(line, at, n);
      line[n] = '\0';
      at += n + (end != NULL);
      /* Only lines of the table begin with a bar. Its heading and the dashes below it pass this
         test too, and are dropped further down for want of a file name. */
      if (line[0] != '|') continue;
      /* strtok treats bars that touch as one, so a cell left wholly empty would shift the columns
         after it; a cell with a space in it keeps its place. */
      for (p = strtok(line + 1, "|"); p != NULL && k < 9; p = strtok(NULL, "|")) {
        while (*p == ' ') ++p;
        cells[k++] = p;
      }
      if (k < 8 || strstr(cells[0], ".xls ") == NULL) continue;
      *strstr(cells[0], ".xls ") = '\0';
      /* The cell was cut where .xls began, so whatever followed the name in it is gone and the
         ending has to be added again. */
      snprintf(files[count].path, sizeof files[count].path, "%s/encrypted/%s.xls", root, cells[0]);
      /* A cell that starts with none, or that has no text in backticks, leaves has_password at 0:
         the file is then opened without a password. */
      files[count].has_password = strncmp(cells[6], "none", 4) != 0 &&
                                  quoted(cells[6], files[count].password, sizeof files[count].password);
      /* %*[s] needs at least one s, so the first pattern takes "2 sheets, 10 cells" and fails on
         "1 sheet, 5 cells", which the second takes. The skipped s is not counted, hence 2 for a
         full match. Otherwise both are set to -1, as a half match may have filled in the sheets. */
      if (sscanf(cells[7], "%d sheet%*[s], %d cell", &files[count].sheets, &files[count].cells) != 2 &&
          sscanf(cells[7], "%d sheet, %d cell", &files[count].sheets, &files[count].cells) != 2)
        files[count].sheets = files[count].cells = -1;
      ++count;
    }
  }
  /* "`corpus/real/NAME.xls` (... password `PASSWORD`)" */
  real = strstr(text, "`corpus/real/");
  if (real != NULL && count < MAX_LOCKED) {
    char file[256];
    const char* password = strstr(real, "password `");
    if (quoted(real, file, sizeof file) && password != NULL &&
        quoted(password, files[count].password, sizeof files[count].password)) {
      /* The quoted path starts with corpus/real/, which is skipped because root already stands for
         the corpus: `corpus/real/NAME.xls` becomes root/real/NAME.xls. */
      snprintf(files[count].path, sizeof files[count].path, "%s/real/%s", root,
               file + strlen("corpus/real/"));
      files[count].has_password = 1;
      files[count].sheets = files[count].cells = -1;
      ++count;
    }
  }
  return count;
}

/* Every sheet of an open workbook read, and its cells counted; -1 when a sheet
 * does not open. */
static int count_cells(cellsift_workbook* book) {
  size_t i, r, c;
  int cells = 0;
  for (i = 0; i < cellsift_sheet_count(book); ++i) {
    cellsift_sheet* sheet = NULL;
    cellsift_error error;
    if (cellsift_sheet_open_index(book, i, &sheet, &error) != CELLSIFT_OK) {
      fprintf(stderr, "sheet %zu: %s\n", i, error.message);
      /* Nothing is closed here, since a sheet that failed to open has no handle. The caller takes
         -1 for a failure along with a count of 0. */
      return -1;
    }
    for (r = 0; r < cellsift_sheet_rows(sheet); ++r)
      for (c = 0; c < cellsift_sheet_cols(sheet); ++c)
        if (cellsift_cell_kind(sheet, r, c) != CELLSIFT_KIND_EMPTY) ++cells;
    cellsift_sheet_close(sheet);
  }
  return cells;
}

/* Each encrypted workbook of the corpus: opened with its password (or none,
 * the default one), from its path and from its bytes, every sheet read, its
 * sheets and cells as the provenance says; refused with a wrong password and
 * with none, unless the default opens it; nothing held after any. */
static int test_locked_corpus(const char* root) {
  static locked_file files[MAX_LOCKED];
  static unsigned char bytes[1 << 20];
  const size_t count = read_provenance(root, files);
  size_t i;
  /* A provenance file that cannot be opened and one in which no workbook was recognised both end
     here, as a skipped test and not as a failure. */
  if (count == 0) {
    printf("skipped: no encrypted workbooks listed in %s/encrypted/PROVENANCE.md\n", root);
    return 77;
  }
  for (i = 0; i < count; ++i) {
    const locked_file* f = &files[i];
    const char* password = f->has_password ? f->password : NULL;
    cellsift_workbook* book;
    FILE* file = fopen(f->path, "rb");
    size_t size = 0;
    int source;
    if (file != NULL) {
      size = fread(bytes, 1, sizeof bytes, file);
      fclose(file);
    }
    CHECK(file != NULL && size > 0);
    if (file == NULL) continue;
    /* The first round opens the file by its path, the second from the bytes read above, with the
       same password and the same counts expected. */
    for (source = 0; source < 2; ++source) {
      book = open_locked(f->path, bytes, size, source == 0 ? f->path : NULL, password, CELLSIFT_OK, "");
      if (book == NULL) continue;
      {
        const int cells = count_cells(book);
        const int sheets = (int)cellsift_sheet_count(book);
        /* A workbook that opens but shows no cell is a failure even where the provenance gives no
           counts. With counts given, both must match exactly. */
        if (cells <= 0 || (f->sheets >= 0 && (sheets != f->sheets || cells != f->cells))) {
          fprintf(stderr, "%s: %d sheets, %d cells; its provenance says %d and %d\n", f->path, sheets, cells,
                  f->sheets, f->cells);
          ++failures;
        }
      }
      cellsift_workbook_close(book);
      check_nothing_held(f->path);
    }
    if (f->has_password) {
      /* The refusal without a password goes through the bytes and the one with a wrong password
         through the path, so both ways in are tested for refusing. Their results are dropped
         because a refusal returns NULL. */
      open_locked(f->path, bytes, size, NULL, NULL, CELLSIFT_ERROR_NEEDS_PASSWORD,
                  "the default password does not open it, and no password was given");
      open_locked(f->path, bytes, size, f->path, "wrong password", CELLSIFT_ERROR_NEEDS_PASSWORD,
                  "neither the default password nor the password given opens it");
    } else {
      /* The default password is tried first, whatever is given. */
      cellsift_workbook_close(open_locked(f->path, bytes, size, NULL, "wrong password", CELLSIFT_OK, ""));
    }
  }
  check_nothing_held("the corpus's encrypted workbooks");
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("the C API's encrypted workbooks: every check passed (%zu files)\n", count);
  return 0;
}

static void test_names(void) {
  CHECK(strcmp(cellsift_status_name(CELLSIFT_ERROR_TRUNCATED), "CELLSIFT_ERROR_TRUNCATED") == 0);
  CHECK(strcmp(cellsift_status_name(CELLSIFT_ERROR_NEEDS_PASSWORD), "CELLSIFT_ERROR_NEEDS_PASSWORD") == 0);
  /* A value outside the enum still gets a name and not NULL, so a status can be printed without a
     test first, as the messages here do. */
  CHECK(strcmp(cellsift_status_name((cellsift_status)99), "CELLSIFT_UNKNOWN") == 0);
  CHECK(cellsift_version() != NULL && strchr(cellsift_version(), '.') != NULL);
}

/* A record whose body is `n` 16-bit fields. */
static void record16(xls_stream* s, unsigned id, const unsigned* fields, size_t n) {
  xls_body b;
  size_t i;
  /* The body is not initialised, and xls_u16 appends at its size, so the size has to be 0 before
     the first field. */
  b.size = 0;
  for (i = 0; i < n; ++i) xls_u16(&b, fields[i]);
  xls_record(s, id, &b);
}

/* A sheet with a formula (=A1*2), a merged range (B3:C4), row 6 and column D
 * hidden, and a hidden second sheet. */
static void details_workbook(xls_stream* s) {
  static const unsigned row[] = {5, 0, 1, 0, 0, 0, 0x0020, 15}; /* ROW 6, hidden */
  static const unsigned colinfo[] = {3, 3, 0, 15, 0x0001, 0};   /* COLINFO D, hidden */
  static const unsigned merged[] = {1, 2, 3, 1, 2};             /* MERGEDCELLS: B3:C4 */
  xls_body b;
  xls_init(s);
  xls_bof(s, 0x0005);
  formats(s);
  xls_boundsheet(s, "Shown");
  xls_boundsheet(s, "Kept");
  /* The field starts with the four bytes of the sheet's stream position, and the state follows
     them, hence the 4. It can be changed only after xls_boundsheet has written the record and
     noted its place. */
  s->bytes[s->sheet_fields[1] + 4] = 1; /* the second BOUNDSHEET's state: hidden */
  xls_eof(s);
  xls_sheet(s);
  xls_number(s, 0, 0, 0, 3);
  b.size = 0;
  xls_u16(&b, 0); /* FORMULA at B1: =A1*2, its result 6 */
  xls_u16(&b, 1);
  xls_u16(&b, 0);
  xls_f64(&b, 6);
  xls_u16(&b, 0);
  xls_u32(&b, 0);
  /* The length of the formula's tokens in bytes: 5 for the reference (1 + 2 + 2), 3 for the
     integer (1 + 2) and 1 for the multiplication. They are in postfix order, operands first; a
     change to the tokens must change this number too. */
  xls_u16(&b, 9);
  xls_u8(&b, 0x44); /* tRef A1, relative */
  xls_u16(&b, 0);
  /* The column is 0 and the two top bits mark row and column as relative; without them the formula
     would read $A$1 and not A1. */
  xls_u16(&b, 0xC000);
  xls_u8(&b, 0x1E); /* tInt 2 */
  xls_u16(&b, 2);
  xls_u8(&b, 0x05); /* tMul */
  xls_record(s, 0x0006, &b);
  record16(s, 0x0208, row, sizeof row / sizeof row[0]);
  record16(s, 0x007D, colinfo, sizeof colinfo / sizeof colinfo[0]);
  record16(s, 0x00E5, merged, sizeof merged / sizeof merged[0]);
  xls_eof(s);
  xls_sheet(s);
  xls_number(s, 0, 0, 0, 1);
  xls_eof(s);
}

static void test_details(void) {
  xls_stream s;
  cellsift_workbook* book = NULL;
  cellsift_sheet* sheet = NULL;
  cellsift_error error;
  cellsift_range range;
  cellsift_note note;
  cellsift_link link;
  size_t length = 0;
  const char* formula;

  details_workbook(&s);
  /* Without CELLSIFT_READ_DETAILS (CELLSIFT_SHOWN is another flag) the sheet has none. */
  CHECK(cellsift_workbook_open_memory(s.bytes, s.size, CELLSIFT_SHOWN, &book, &error) == CELLSIFT_OK);
  CHECK(cellsift_sheet_open_index(book, 0, &sheet, &error) == CELLSIFT_OK);
  CHECK(cellsift_sheet_has_details(sheet) == 0 && cellsift_cell_formula(sheet, 0, 1, NULL) == NULL);
  /* The file does have a merged range and a hidden row. So a count of 0 says nothing by itself:
     cellsift_sheet_has_details tells whether the details were read. */
  CHECK(cellsift_sheet_merged_count(sheet) == 0 && cellsift_sheet_hidden_row_count(sheet) == 0);
  CHECK(cellsift_cell_number(sheet, 0, 1) == 6);
  cellsift_sheet_close(sheet);
  cellsift_workbook_close(book);

  CHECK(cellsift_workbook_open_memory(s.bytes, s.size, CELLSIFT_READ_DETAILS | CELLSIFT_SHOWN, &book,
                                      &error) == CELLSIFT_OK);
  CHECK(cellsift_sheet_open_index(book, 0, &sheet, &error) == CELLSIFT_OK);
  CHECK(cellsift_sheet_has_details(sheet) == 1);
  CHECK(cellsift_cell_shown(sheet, 0, 1, NULL) != NULL &&
        strcmp(cellsift_cell_shown(sheet, 0, 1, NULL), "6") == 0);
  formula = cellsift_cell_formula(sheet, 0, 1, &length);
  CHECK(formula != NULL && strcmp(formula, "=A1*2") == 0 && length == 5);
  CHECK(cellsift_cell_formula_note(sheet, 0, 1) == NULL);
  CHECK(cellsift_cell_formula(sheet, 0, 0, NULL) == NULL &&
        cellsift_cell_formula(sheet, 99, 1, NULL) == NULL);
  CHECK(cellsift_cell_number(sheet, 0, 1) == 6); /* the values as without the details */
  CHECK(cellsift_sheet_merged_count(sheet) == 1);
  CHECK(cellsift_sheet_merged(sheet, 0, &range, &error) == CELLSIFT_OK);
  /* Both ends belong to the range and count from 0: rows 2 to 3 and columns 1 to 2 are B3:C4. */
  CHECK(range.first_row == 2 && range.last_row == 3 && range.first_col == 1 && range.last_col == 2);
  /* There is one range, so index 1 is the first one too many, and the message names both numbers. */
  CHECK(cellsift_sheet_merged(sheet, 1, &range, &error) == CELLSIFT_ERROR_ARGUMENT);
  CHECK(strstr(error.message, "merged range 1 is not one of the sheet's 1") != NULL);
  CHECK(cellsift_sheet_merged(sheet, 0, NULL, &error) == CELLSIFT_ERROR_ARGUMENT);
  CHECK(cellsift_sheet_state_of(sheet) == CELLSIFT_SHEET_VISIBLE);
  CHECK(cellsift_sheet_hidden_row_count(sheet) == 1 && cellsift_sheet_hidden_row(sheet, 0) == 5);
  /* 0 is a real row, so an index past the end is answered with the largest size_t, which no row
     can have. */
  CHECK(cellsift_sheet_hidden_row(sheet, 1) == (size_t)-1);
  CHECK(cellsift_sheet_hidden_col_count(sheet) == 1 && cellsift_sheet_hidden_col(sheet, 0) == 3);
  CHECK(cellsift_sheet_note_count(sheet) == 0 && cellsift_sheet_link_count(sheet) == 0);
  CHECK(cellsift_sheet_note(sheet, 0, &note, &error) == CELLSIFT_ERROR_ARGUMENT);
  CHECK(cellsift_sheet_link(sheet, 0, &link, &error) == CELLSIFT_ERROR_ARGUMENT);
  cellsift_sheet_close(sheet);
  /* A hidden sheet is listed and opens like any other; only its state tells the difference. */
  CHECK(cellsift_sheet_open_name(book, "Kept", &sheet, &error) == CELLSIFT_OK);
  CHECK(cellsift_sheet_state_of(sheet) == CELLSIFT_SHEET_HIDDEN && cellsift_sheet_merged_count(sheet) == 0);
  cellsift_sheet_close(sheet);
  cellsift_workbook_close(book);
  check_nothing_held("the details");
}

int main(int argc, char** argv) {
  /* The encrypted corpus is a run of its own with its own exit status: 0, 1, or 77 when there is
     nothing to test. None of the tests below runs then. */
  if (argc == 3 && strcmp(argv[1], "--encrypted") == 0) return test_locked_corpus(argv[2]);
  if (argc != 2) {
    fprintf(stderr, "usage: %s SAMPLE_XLS | --encrypted CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  /* Checked before any test, so that what the library might hold from its loading is not blamed on
     the first one. */
  check_nothing_held("loading");
  test_names();
  test_kinds();
  test_shown();
  test_dates();
  test_details();
  test_sample(argv[1]);
  test_failures();
  test_locked_built();
  check_nothing_held("every test");
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("the C API: every check passed\n");
  return 0;
}
