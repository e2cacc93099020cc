/* freexl_read: reads every cell of one sheet of an .xls file with FreeXL into
 * memory, in the shape that cellsift returns (a column-major grid of doubles,
 * NaN where there is no number, and a column-major grid of text pointers), and
 * prints the same summary as `cellsift --summary`.
 *
 *   freexl_read FILE.xls SHEET [--close]
 *
 * --close releases FreeXL's handle and the grids before the process ends; by
 * default the system takes the memory back, as with `cellsift --summary`.
 *
 * Build: cc -O2 freexl_read.c $(pkg-config --cflags --libs freexl) -o freexl_read */
#include <freexl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char* what, int code) {
  fprintf(stderr, "freexl_read: %s (FreeXL error %d)\n", what, code);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: freexl_read FILE.xls SHEET [--close]\n");
    return 2;
  }
  const int close = argc > 3 && strcmp(argv[3], "--close") == 0;
  const void* handle = NULL;
  int rc = freexl_open(argv[1], &handle);
  if (rc != FREEXL_OK) return fail("cannot open the file", rc);

  unsigned int sheets = 0;
  rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
  if (rc != FREEXL_OK) return fail("cannot count the sheets", rc);
  int found = -1;
  for (unsigned int i = 0; i < sheets && found < 0; ++i) {
    const char* name = NULL;
    if (freexl_get_worksheet_name(handle, (unsigned short)i, &name) == FREEXL_OK && name != NULL &&
        strcmp(name, argv[2]) == 0)
      found = (int)i;
  }
  if (found < 0) {
    fprintf(stderr, "freexl_read: no sheet '%s'\n", argv[2]);
    return 1;
  }
  rc = freexl_select_active_worksheet(handle, (unsigned short)found);
  if (rc != FREEXL_OK) return fail("cannot select the sheet", rc);
  unsigned int rows = 0;
  unsigned short cols = 0;
  rc = freexl_worksheet_dimensions(handle, &rows, &cols);
  if (rc != FREEXL_OK) return fail("cannot read the sheet's size", rc);

  const size_t cells = (size_t)rows * cols;
  double* numbers = malloc((cells ? cells : 1) * sizeof *numbers);
  const char** texts = calloc(cells ? cells : 1, sizeof *texts);
  if (numbers == NULL || texts == NULL) {
    fprintf(stderr, "freexl_read: out of memory\n");
    return 1;
  }
  const double nan = NAN;
  for (size_t i = 0; i < cells; ++i) numbers[i] = nan;

  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue value;
      rc = freexl_get_cell_value(handle, r, c, &value);
      if (rc != FREEXL_OK) return fail("cannot read a cell", rc);
      const size_t at = (size_t)c * rows + r;
      switch (value.type) {
        case FREEXL_CELL_INT:
          numbers[at] = value.value.int_value;
          break;
        case FREEXL_CELL_DOUBLE:
          numbers[at] = value.value.double_value;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          texts[at] = value.value.text_value;
          break;
        default:
          break;
      }
    }
  }

  size_t numberCount = 0, textCount = 0;
  double sum = 0;
  for (size_t i = 0; i < cells; ++i) {
    if (!isnan(numbers[i])) {
      numberCount += 1;
      sum += numbers[i];
    }
    if (texts[i] != NULL) textCount += 1;
  }
  printf("numeric grid: %u x %u\ntext grid: %u x %u\nnumbers: %zu\ntexts: %zu\nsum of numbers: %.17g\n", rows,
         (unsigned)cols, rows, (unsigned)cols, numberCount, textCount, sum);
  if (close) {
    free(numbers);
    free(texts);
    freexl_close(handle);
  }
  return 0;
}
