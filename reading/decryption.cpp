#include "reading/decryption.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "reading/crypto.h"

namespace cellsift::reading {
namespace {

constexpr uint16_t kBof = 0x0809;  // BIFF5-8
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kBiff8Version = 0x0600;
constexpr size_t kBlock = 1024;  // RC4 is keyed afresh for every block of the stream
// Excel takes passwords of up to 255 characters (the XOR obfuscation: 15).
constexpr size_t kLongestPassword = 255;
constexpr size_t kLongestXorPassword = 15;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }

// The bytes at the start of a record's body that stay in the clear.
size_t clearPrefix(uint16_t id, size_t length) {
  switch (id) {
    case kBof:
    case kFilePass:
    case 0x0194:  // USREXCL
    case 0x0195:  // FILELOCK
    case 0x00E1:  // INTERFACEHDR
    case 0x0196:  // RRDINFO
    case 0x0138:  // RRDHEAD
      return length;
    case kBoundSheet:  // its sheet's stream position
      return std::min<size_t>(4, length);
    default:
      return 0;
  }
}

// The password's UTF-16 code units, from its UTF-8 (a byte that begins no
// character as U+FFFD).
std::u16string utf16Of(const std::string& utf8) {
  std::u16string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    size_t more = 0;
    uint32_t code = lead;
    if (lead >= 0x80) {
      more = (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 0;
      code = lead & (0x3F >> more);
    }
    bool whole = lead < 0x80 || (more > 0 && utf8.size() - i > more);
    for (size_t k = 1; whole && k <= more; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      whole = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!whole) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += more + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::vector<uint8_t> utf16leBytes(const std::u16string& text) {
  std::vector<uint8_t> out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return out;
}

// How the bytes of the record bodies are decrypted, by their stream position.
class BodyCipher {
 public:
  virtual ~BodyCipher() = default;
  // Decrypts data[from, to), a part of the body of a record of `length` bytes.
  virtual bool apply(uint8_t* data, size_t from, size_t to, size_t length) = 0;
};

// ---- XOR obfuscation ----------------------------------------------------------

constexpr std::array<uint16_t, 15> kXorInitialCode = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C,
                                                      0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139,
                                                      0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr std::array<uint16_t, 105> kXorMatrix = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7,
    0x9DCF, 0x2BBF, 0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4,
    0x1BA8, 0x3750, 0x6EA0, 0xDD40, 0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45,
    0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A, 0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC,
    0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0, 0xB861, 0x60E3, 0xC1C6, 0x93AD,
    0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10, 0xAA51, 0x4483,
    0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373,
    0x06E6, 0x0DCC, 0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
constexpr std::array<uint8_t, 15> kXorPad = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                             0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

// The password as the XOR obfuscation takes it: a byte a character, the low
// byte of its code unit unless that is 0, else the high byte.
std::vector<uint8_t> xorPasswordBytes(const std::u16string& password) {
  std::vector<uint8_t> out;
  for (const char16_t unit : password) {
    const auto low = static_cast<uint8_t>(unit & 0xFF);
    out.push_back(low != 0 ? low : static_cast<uint8_t>(unit >> 8));
  }
  return out;
}

uint16_t xorVerifier(const std::vector<uint8_t>& password) {
  uint16_t verifier = 0;
  std::vector<uint8_t> bytes{static_cast<uint8_t>(password.size())};
  bytes.insert(bytes.end(), password.begin(), password.end());
  for (auto b = bytes.rbegin(); b != bytes.rend(); ++b) {
    const uint16_t carry = (verifier & 0x4000) != 0 ? 1 : 0;
    verifier = static_cast<uint16_t>((((verifier << 1) & 0x7FFF) | carry) ^ *b);
  }
  return static_cast<uint16_t>(verifier ^ 0xCE4B);
}

uint16_t xorKey(const std::vector<uint8_t>& password) {
  uint16_t key = kXorInitialCode[password.size() - 1];
  size_t element = kXorMatrix.size() - 1;
  for (auto c = password.rbegin(); c != password.rend(); ++c) {
    uint8_t ch = *c;
    for (int bit = 0; bit < 7; ++bit, --element) {
      if ((ch & 0x40) != 0) key ^= kXorMatrix[element];
      ch = static_cast<uint8_t>(ch << 1);
    }
  }
  return key;
}

uint8_t rotateRight1(uint8_t b) { return static_cast<uint8_t>((b >> 1) | (b << 7)); }

// The 16 bytes: the password's, then the pad's from its start, each XORed with
// the key's low byte at an even place and its high byte at an odd one, and
// rotated right by one bit.
std::array<uint8_t, 16> xorArray(const std::vector<uint8_t>& password, uint16_t key) {
  std::array<uint8_t, 16> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t source = i < password.size() ? password[i] : kXorPad[i - password.size()];
    out[i] = rotateRight1(static_cast<uint8_t>(source ^ (i % 2 == 0 ? key & 0xFF : key >> 8)));
  }
  return out;
}

class XorCipher : public BodyCipher {
 public:
  explicit XorCipher(const std::array<uint8_t, 16>& array) : array_(array) {}
  bool apply(uint8_t* data, size_t from, size_t to, size_t length) override {
    for (size_t q = from; q < to; ++q) {
      const auto b = static_cast<uint8_t>(data[q] ^ array_[(q + length) % 16]);
      data[q] = static_cast<uint8_t>((b << 3) | (b >> 5));
    }
    return true;
  }

 private:
  std::array<uint8_t, 16> array_;
};

// ---- RC4, both kinds ------------------------------------------------------------

// RC4 keyed for each block by a key made from the block's number.
class Rc4Cipher : public BodyCipher {
 public:
  bool apply(uint8_t* data, size_t from, size_t to, size_t) override {
    while (from < to) {
      const size_t block = from / kBlock;
      if (block != block_ && !keystreamOf(block)) return false;
      const size_t end = std::min(to, (block + 1) * kBlock);
      for (size_t q = from; q < end; ++q) data[q] ^= keystream_[q % kBlock];
      from = end;
    }
    return true;
  }
  // The first `count` bytes of block `block`'s keystream.
  bool keystream(uint32_t block, uint8_t* out, size_t count) {
    std::array<uint8_t, 16> key{};
    size_t size = 0;
    return blockKey(block, key.data(), size) && crypto::rc4Keystream(key.data(), size, out, count);
  }

 protected:
  virtual bool blockKey(uint32_t block, uint8_t* key, size_t& size) = 0;

 private:
  bool keystreamOf(size_t block) {
    block_ = SIZE_MAX;
    if (!keystream(static_cast<uint32_t>(block), keystream_.data(), kBlock)) return false;
    block_ = block;
    return true;
  }
  size_t block_ = SIZE_MAX;
  std::array<uint8_t, kBlock> keystream_{};
};

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// FILEPASS version 1.1: MD5 of the password, then of 16 copies of its first 5
// bytes and the salt; a block's key is the MD5 of that digest's first 5 bytes
// and the block's number.
class Rc4Md5 : public Rc4Cipher {
 public:
  bool derive(const std::vector<uint8_t>& password, const uint8_t* salt) {
    uint8_t h0[crypto::kMd5Size];
    if (!crypto::md5(password.data(), password.size(), h0)) return false;
    std::vector<uint8_t> buffer;
    for (int i = 0; i < 16; ++i) {
      buffer.insert(buffer.end(), h0, h0 + 5);
      buffer.insert(buffer.end(), salt, salt + 16);
    }
    uint8_t h1[crypto::kMd5Size];
    if (!crypto::md5(buffer.data(), buffer.size(), h1)) return false;
    std::memcpy(base_.data(), h1, base_.size());
    return true;
  }

 protected:
  bool blockKey(uint32_t block, uint8_t* key, size_t& size) override {
    std::vector<uint8_t> buffer(base_.begin(), base_.end());
    appendU32(buffer, block);
    size = crypto::kMd5Size;
    return crypto::md5(buffer.data(), buffer.size(), key);
  }

 private:
  std::array<uint8_t, 5> base_{};
};

// FILEPASS versions 2.2-4.2: SHA-1 of the salt and the password; a block's key
// is the SHA-1 of that digest and the block's number, cut to the key size (a
// 40-bit key padded with zeros to 128 bits).
class Rc4Sha1 : public Rc4Cipher {
 public:
  explicit Rc4Sha1(size_t keyBits) : keyBits_(keyBits) {}
  bool derive(const std::vector<uint8_t>& password, const uint8_t* salt) {
    std::vector<uint8_t> buffer(salt, salt + 16);
    buffer.insert(buffer.end(), password.begin(), password.end());
    return crypto::sha1(buffer.data(), buffer.size(), h0_.data());
  }

 protected:
  bool blockKey(uint32_t block, uint8_t* key, size_t& size) override {
    std::vector<uint8_t> buffer(h0_.begin(), h0_.end());
    appendU32(buffer, block);
    uint8_t digest[crypto::kSha1Size];
    if (!crypto::sha1(buffer.data(), buffer.size(), digest)) return false;
    const size_t bytes = keyBits_ / 8;
    std::memcpy(key, digest, bytes);
    size = bytes == 5 ? 16 : bytes;
    std::memset(key + bytes, 0, 16 - bytes);
    return true;
  }

 private:
  size_t keyBits_;
  std::array<uint8_t, crypto::kSha1Size> h0_{};
};

// ---- FILEPASS --------------------------------------------------------------------

// What FILEPASS holds, read from its body.
struct FilePass {
  Encryption kind = Encryption::None;
  // XOR
  uint16_t key = 0, verifier = 0;
  // RC4
  const uint8_t* salt = nullptr;
  const uint8_t* encryptedVerifier = nullptr;
  const uint8_t* encryptedHash = nullptr;
  size_t hashSize = 0;
  size_t keyBits = 0;
};

// Reads FILEPASS's `length` bytes at `body`; on failure the status and its detail.
bool readFilePass(const uint8_t* body, size_t length, bool biff8, FilePass& out, Decryption& result) {
  auto damaged = [&](const std::string& why) {
    result.status = Decryption::Status::Damaged;
    result.detail = why;
    return false;
  };
  auto unsupported = [&](const std::string& why) {
    result.status = Decryption::Status::Unsupported;
    result.detail = why;
    return false;
  };
  if (!biff8) {
    out.kind = result.kind = Encryption::Xor;
    if (length < 4) return damaged("its FILEPASS record is cut short");
    out.key = u16(body);
    out.verifier = u16(body + 2);
    return true;
  }
  if (length < 2) return damaged("its FILEPASS record is cut short");
  const uint16_t type = u16(body);
  if (type == 0) {
    out.kind = result.kind = Encryption::Xor;
    if (length < 6) return damaged("its FILEPASS record is cut short");
    out.key = u16(body + 2);
    out.verifier = u16(body + 4);
    return true;
  }
  if (type != 1) return unsupported("its FILEPASS record names encryption type " + std::to_string(type));
  if (length < 6) return damaged("its FILEPASS record is cut short");
  const uint16_t major = u16(body + 2), minor = u16(body + 4);
  if (major == 1 && minor == 1) {
    out.kind = result.kind = Encryption::Rc4;
    if (length < 6 + 48) return damaged("its FILEPASS record is cut short");
    out.salt = body + 6;
    out.encryptedVerifier = body + 22;
    out.encryptedHash = body + 38;
    out.hashSize = crypto::kMd5Size;
    return true;
  }
  if (major < 2 || major > 4 || minor != 2)
    return unsupported("its FILEPASS record names RC4 version " + std::to_string(major) + "." +
                       std::to_string(minor));
  out.kind = result.kind = Encryption::CryptoApi;
  // Flags (4), the header's size (4), the header, the verifier.
  if (length < 14) return damaged("its FILEPASS record is cut short");
  const uint32_t headerSize = u32(body + 10);
  constexpr uint32_t kHeaderFields = 32;  // flags ... reserved, before the provider's name
  if (headerSize < kHeaderFields || headerSize > length - 14)
    return damaged("its FILEPASS record's encryption header does not fit in it");
  const uint8_t* header = body + 14;
  const uint32_t algorithm = u32(header + 8), hash = u32(header + 12);
  uint32_t keyBits = u32(header + 16);
  if (algorithm != 0 && algorithm != 0x6801)
    return unsupported("its FILEPASS record names cipher 0x" + std::to_string(algorithm) + ", not RC4");
  if (hash != 0 && hash != 0x8004)
    return unsupported("its FILEPASS record names hash " + std::to_string(hash) + ", not SHA-1");
  if (keyBits == 0) keyBits = 40;
  if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0)
    return unsupported("its FILEPASS record names a key of " + std::to_string(keyBits) +
                       " bits (RC4 CryptoAPI keys are of 40 to 128)");
  const size_t verifierAt = 14 + headerSize;
  // Salt size (4), salt (16), verifier (16), hash size (4), hash (20).
  if (length - verifierAt < 4 + 16 + 16 + 4 + crypto::kSha1Size)
    return damaged("its FILEPASS record is cut short");
  const uint8_t* verifier = body + verifierAt;
  if (u32(verifier) != 16) return damaged("its FILEPASS record's salt is not of 16 bytes");
  if (u32(verifier + 36) != crypto::kSha1Size)
    return damaged("its FILEPASS record's hash is not of 20 bytes");
  out.salt = verifier + 4;
  out.encryptedVerifier = verifier + 20;
  out.encryptedHash = verifier + 40;
  out.hashSize = crypto::kSha1Size;
  out.keyBits = keyBits;
  return true;
}

enum class Tried { Opens, Fails, NoCryptography };

// Whether `password` opens the workbook; its cipher in `cipher` when it does.
Tried tryPassword(const FilePass& pass, const std::string& password, std::unique_ptr<BodyCipher>& cipher) {
  const std::u16string units = utf16Of(password);
  if (pass.kind == Encryption::Xor) {
    const std::vector<uint8_t> bytes = xorPasswordBytes(units);
    if (bytes.empty() || bytes.size() > kLongestXorPassword) return Tried::Fails;
    if (xorVerifier(bytes) != pass.verifier || xorKey(bytes) != pass.key) return Tried::Fails;
    cipher = std::make_unique<XorCipher>(xorArray(bytes, pass.key));
    return Tried::Opens;
  }
  if (units.size() > kLongestPassword) return Tried::Fails;
  const std::vector<uint8_t> bytes = utf16leBytes(units);
  std::unique_ptr<Rc4Cipher> rc4;
  bool derived = false;
  if (pass.kind == Encryption::Rc4) {
    auto md5 = std::make_unique<Rc4Md5>();
    derived = md5->derive(bytes, pass.salt);
    rc4 = std::move(md5);
  } else {
    auto sha1 = std::make_unique<Rc4Sha1>(pass.keyBits);
    derived = sha1->derive(bytes, pass.salt);
    rc4 = std::move(sha1);
  }
  // The verifier and its hash, decrypted as one run of block 0's keystream.
  uint8_t keystream[16 + crypto::kSha1Size];
  if (!derived || !rc4->keystream(0, keystream, 16 + pass.hashSize)) return Tried::NoCryptography;
  uint8_t verifier[16], hash[crypto::kSha1Size], expected[crypto::kSha1Size];
  for (size_t i = 0; i < 16; ++i) verifier[i] = pass.encryptedVerifier[i] ^ keystream[i];
  for (size_t i = 0; i < pass.hashSize; ++i) hash[i] = pass.encryptedHash[i] ^ keystream[16 + i];
  const bool made = pass.kind == Encryption::Rc4 ? crypto::md5(verifier, 16, expected)
                                                 : crypto::sha1(verifier, 16, expected);
  if (!made) return Tried::NoCryptography;
  if (std::memcmp(hash, expected, pass.hashSize) != 0) return Tried::Fails;
  cipher = std::move(rc4);
  return Tried::Opens;
}

// Decrypts every record body after FILEPASS (the record at `from`), but what
// stays in the clear. False when the cipher fails.
bool decryptRecords(uint8_t* data, size_t size, size_t from, BodyCipher& cipher) {
  size_t at = from;
  while (size - at >= 4) {
    const uint16_t id = u16(data + at);
    const size_t length = u16(data + at + 2);
    const size_t body = at + 4;
    const size_t end = std::min(size, body + length);
    const size_t clear = std::min(end, body + clearPrefix(id, length));
    if (clear < end && !cipher.apply(data, clear, end, length)) return false;
    at = end;
  }
  return true;
}

}  // namespace

