// The digests and RC4 from nettle.
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <cstring>

#include "reading/crypto.h"

namespace cellsift::reading::crypto {

bool md5(const uint8_t* data, size_t size, uint8_t* out) {
  md5_ctx context;
  md5_init(&context);
  // nettle takes the length before the data, the reverse of this function's own parameters.
  md5_update(&context, size, data);
  md5_digest(&context, MD5_DIGEST_SIZE, out);
  return true;
}

bool sha1(const uint8_t* data, size_t size, uint8_t* out) {
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, size, data);
  // Writes all 20 bytes even for an empty input, so `out` needs that much room.
  sha1_digest(&context, SHA1_DIGEST_SIZE, out);
  return true;
}

bool rc4Keystream(const uint8_t* key, size_t keySize, uint8_t* out, size_t count) {
  // Refused before `out` is touched.
  if (keySize < kRc4MinKeySize || keySize > kRc4MaxKeySize) return false;
  arcfour_ctx context;
  arcfour_set_key(&context, keySize, key);
  // RC4 XORs its keystream into the source, so zeros encrypted in place leave the bare keystream;
  // without this, old bytes of `out` would mix in.
  std::memset(out, 0, count);
  arcfour_crypt(&context, count, out, out);
  return true;
}

}  // namespace cellsift::reading::crypto
