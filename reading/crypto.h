// The digests and the stream cipher that an encrypted workbook is read with:
// MD5, SHA-1 and RC4's keystream, from the system's cryptographic library
// (nettle; on Windows the system's own, CNG: reading/win32/crypto_cng.cpp). Nothing here is written by hand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cellsift::reading::crypto {

constexpr size_t kMd5Size = 16;
constexpr size_t kSha1Size = 20;

// The digest of `size` bytes at `data` into `out` (kMd5Size, kSha1Size bytes).
// False when the system's library cannot make it (on Windows, a provider missing).
bool md5(const uint8_t* data, size_t size, uint8_t* out);
bool sha1(const uint8_t* data, size_t size, uint8_t* out);

// The key sizes that RC4 takes in every build: CNG's RC4 takes keys of 8 to 512
// bits (nettle's up to 2048). The decryption's keys are of 5 to 16 bytes.
constexpr size_t kRc4MinKeySize = 1;
constexpr size_t kRc4MaxKeySize = 64;

// The first `count` bytes of RC4's keystream for the key of `keySize` bytes
// (kRc4MinKeySize to kRc4MaxKeySize) into `out`: what XORed with the data
// decrypts it. Each call starts the keystream afresh from its key.
bool rc4Keystream(const uint8_t* key, size_t keySize, uint8_t* out, size_t count);

}  // namespace cellsift::reading::crypto