const char* encryptionName(Encryption kind) {
  switch (kind) {
    case Encryption::Xor:
      return "XOR obfuscation";
    case Encryption::Rc4:
      return "RC4";
    case Encryption::CryptoApi:
      return "RC4 CryptoAPI";
    case Encryption::None:
      break;
  }
  return "no encryption";
}

Decryption decryptBytes(uint8_t* data, size_t size, const std::optional<std::string>& password) {
  Decryption result;
  // The globals' records, from the first BOF to their EOF: a FILEPASS among them.
  if (size < 6 || u16(data) != kBof) return result;
  const size_t bofLength = u16(data + 2);
  const bool biff8 = bofLength >= 2 && size >= 6 && u16(data + 4) == kBiff8Version;
  size_t at = 0;
  while (size - at >= 4) {
    const uint16_t id = u16(data + at);
    const size_t length = u16(data + at + 2);
    if (id == kFilePass) break;
    if (id == kEof || (at > 0 && id == kBof)) return result;
    at += 4 + length;
    if (at > size) return result;
  }
  if (size - at < 4) return result;
  const size_t length = std::min<size_t>(u16(data + at + 2), size - at - 4);
  FilePass pass;
  if (!readFilePass(data + at + 4, length, biff8, pass, result)) return result;
  std::unique_ptr<BodyCipher> cipher;
  Tried tried = tryPassword(pass, kDefaultPassword, cipher);
  result.byDefault = tried == Tried::Opens;
  if (tried == Tried::Fails && password) tried = tryPassword(pass, *password, cipher);
  if (tried == Tried::NoCryptography) {
    result.status = Decryption::Status::NoCryptography;
    return result;
  }
  if (tried == Tried::Fails) {
    result.status = password ? Decryption::Status::WrongPassword : Decryption::Status::NeedsPassword;
    return result;
  }
  // The cipher fails only when the system's library does (it made block 0's
  // keystream a moment ago); the stream, partly decrypted, is then refused.
  if (!decryptRecords(data, size, at, *cipher)) {
    result.status = Decryption::Status::NoCryptography;
    return result;
  }
  result.status = Decryption::Status::Decrypted;
  return result;
}

