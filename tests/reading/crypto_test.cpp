// The system's digests and RC4, as the decryption takes them (reading/crypto.h:
// nettle, or CNG on Windows), against answers that Python's hashlib and the
// cryptography package's ARC4 give (the RC4 ones are RFC 6229's).
#include "reading/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system_crypto.h"

namespace crypto = cellsift::reading::crypto;

namespace {

std::string hexOf(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(SystemCrypto, DigestsGiveTheKnownAnswers) {
  // 1000 bytes: many of the digests' 64-byte blocks, and a part one at the end.
  std::string longer;
  for (int i = 0; i < 1000; ++i) longer += static_cast<char>((i * 7 + 3) % 256);
  struct Case {
    std::string data;
    const char* md5;
    const char* sha1;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {longer, "10046f077f2082ac19676b8079f1cb1a", "4231a8a50a10fa9758db8ec71fdef855b751048a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    const auto* data = reinterpret_cast<const uint8_t*>(c.data.data());
    uint8_t md5[crypto::kMd5Size], sha1[crypto::kSha1Size];
    ASSERT_TRUE(crypto::md5(data, c.data.size(), md5));
    ASSERT_TRUE(crypto::sha1(data, c.data.size(), sha1));
    EXPECT_EQ(hexOf(md5, sizeof md5), c.md5);
    EXPECT_EQ(hexOf(sha1, sizeof sha1), c.sha1);
  }
}

// A block's keystream, as the decryption takes it: 1024 bytes from a fresh key,
// its first 16 and its last 16 checked; each call starts afresh, so the second
// call of a key gives what the first gave.
TEST(SystemCrypto, Rc4GivesEachKeysKnownKeystreamAfreshOnEveryCall) {
  struct Case {
    const char* key;
    const char* first;
    const char* last;  // bytes 1008 to 1023
  };
  const Case cases[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a8", "45129048e6a0ed0b56b490338f078da5"},
      {"833222772a", "80ad97bdc973df8a2e879e92a497efda", "6da453dbf81e82334a3d8866cb50a1e3"},
      {"01020304050607", "293f02d47f37c9b633f2af5285feb46b", "f3b9a7e3b297bf9ad804512f9063eff1"},
      {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b97",
       "e7a72574f8782ae26aabcf9ebcd66065"},
  };
  if (readingtest::wineLacksRc4()) {
    // What the decryption meets in its place: a failure, for every key.
    for (const Case& c : cases) {
      const std::vector<uint8_t> key = bytesOf(c.key);
      uint8_t keystream[16];
      EXPECT_FALSE(crypto::rc4Keystream(key.data(), key.size(), keystream, sizeof keystream));
    }
    GTEST_SKIP() << readingtest::kNoRc4UnderWine << ": its keystreams are not checked here";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::vector<uint8_t> key = bytesOf(c.key);
    for (int call = 0; call < 2; ++call) {
      uint8_t keystream[1024];
      ASSERT_TRUE(crypto::rc4Keystream(key.data(), key.size(), keystream, sizeof keystream));
      EXPECT_EQ(hexOf(keystream, 16), c.first);
      EXPECT_EQ(hexOf(keystream + 1008, 16), c.last);
    }
  }
  // The key sizes that every build takes, and no others.
  const std::vector<uint8_t> key(crypto::kRc4MaxKeySize + 1, 7);
  uint8_t keystream[4];
  EXPECT_TRUE(crypto::rc4Keystream(key.data(), crypto::kRc4MinKeySize, keystream, sizeof keystream));
  EXPECT_TRUE(crypto::rc4Keystream(key.data(), crypto::kRc4MaxKeySize, keystream, sizeof keystream));
  EXPECT_FALSE(crypto::rc4Keystream(key.data(), 0, keystream, sizeof keystream));
  EXPECT_FALSE(crypto::rc4Keystream(key.data(), crypto::kRc4MaxKeySize + 1, keystream, sizeof keystream));
}

}  // namespace
