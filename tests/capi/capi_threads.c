/* Threads that read at once, each with its own handles (the sample by its
 * path, a hand-built workbook from memory) and all of them sheets of one
 * workbook they share: every answer is the one a single thread gets, and
 * nothing is held at the end.
 *   cellsift_capi_threads SAMPLE_XLS */
#define _POSIX_C_SOURCE 200809L /* NOLINT(bugprone-reserved-identifier): POSIX's feature test macro */

#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cellsift.h"
#include "xls_build.h"

#define THREADS 8
#define ROUNDS 20

static const char* sample_path;
static xls_stream built;
static const cellsift_workbook* shared_book;

/* FNV-1a over what a sheet holds: its size, each cell's kind and value. */
static uint64_t mix(uint64_t h, const void* bytes, size_t n) {
  const unsigned char* p = (const unsigned char*)bytes;
  size_t i;
  for (i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211u;
  return h;
}

static uint64_t sheet_print(const cellsift_sheet* sheet) {
  uint64_t h = 1469598103934665603u;
  const size_t rows = cellsift_sheet_rows(sheet), cols = cellsift_sheet_cols(sheet);
  size_t r, c;
  h = mix(h, &rows, sizeof rows);
  h = mix(h, &cols, sizeof cols);
  for (r = 0; r < rows; ++r) {
    for (c = 0; c < cols; ++c) {
      const int kind = (int)cellsift_cell_kind(sheet, r, c);
      const double number = cellsift_cell_number(sheet, r, c);
      size_t length = 0;
      const char* text = cellsift_cell_text(sheet, r, c, &length);
      h = mix(h, &kind, sizeof kind);
      if (!isnan(number)) h = mix(h, &number, sizeof number);
      if (text != NULL) h = mix(h, text, length);
    }
  }
  return h;
}

/* Every sheet of a workbook, read whole; 0 when a call fails. */
static uint64_t book_print(const cellsift_workbook* book) {
  uint64_t h = 1469598103934665603u;
  size_t i;
  for (i = 0; i < cellsift_sheet_count(book); ++i) {
    cellsift_sheet* sheet = NULL;
    size_t length = 0;
    const char* name = cellsift_sheet_name(book, i, &length);
    uint64_t p;
    if (cellsift_sheet_open_index(book, i, &sheet, NULL) != CELLSIFT_OK) return 0;
    p = sheet_print(sheet);
    h = mix(h, name, length);
    h = mix(h, &p, sizeof p);
    cellsift_sheet_close(sheet);
  }
  return h;
}

/* The prints of the three workbooks: the sample, the built one, the shared one. */
typedef struct prints {
  uint64_t sample, built, shared;
} prints;

static prints read_all(void) {
  prints p = {0, 0, 0};
  cellsift_workbook* book = NULL;
  if (cellsift_workbook_open_path(sample_path, 0, &book, NULL) == CELLSIFT_OK) p.sample = book_print(book);
  cellsift_workbook_close(book);
  book = NULL;
  if (cellsift_workbook_open_memory(built.bytes, built.size, 0, &book, NULL) == CELLSIFT_OK)
    p.built = book_print(book);
  cellsift_workbook_close(book);
  p.shared = book_print(shared_book);
  return p;
}

static prints expected;
static int mismatches[THREADS];

static void* reader(void* arg) {
  const size_t slot = (size_t)(uintptr_t)arg;
  int round;
  for (round = 0; round < ROUNDS; ++round) {
    const prints p = read_all();
    if (p.sample != expected.sample || p.built != expected.built || p.shared != expected.shared)
      ++mismatches[slot];
  }
  return NULL;
}

int main(int argc, char** argv) {
  pthread_t threads[THREADS];
  cellsift_workbook* book = NULL;
  cellsift_counts counts;
  int failed = 0;
  size_t i;
  unsigned r;
  if (argc != 2) {
    fprintf(stderr, "usage: %s SAMPLE_XLS\n", argv[0]);
    return 2;
  }
  sample_path = argv[1];
  /* A sheet of numbers, texts and truth values over many rows. */
  xls_init(&built);
  xls_bof(&built, 0x0005);
  xls_boundsheet(&built, "Rows");
  xls_eof(&built);
  xls_sheet(&built);
  for (r = 0; r < 120; ++r) {
    char text[16];
    snprintf(text, sizeof text, "row %u", r);
    xls_number(&built, r, 0, 0, r * 0.5);
    xls_label(&built, r, 1, text);
    xls_boolerr(&built, r, 2, r % 2, 0);
  }
  xls_eof(&built);

  if (cellsift_workbook_open_path(sample_path, 0, &book, NULL) != CELLSIFT_OK) {
    fprintf(stderr, "cannot open %s\n", sample_path);
    return 1;
  }
  shared_book = book;
  expected = read_all();
  if (expected.sample == 0 || expected.built == 0 || expected.shared == 0) {
    fprintf(stderr, "a read on one thread failed\n");
    return 1;
  }
  for (i = 0; i < THREADS; ++i) {
    if (pthread_create(&threads[i], NULL, reader, (void*)(uintptr_t)i) != 0) {
      fprintf(stderr, "cannot start thread %zu\n", i);
      return 1;
    }
  }
  for (i = 0; i < THREADS; ++i) pthread_join(threads[i], NULL);
  cellsift_workbook_close(book);
  for (i = 0; i < THREADS; ++i) {
    if (mismatches[i] != 0) {
      fprintf(stderr, "thread %zu: %d rounds of other answers\n", i, mismatches[i]);
      failed = 1;
    }
  }
  cellsift_live_counts(&counts);
  if (counts.workbooks + counts.sheets + counts.host_arrays + counts.host_blocks + counts.leftover_reads !=
      0) {
    fprintf(stderr,
            "held at the end: %zu workbooks, %zu sheets, %zu arrays, %zu blocks, %zu leftover reads\n",
            counts.workbooks, counts.sheets, counts.host_arrays, counts.host_blocks, counts.leftover_reads);
    failed = 1;
  }
  if (!failed) printf("%d threads, %d rounds each: the same answers\n", THREADS, ROUNDS);
  return failed;
}