Decryption decryptStream(vxArray* stream, const std::optional<std::string>& password) {
  return decryptBytes(static_cast<uint8_t*>(vxGetData(stream)),
                      standin::rowsOf(stream) * standin::colsOf(stream), password);
}

RefusalWords decryptionRefusal(const Decryption& decryption, const std::string& subject) {
  const std::string method = encryptionName(decryption.kind);
  switch (decryption.status) {
    case Decryption::Status::NeedsPassword:
      return {"cellsift:encrypted", subject + " is encrypted (" + method +
                                        ") with a password: the default password does not open it, and no "
                                        "password was given"};
    case Decryption::Status::WrongPassword:
      return {"cellsift:encrypted", subject + " is encrypted (" + method +
                                        "): neither the default password nor the password given opens it"};
    case Decryption::Status::Unsupported:
      return {"cellsift:encrypted",
              subject + " is encrypted in a way that cellsift cannot read: " + decryption.detail};
    case Decryption::Status::Damaged:
      return {"cellsift:damaged", subject + " cannot be read: " + decryption.detail + ": it looks damaged"};
    case Decryption::Status::NoCryptography:
      return {"cellsift:encrypted", subject + " is encrypted (" + method +
                                        "), and the system's cryptographic library cannot decrypt it here"};
    case Decryption::Status::Clear:
    case Decryption::Status::Decrypted:
      break;
  }
  return {"", ""};
}

}  // namespace cellsift::reading
