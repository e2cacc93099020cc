// Encrypts a hand-built workbook stream as Excel does, for the tests of the
// reading's decryption: the test's own encryptor (the key derivations written
// here), not the reading's. Its digests and RC4 are the system's, as the
// reading takes them (reading/crypto.h), which crypto_test checks against
// known answers.
#pragma once

#include <cstdint>
#include <string>

namespace biffbuild {

enum class Cipher { Xor, Rc4, CryptoApi };

struct Locking {
  Cipher cipher;
  std::string password;    // ASCII
  uint32_t keyBits = 128;  // CryptoApi: the key size FILEPASS names (0: 40, as FILEPASS may say)
  bool biff5 = false;      // Xor: BIFF5's FILEPASS of 4 bytes
};

// FILEPASS's body for the locking, with a salt of the test's.
std::string filePassBody(const Locking& locking);

// `stream` with every record body after its FILEPASS record encrypted, but for
// what the format leaves in the clear.
std::string encrypted(std::string stream, const Locking& locking);

}  // namespace biffbuild
