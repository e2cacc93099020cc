// A Linux build without nettle: every digest and cipher fails, and an
// encrypted workbook is refused (but for the XOR obfuscation, which needs
// none of them).
#include "reading/crypto.h"

namespace cellsift::reading::crypto {

bool md5(const uint8_t*, size_t, uint8_t*) { return false; }
bool sha1(const uint8_t*, size_t, uint8_t*) { return false; }
bool rc4Keystream(const uint8_t*, size_t, uint8_t*, size_t) { return false; }

}  // namespace cellsift::reading::crypto
