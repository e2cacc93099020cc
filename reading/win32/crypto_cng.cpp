// The digests and RC4 from Windows' own cryptography, CNG (bcrypt). Each
// algorithm's provider is opened once, on first use, and kept for the process;
// a provider that the system lacks makes its function fail, and an encrypted
// workbook that needs it is refused.
//
// RC4 is a stream cipher in CNG: a key object carries its keystream on from
// one BCryptEncrypt to the next. Every call here makes a key object of its own,
// so each keystream starts afresh from its key, as the decryption's re-keying
// of every block needs.
#include <windows.h>
// windows.h before bcrypt.h, which takes its types from it.
#include <bcrypt.h>

#include <climits>
#include <cstring>

#include "reading/crypto.h"

namespace cellsift::reading::crypto {
namespace {

// The provider of `algorithm`, or null when the system has none.
BCRYPT_ALG_HANDLE openProvider(LPCWSTR algorithm) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0))) return nullptr;
  return provider;
}

BCRYPT_ALG_HANDLE md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = openProvider(BCRYPT_MD5_ALGORITHM);
  return provider;
}
BCRYPT_ALG_HANDLE sha1Provider() {
  static const BCRYPT_ALG_HANDLE provider = openProvider(BCRYPT_SHA1_ALGORITHM);
  return provider;
}
BCRYPT_ALG_HANDLE rc4Provider() {
  static const BCRYPT_ALG_HANDLE provider = openProvider(BCRYPT_RC4_ALGORITHM);
  return provider;
}

// The digest of `size` bytes at `data`, of `digestSize` bytes, into `out`.
// The system keeps the hash object (no buffer given: Windows 7 and later).
bool digest(BCRYPT_ALG_HANDLE provider, const uint8_t* data, size_t size, uint8_t* out, size_t digestSize) {
  if (provider == nullptr || size > ULONG_MAX) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) return false;
  // CNG takes the input through a non-const pointer and leaves it as it is.
  const bool made =
      BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0)) &&
      BCRYPT_SUCCESS(BCryptFinishHash(hash, out, static_cast<ULONG>(digestSize), 0));
  BCryptDestroyHash(hash);
  return made;
}

}  // namespace

bool md5(const uint8_t* data, size_t size, uint8_t* out) {
  return digest(md5Provider(), data, size, out, kMd5Size);
}

bool sha1(const uint8_t* data, size_t size, uint8_t* out) {
  return digest(sha1Provider(), data, size, out, kSha1Size);
}

bool rc4Keystream(const uint8_t* key, size_t keySize, uint8_t* out, size_t count) {
  const BCRYPT_ALG_HANDLE provider = rc4Provider();
  if (provider == nullptr || keySize < kRc4MinKeySize || keySize > kRc4MaxKeySize || count > ULONG_MAX)
    return false;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(provider, &handle, nullptr, 0, const_cast<PUCHAR>(key),
                                                 static_cast<ULONG>(keySize), 0)))
    return false;
  // The keystream is what encrypts zeros, in place.
  std::memset(out, 0, count);
  ULONG written = 0;
  const bool made = BCRYPT_SUCCESS(BCryptEncrypt(handle, out, static_cast<ULONG>(count), nullptr, nullptr, 0,
                                                 out, static_cast<ULONG>(count), &written, 0)) &&
                    written == count;
  BCryptDestroyKey(handle);
  return made;
}

}  // namespace cellsift::reading::crypto
