// What of the system's cryptography the tests can count on. nettle and the
// real Windows' CNG give MD5, SHA-1 and RC4; wine's bcrypt (8.0) gives the two
// digests but no RC4, so under wine, and only there, a test of RC4 checks the
// refusal in its place.
#pragma once

#include <cstdint>

#include "reading/crypto.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace readingtest {

inline bool underWine() {
#if defined(_WIN32)
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Wine lacks RC4: a keystream cannot be made, and the program runs under wine.
inline bool wineLacksRc4() {
  const uint8_t key[5] = {1, 2, 3, 4, 5};
  uint8_t keystream[1];
  return underWine() && !cellsift::reading::crypto::rc4Keystream(key, sizeof key, keystream, 1);
}

constexpr const char* kNoRc4UnderWine = "wine's bcrypt has no RC4, which the real Windows has";

}  // namespace readingtest
