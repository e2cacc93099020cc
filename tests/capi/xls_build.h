/* Small BIFF8 record streams for the C API's tests, built in C: records by
 * their ID and body, a workbook's globals with one BOUNDSHEET a sheet (its
 * place patched as the sheet begins), the cells the tests read. */
#ifndef CELLSIFT_TESTS_XLS_BUILD_H
#define CELLSIFT_TESTS_XLS_BUILD_H

#include <stddef.h>
#include <stdint.h>

#define XLS_MAX 8192
#define XLS_MAX_SHEETS 4

typedef struct xls_stream {
  unsigned char bytes[XLS_MAX];
  size_t size;
  size_t sheet_fields[XLS_MAX_SHEETS]; /* where each BOUNDSHEET's position is */
  size_t sheets_listed, sheets_begun;
} xls_stream;

/* A record body, little-endian. */
typedef struct xls_body {
  unsigned char bytes[512];
  size_t size;
} xls_body;

void xls_u8(xls_body* b, unsigned v);
void xls_u16(xls_body* b, unsigned v);
void xls_u32(xls_body* b, uint32_t v);
void xls_f64(xls_body* b, double v);
void xls_text(xls_body* b, const char* bytes); /* its bytes as they stand */
void xls_zeros(xls_body* b, size_t n);

void xls_init(xls_stream* s);
void xls_record(xls_stream* s, unsigned id, const xls_body* body);
void xls_bof(xls_stream* s, unsigned type); /* 0x0005 the globals, 0x0010 a worksheet */
void xls_eof(xls_stream* s);
void xls_boundsheet(xls_stream* s, const char* name);
/* Patches the next BOUNDSHEET with the place here, and begins the sheet. */
void xls_sheet(xls_stream* s);

/* Globals records. */
void xls_format(xls_stream* s, unsigned index, const char* code);
void xls_xf(xls_stream* s, unsigned format);
void xls_datemode(xls_stream* s, unsigned mode);
void xls_filepass(xls_stream* s);

/* Cells. */
void xls_number(xls_stream* s, unsigned row, unsigned col, unsigned xf, double value);
void xls_label(xls_stream* s, unsigned row, unsigned col, const char* latin1);
void xls_boolerr(xls_stream* s, unsigned row, unsigned col, unsigned value, int error);

#endif
