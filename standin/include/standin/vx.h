/* The stand-in host's C interface, as a plug-in links against it: arrays and
 * host-managed memory (libvx), console and errors (libvok).
 *
 * The names, argument types and results are those that a plug-in declares for
 * itself; a translation unit may include this header beside the plug-in's own
 * declarations. The complexity flag of vxCreateDoubleMatrix_730 is left to the
 * plug-in's header: pass 0 for a real matrix. */
#ifndef STANDIN_VX_H
#define STANDIN_VX_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Export attributes. On Windows a library marks what it exports while it is
 * built; its users need no import mark for functions. */
#if defined(_WIN32)
#if defined(STANDIN_BUILDING_VX)
#define STANDIN_VX_API __declspec(dllexport)
#else
#define STANDIN_VX_API
#endif
#if defined(STANDIN_BUILDING_VOK)
#define STANDIN_VOK_API __declspec(dllexport)
#else
#define STANDIN_VOK_API
#endif
#else
#define STANDIN_VX_API __attribute__((visibility("default")))
#define STANDIN_VOK_API __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
#define STANDIN_NORETURN [[noreturn]]
#else
#define STANDIN_NORETURN _Noreturn
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's opaque array handle. */
typedef struct vxArray_tag vxArray;

/* libvx: reading arrays. A null or unknown array is a host error. */
STANDIN_VX_API bool vxIsNumeric(const vxArray* array); /* double or uint8 */
STANDIN_VX_API bool vxIsChar(const vxArray* array);
STANDIN_VX_API size_t vxGetM(const vxArray* array); /* rows */
STANDIN_VX_API size_t vxGetN(const vxArray* array); /* columns */
/* Copies a character array, column by column, one byte per character: at most
 * length - 1 characters, then a zero byte. 0 when all of it fit, 1 when it was
 * cut, when length is 0, or when the array holds no characters (then the buffer
 * gets an empty string). */
STANDIN_VX_API int vxGetString_730(const vxArray* array, char* buffer, size_t length);
STANDIN_VX_API void* vxGetData(const vxArray* array); /* never null, also for 0 elements */

/* libvx: making arrays. Every size down to 0 x 0; column by column. */
STANDIN_VX_API vxArray* vxCreateDoubleMatrix_730(size_t rows, size_t cols, int complexity); /* all 0.0 */
STANDIN_VX_API double* vxGetPr(const vxArray* array);                     /* double arrays only */
STANDIN_VX_API double vxGetNaN(void);                                     /* a quiet NaN */
STANDIN_VX_API vxArray* vxCreateCellMatrix_730(size_t rows, size_t cols); /* all cells empty */
STANDIN_VX_API vxArray* vxCreateString(const char* text);                 /* 1 x n copy; 0 x 0 for "" */
/* Puts value into the cell at index and takes it over; the old content is
 * destroyed. A null value empties the cell. */
STANDIN_VX_API void vxSetCell_730(vxArray* cells, size_t index, vxArray* value);

/* libvx: host-managed memory, counted per call. */
STANDIN_VX_API void* vxMalloc(size_t bytes);
STANDIN_VX_API void* vxCalloc(size_t count, size_t size);
STANDIN_VX_API void vxFree(void* block);

/* libvok: console and errors. */
STANDIN_VOK_API int vokPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* Raises a host error under identifier; message is plain text, never a format.
 * Ends the plug-in's call. */
STANDIN_NORETURN STANDIN_VOK_API void vokErrMsgIdAndTxt(const char* identifier, const char* message);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* STANDIN_VX_H */
