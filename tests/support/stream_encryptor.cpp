/*
 * Locks a plain BIFF stream with a password, so that tests can read it back through the
 * decryption. filePassBody gives the body of the FILEPASS record, and encrypted then changes the
 * record bodies that come after that record. The FILEPASS record must therefore already be in the
 * stream, built from the same Locking, or the keys will not match. Both draw on the same key
 * helpers: xorArray for the XOR method, blockKey for the two RC4 ones.
 */
#include "support/stream_encryptor.h"

#include <array>
#include <functional>
#include <vector>

#include "reading/crypto.h"
#include "support/stream_builder.h"

namespace biffbuild {
namespace {

namespace crypto = cellsift::reading::crypto;

std::string digest(bool sha, const std::string& data) {
  std::string out(sha ? crypto::kSha1Size : crypto::kMd5Size, '\0');
  auto* to = reinterpret_cast<uint8_t*>(out.data());
  const auto* from = reinterpret_cast<const uint8_t*>(data.data());
  const bool made = sha ? crypto::sha1(from, data.size(), to) : crypto::md5(from, data.size(), to);
  // A failed hash gives zeros of the full size, so callers can still cut pieces from it.
  if (!made) out.assign(out.size(), '\0');
  return out;
}

// `data` XORed with the keystream of `key`; left as it is where the system
// has no RC4 (wine's bcrypt), which the decryption then refuses.
std::string rc4(const std::string& key, std::string data) {
  std::string keystream(data.size(), '\0');
  if (!crypto::rc4Keystream(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                            reinterpret_cast<uint8_t*>(keystream.data()), keystream.size()))
    return data;
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ keystream[i]);
  return data;
}

std::string utf16(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

std::string le32(uint32_t v) { return Body().u32(v).str(); }

const std::string kSalt = "0123456789abcdef";
const std::string kVerifier = "the verifier 16b";

// The key of RC4 block `block`.
std::string blockKey(const Locking& l, uint32_t block) {
  // The MD5 way: 5 bytes of the password's hash and the 16 of the salt, repeated 16 times, make
  // 336 bytes to hash. Five bytes of that result and the block number are hashed again into a
  // 16-byte key.
  if (l.cipher == Cipher::Rc4) {
    const std::string h0 = digest(false, utf16(l.password)).substr(0, 5);
    std::string repeated;
    for (int i = 0; i < 16; ++i) repeated += h0 + kSalt;
    return digest(false, digest(false, repeated).substr(0, 5) + le32(block));
  }
  // A key size of 0 counts as 40 bits. Those 5 bytes are then filled up with zeros to 16, while a
  // 128-bit key is used as cut from the SHA-1 digest.
  const uint32_t bits = l.keyBits == 0 ? 40 : l.keyBits;
  std::string key = digest(true, digest(true, kSalt + utf16(l.password)) + le32(block)).substr(0, bits / 8);
  if (bits == 40) key.resize(16, '\0');
  return key;
}

// The XOR obfuscation's 16 bytes and key for an ASCII password of 1 to 15
// characters: the matrix's rows of seven follow each from its first by a
// doubling under the polynomial 0x1021.
std::array<uint8_t, 16> xorArray(const std::string& password, uint16_t& key) {
  static const uint16_t kFirst[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                      0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
  static const uint16_t kRows[15] = {0xAEFC, 0x7B61, 0x4563, 0x0375, 0xD849, 0x6F45, 0xEB23, 0x47D3,
                                     0xB861, 0x45A0, 0xAA51, 0x76B4, 0x3730, 0x3331, 0x1021};
  static const uint8_t kPad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                   0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};
  std::vector<uint16_t> matrix;
  for (uint16_t v : kRows) {
    // Each row's first value gives seven: 0xAEFC doubles to 0x5DF8 with the top bit lost, so
    // 0x1021 is XORed in and the next is 0x4DD9. The 15 rows make 105 values.
    for (int i = 0; i < 7; ++i, v = static_cast<uint16_t>((v << 1) ^ ((v & 0x8000) != 0 ? 0x1021 : 0)))
      matrix.push_back(v);
  }
  key = kFirst[password.size() - 1];
  size_t element = matrix.size();
  // Characters and matrix are both walked from the end, so the last character always uses the last
  // row, whatever the length. Bit 6 pairs with a row's last value, and bit 7 is not used.
  for (auto c = password.rbegin(); c != password.rend(); ++c) {
    for (int bit = 6; bit >= 0; --bit) {
      --element;
      if (((static_cast<uint8_t>(*c) >> bit) & 1) != 0) key ^= matrix[element];
    }
  }
  std::array<uint8_t, 16> out{};
  // Places after the password take the pad from its start; a password of at least one character
  // needs no more than its 15 bytes. Even places use the key's low byte, odd ones the high byte,
  // and each result is rotated right by one.
  for (size_t i = 0; i < 16; ++i) {
    const uint8_t source =
        i < password.size() ? static_cast<uint8_t>(password[i]) : kPad[i - password.size()];
    const auto b = static_cast<uint8_t>(source ^ (i % 2 == 0 ? key & 0xFF : key >> 8));
    out[i] = static_cast<uint8_t>((b >> 1) | (b << 7));
  }
  return out;
}

uint16_t xorVerifier(const std::string& password) {
  uint16_t v = 0;
  const std::string bytes = std::string(1, static_cast<char>(password.size())) + password;
  // A rotation within 15 bits, from the last character back to the length byte. For "a": 0x61,
  // then 0xC2 ^ 1 = 0xC3, and the final XOR gives 0xCE88.
  for (auto b = bytes.rbegin(); b != bytes.rend(); ++b)
    v = static_cast<uint16_t>(((v << 1) & 0x7FFF) | ((v >> 14) & 1)) ^ static_cast<uint8_t>(*b);
  return static_cast<uint16_t>(v ^ 0xCE4B);
}

}  // namespace

std::string filePassBody(const Locking& l) {
  if (l.cipher == Cipher::Xor) {
    uint16_t key = 0;
    xorArray(l.password, key);
    const std::string fields = Body().u16(key).u16(xorVerifier(l.password)).str();
    return l.biff5 ? fields : Body().u16(0).str() + fields;
  }
  const bool sha = l.cipher == Cipher::CryptoApi;
  // Verifier and digest are enciphered in one piece because the keystream runs on from one to the
  // other; two calls would start it again.
  const std::string sealed = rc4(blockKey(l, 0), kVerifier + digest(sha, kVerifier));
  if (!sha) return Body().u16(1).u16(1).u16(1).str() + kSalt + sealed;
  const std::string header =
      Body().u32(0x04).u32(0).u32(0x6801).u32(0x8004).u32(l.keyBits).u32(1).u32(0).u32(0).str() +
      utf16("A provider") + std::string(2, '\0');
  // The header's size goes in front of it: 32 bytes of fields and 22 of name with its ending zero
  // make 54. The sealed bytes split after the 16 of the verifier, leaving the 20 of the SHA-1
  // digest.
  return Body().u16(1).u16(4).u16(2).u32(0x04).u32(static_cast<uint32_t>(header.size())).str() + header +
         le32(16) + kSalt + sealed.substr(0, 16) + le32(20) + sealed.substr(16);
}

std::string encrypted(std::string s, const Locking& l) {
  std::function<uint8_t(size_t, uint8_t, size_t)> byte;
  std::array<uint8_t, 16> array{};
  if (l.cipher == Cipher::Xor) {
    uint16_t key = 0;
    array = xorArray(l.password, key);
    byte = [&array](size_t q, uint8_t b, size_t length) {
      const auto r = static_cast<uint8_t>((b >> 3) | (b << 5));  // rotated left by 5
      // Depends on the stream offset and the record's length: offset 104 in a record of length 8
      // takes element 112 % 16 = 0.
      return static_cast<uint8_t>(r ^ array[(q + length) % 16]);
    };
  } else {
    byte = [&l, cache = std::vector<std::string>()](size_t q, uint8_t b, size_t) mutable {
      // The keystream is counted over the whole stream, so headers and clear records use it up as
      // well: offset 2100 is byte 52 of block 2. Enciphering zeros yields the keystream itself,
      // and each block is made once.
      while (cache.size() <= q / 1024)
        cache.push_back(rc4(blockKey(l, static_cast<uint32_t>(cache.size())), std::string(1024, '\0')));
      return static_cast<uint8_t>(b ^ static_cast<uint8_t>(cache[q / 1024][q % 1024]));
    };
  }
  bool after = false;
  for (size_t at = 0; at + 4 <= s.size();) {
    const auto id = static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
    const size_t length =
        static_cast<uint8_t>(s[at + 2]) | static_cast<size_t>(static_cast<uint8_t>(s[at + 3])) << 8;
    // Bodies of these records stay readable even after FILEPASS.
    const bool clear = id == 0x0809 || id == 0x002F || id == 0x0194 || id == 0x0195 || id == 0x00E1 ||
                       id == 0x0196 || id == 0x0138;
    if (after && !clear) {
      // A BOUNDSHEET keeps its first four bytes, the sheet's position, in clear. The second bound
      // stops at the end of a stream whose last record is cut short.
      for (size_t q = at + 4 + (id == 0x0085 ? 4 : 0); q < at + 4 + length && q < s.size(); ++q)
        s[q] = static_cast<char>(byte(q, static_cast<uint8_t>(s[q]), length));
    }
    after = after || id == 0x002F;
    // Headers are never changed and no length grows, so the walk can trust each length it reads
    // and the sheet positions still hold.
    at += 4 + length;
  }
  return s;
}

}  // namespace biffbuild
