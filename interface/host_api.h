// The plug-in's view of the Corvane host: the functions of libvx (arrays and
// host-managed memory) and libvok (console and errors) that cellsift calls,
// and the entry point that the host calls. Nothing else of the host is used.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#define CELLSIFT_EXPORT extern "C" __declspec(dllexport)
#define CELLSIFT_CDECL __cdecl
#else
#define CELLSIFT_EXPORT extern "C" __attribute__((visibility("default")))
#define CELLSIFT_CDECL
#endif

extern "C" {

// The host's opaque array handle.
typedef struct vxArray_tag vxArray;

enum { vxREAL = 0 };  // complexity flag of vxCreateDoubleMatrix_730

bool vxIsNumeric(const vxArray* array);
bool vxIsChar(const vxArray* array);
size_t vxGetM(const vxArray* array);
size_t vxGetN(const vxArray* array);
int vxGetString_730(const vxArray* array, char* buffer, size_t length);
void* vxGetData(const vxArray* array);

vxArray* vxCreateDoubleMatrix_730(size_t rows, size_t cols, int complexity);
double* vxGetPr(const vxArray* array);
double vxGetNaN(void);
vxArray* vxCreateCellMatrix_730(size_t rows, size_t cols);
vxArray* vxCreateString(const char* text);
void vxSetCell_730(vxArray* cells, size_t index, vxArray* value);

void* vxMalloc(size_t bytes);
void* vxCalloc(size_t count, size_t size);
void vxFree(void* block);

int vokPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Raises a host error; the message is plain text. Ends the plug-in's call.
[[noreturn]] void vokErrMsgIdAndTxt(const char* identifier, const char* message);

}  // extern "C"

typedef vxArray* HostArray;

// The plug-in's export.
CELLSIFT_EXPORT void CELLSIFT_CDECL vokFunction(int outputCount, vxArray* outputs[], int inputCount,
                                                const vxArray* inputs[]);
