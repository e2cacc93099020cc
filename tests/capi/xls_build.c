/*
 * Builds BIFF8 byte streams in fixed buffers for tests. The small writers append little-endian
 * fields to an xls_body, and xls_record puts a four-byte header and that body at the end of the
 * stream. The globals come first: xls_boundsheet notes where each sheet's position belongs, and
 * xls_sheet later fills those places in the same order. Appends go through put, which ends the
 * process rather than write past a buffer.
 */
#include "xls_build.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Exits with status 2 when the bytes do not fit, so callers have no error to check; filling the
   room exactly is allowed. */
static void put(unsigned char* at, size_t* size, size_t room, const void* bytes, size_t n) {
  if (*size + n > room) {
    fprintf(stderr, "xls_build: a stream or body larger than its room\n");
    exit(2);
  }
  memcpy(at + *size, bytes, n);
  *size += n;
}

void xls_u8(xls_body* b, unsigned v) {
  const unsigned char c = (unsigned char)v;
  put(b->bytes, &b->size, sizeof b->bytes, &c, 1);
}
void xls_u16(xls_body* b, unsigned v) {
  xls_u8(b, v & 0xFF);
  xls_u8(b, (v >> 8) & 0xFF);
}
void xls_u32(xls_body* b, uint32_t v) {
  xls_u16(b, (unsigned)(v & 0xFFFF));
  xls_u16(b, (unsigned)(v >> 16));
}
/* Shifting the copied bits puts the low byte first whatever the machine's own byte order: 1.0 is
   0x3FF0000000000000 and comes out as six zero bytes, then F0, 3F. */
void xls_f64(xls_body* b, double v) {
  uint64_t bits;
  int i;
  memcpy(&bits, &v, sizeof bits);
  for (i = 0; i < 8; ++i) xls_u8(b, (unsigned)((bits >> (8 * i)) & 0xFF));
}
void xls_text(xls_body* b, const char* bytes) {
  put(b->bytes, &b->size, sizeof b->bytes, bytes, strlen(bytes));
}
void xls_zeros(xls_body* b, size_t n) {
  while (n-- > 0) xls_u8(b, 0);
}

void xls_init(xls_stream* s) { memset(s, 0, sizeof *s); }

/* A null body gives a length of 0, so xls_eof writes 0A 00 00 00. */
void xls_record(xls_stream* s, unsigned id, const xls_body* body) {
  xls_body header = {{0}, 0};
  xls_u16(&header, id);
  xls_u16(&header, (unsigned)(body != NULL ? body->size : 0));
  put(s->bytes, &s->size, sizeof s->bytes, header.bytes, header.size);
  if (body != NULL) put(s->bytes, &s->size, sizeof s->bytes, body->bytes, body->size);
}

void xls_bof(xls_stream* s, unsigned type) {
  xls_body b = {{0}, 0};
  xls_u16(&b, 0x0600); /* BIFF8 */
  xls_u16(&b, type);
  xls_zeros(&b, 12);
  xls_record(s, 0x0809, &b);
}

void xls_eof(xls_stream* s) { xls_record(s, 0x000A, NULL); }

void xls_boundsheet(xls_stream* s, const char* name) {
  xls_body b = {{0}, 0};
  xls_u32(&b, 0); /* patched by xls_sheet */
  xls_u16(&b, 0);
  xls_u8(&b, (unsigned)strlen(name));
  xls_u8(&b, 0); /* one-byte characters */
  xls_text(&b, name);
  /* Must run before xls_record, while size is still where this record's header will start; 4 skips
     the ID and length. Right after a BOF of 20 bytes the noted place is 24. */
  if (s->sheets_listed < XLS_MAX_SHEETS) s->sheet_fields[s->sheets_listed++] = s->size + 4;
  xls_record(s, 0x0085, &b);
}

void xls_sheet(xls_stream* s) {
  if (s->sheets_begun < s->sheets_listed) {
    const size_t at = s->sheet_fields[s->sheets_begun++];
    /* Taken before xls_bof appends, so the patched position is that of the sheet's own BOF. With
       no listed sheet left, only the BOF is written. */
    const uint32_t place = (uint32_t)s->size;
    int i;
    for (i = 0; i < 4; ++i) s->bytes[at + (size_t)i] = (unsigned char)((place >> (8 * i)) & 0xFF);
  }
  xls_bof(s, 0x0010);
}

void xls_format(xls_stream* s, unsigned index, const char* code) {
  xls_body b = {{0}, 0};
  xls_u16(&b, index);
  xls_u16(&b, (unsigned)strlen(code));
  xls_u8(&b, 0);
  xls_text(&b, code);
  xls_record(s, 0x041E, &b);
}

void xls_xf(xls_stream* s, unsigned format) {
  xls_body b = {{0}, 0};
  xls_u16(&b, 0);
  xls_u16(&b, format);
  xls_zeros(&b, 16);
  xls_record(s, 0x00E0, &b);
}

void xls_datemode(xls_stream* s, unsigned mode) {
  xls_body b = {{0}, 0};
  xls_u16(&b, mode);
  xls_record(s, 0x0022, &b);
}

void xls_filepass(xls_stream* s) {
  xls_body b = {{0}, 0};
  xls_u16(&b, 1); /* RC4 */
  xls_zeros(&b, 52);
  xls_record(s, 0x002F, &b);
}

void xls_number(xls_stream* s, unsigned row, unsigned col, unsigned xf, double value) {
  xls_body b = {{0}, 0};
  xls_u16(&b, row);
  xls_u16(&b, col);
  xls_u16(&b, xf);
  xls_f64(&b, value);
  xls_record(s, 0x0203, &b);
}

void xls_label(xls_stream* s, unsigned row, unsigned col, const char* latin1) {
  xls_body b = {{0}, 0};
  xls_u16(&b, row);
  xls_u16(&b, col);
  xls_u16(&b, 0);
  xls_u16(&b, (unsigned)strlen(latin1));
  xls_u8(&b, 0); /* one-byte characters */
  xls_text(&b, latin1);
  xls_record(s, 0x0204, &b);
}

void xls_boolerr(xls_stream* s, unsigned row, unsigned col, unsigned value, int error) {
  xls_body b = {{0}, 0};
  xls_u16(&b, row);
  xls_u16(&b, col);
  xls_u16(&b, 0);
  xls_u8(&b, value);
  /* Tells a reader whether the byte before it is an error code (1) or a truth value (0). */
  xls_u8(&b, error ? 1 : 0);
  xls_record(s, 0x0205, &b);
}
