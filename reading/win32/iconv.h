// iconv for the Windows build: the part of the POSIX interface that cellsift
// uses, over the system's code pages (MultiByteToWideChar and
// WideCharToMultiByte). Converts between UTF-8 and the code pages that the
// command names (CPnnn, ASCII, ISO-8859-1, JOHAB, the Mac code pages), one
// character at a time, with the POSIX errors: EILSEQ for a sequence that the
// source does not define or the target cannot write, EINVAL for a sequence cut
// at the end of the input, E2BIG when the output is full.
#pragma once

#include <cstddef>

typedef void* iconv_t;

iconv_t iconv_open(const char* toCode, const char* fromCode);
size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft);
int iconv_close(iconv_t cd);
