// The reading's decryption of hand-built streams that the tests' own encryptor
// locked: each kind gives back the stream in the clear, byte for byte, and the
// complete reading then reads it; what does not open is refused, the stream
// left as it was and nothing of the host's held.
#include "reading/decryption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stream_builder.h"
#include "support/stream_encryptor.h"
#include "system_crypto.h"

namespace reading = cellsift::reading;
using biffbuild::Body;
using biffbuild::Cipher;
using biffbuild::Locking;
using Status = reading::Decryption::Status;

namespace {

// readComplete wants a callback for its CallResult. These tests judge the value it returns
// instead, so the callback does nothing.
void leaveBe(const standin::CallResult&) {}

// A workbook of one sheet "S" behind a FILEPASS record: some 250 cells, over
// four blocks of the stream, a shared string (BIFF5: a LABEL), and zeros of
// padding after the last record.
std::string lockedPlain(const std::string& filePass, bool biff5) {
  const uint16_t version = biff5 ? biffbuild::kVersion5 : biffbuild::kVersion8;
  biffbuild::StreamBuilder s;
  // FILEPASS follows the globals BOF, ahead of all that is locked. Its body has to come from the
  // same Locking that later encrypts the stream, or the password check and the key would not
  // match.
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, version).record(0x002F, filePass);
  s.record(0x00E1, Body().u16(1200).str());  // INTERFACEHDR, in the clear
  s.boundSheet("S", !biff5);
  // A BIFF8 LABELSST holds only an index, so its text has to stand in the globals' string table. A
  // BIFF5 LABEL carries the text itself and needs no table.
  if (!biff5) s.sst({"locked text"});
  s.eof().sheet(biffbuild::kBof8, version);
  // A NUMBER record takes 18 bytes with its header, so 250 of them fill 4500 bytes and cross
  // several 1024-byte boundaries, where the RC4 kinds change their key. A shorter sheet would
  // leave the later keys untried.
  for (uint16_t r = 0; r < 250; ++r) s.number(r, 1, r * 0.5 + 1);
  if (biff5)
    s.label(3, 0, "locked text");
  else
    s.labelSst(3, 0, 0);
  // The zeros after the last EOF belong to the stream too: the comparisons cover its whole length,
  // so a decryption that ran on into the padding would show.
  s.eof().raw(std::string(40, '\0'));
  return s.bytes();
}

// The locking goes to the encryptor, and the kind is what the decryption has to report after
// reading FILEPASS by itself.
struct Kind {
  const char* what;
  Locking locking;
  reading::Encryption kind;
};

// The third value of a Locking is the key's length in bits and the fourth asks for BIFF5. For XOR,
// 15 characters is the longest password that can open a stream, as the 16-character one refused
// further down shows. A CryptoAPI key length of 0 stands for 40 bits, so those two rows differ
// only in how the header states it.
const Kind kKinds[] = {
    {"XOR, BIFF8", {Cipher::Xor, "password"}, reading::Encryption::Xor},
    {"XOR, BIFF8, an odd length", {Cipher::Xor, "odd"}, reading::Encryption::Xor},
    {"XOR, BIFF8, 15 characters", {Cipher::Xor, "fifteen-letters"}, reading::Encryption::Xor},
    {"XOR, BIFF5", {Cipher::Xor, "secret", 128, true}, reading::Encryption::Xor},
    {"RC4", {Cipher::Rc4, "p4ssw0rd"}, reading::Encryption::Rc4},
    {"RC4, the default password", {Cipher::Rc4, reading::kDefaultPassword}, reading::Encryption::Rc4},
    {"RC4 CryptoAPI, 128-bit", {Cipher::CryptoApi, "Password1234_"}, reading::Encryption::CryptoApi},
    {"RC4 CryptoAPI, 40-bit", {Cipher::CryptoApi, "forty", 40}, reading::Encryption::CryptoApi},
    {"RC4 CryptoAPI, 40-bit as 0", {Cipher::CryptoApi, "forty", 0}, reading::Encryption::CryptoApi},
    {"RC4 CryptoAPI, 56-bit", {Cipher::CryptoApi, "fifty-six", 56}, reading::Encryption::CryptoApi},
    {"RC4 CryptoAPI, the default password",
     {Cipher::CryptoApi, reading::kDefaultPassword},
     reading::Encryption::CryptoApi},
};

// Under wine, which has no RC4, an RC4 workbook is refused as the system's
// library's want, the stream left as it was.
bool refusedForWantOfRc4(const Kind& k, const std::string& plain) {
  // XOR needs nothing from the system's library, so its rows are decrypted under wine as well.
  if (k.locking.cipher == Cipher::Xor || !readingtest::wineLacksRc4()) return false;
  const standin::ArrayPtr stream = standin::makeUint8Row(plain);
  // The record bodies were not encrypted here. The kind is read from FILEPASS and the refusal has
  // to come before any byte changes, so the clear stream serves as well as a locked one.
  const reading::Decryption d = reading::decryptStream(stream.get(), k.locking.password);
  EXPECT_EQ(d.status, Status::NoCryptography);
  EXPECT_EQ(d.kind, k.kind);
  EXPECT_EQ(std::string(static_cast<const char*>(vxGetData(stream.get())), plain.size()), plain);
  const std::string says = reading::decryptionRefusal(d, "book.xls").sentence;
  EXPECT_NE(says.find("the system's cryptographic library cannot decrypt it here"), std::string::npos)
      << says;
  // True tells the caller that this kind has had its checks and is not to be decrypted.
  return true;
}

TEST(Decryption, EachKindGivesBackTheStreamInTheClearAndTheCompleteReadingReadsIt) {
  std::string refused;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    const std::string plain = lockedPlain(biffbuild::filePassBody(k.locking), k.locking.biff5);
    // Refused kinds are gathered and the test goes on, because skipping at once would drop the
    // kinds that can still be decrypted.
    if (refusedForWantOfRc4(k, plain)) {
      refused += std::string(refused.empty() ? "" : "; ") + k.what;
      continue;
    }
    const std::string locked = biffbuild::encrypted(plain, k.locking);
    // Without this check an encryptor that changed nothing would let the comparison with the clear
    // stream pass, though nothing had been decrypted.
    ASSERT_NE(locked, plain);
    // A stream locked with the default password is opened with no password given, so decryptStream
    // has to try the default by itself and say so in byDefault.
    const bool byDefault = k.locking.password == reading::kDefaultPassword;
    const standin::ArrayPtr stream = standin::makeUint8Row(locked);
    const reading::Decryption d =
        reading::decryptStream(stream.get(), byDefault ? std::nullopt : std::optional(k.locking.password));
    EXPECT_EQ(d.status, Status::Decrypted);
    EXPECT_EQ(d.kind, k.kind);
    EXPECT_EQ(d.byDefault, byDefault);
    // The decryption works in place, and the clear stream it must equal still holds the FILEPASS
    // record. That is why the reading afterwards has to be told that the bodies are in the clear.
    EXPECT_EQ(std::string(static_cast<const char*>(vxGetData(stream.get())), locked.size()), plain);

    // The complete reading passes FILEPASS over only when it is told that the
    // bodies are decrypted.
    EXPECT_TRUE(reading::readComplete(stream.get(), "S", &leaveBe).encrypted());
    // The true beside the stream says that its bodies are decrypted. The same bytes without it
    // were refused just above.
    const reading::CompleteRead read = reading::readComplete({stream.get(), true}, "S", &leaveBe);
    ASSERT_TRUE(read.gaveSheet()) << read.result.error.message;
    const vxArray* numbers = read.result.outputs[0].get();
    ASSERT_EQ(standin::rowsOf(numbers), 250u);
    // The numbers lie column by column, so column 1, row 249 of 250 rows is at 1 * 250 + 249 = 499
    // and holds 125.5.
    EXPECT_EQ(standin::doublesOf(numbers)[250 + 249], 249 * 0.5 + 1);  // column 1, row 249
    // The kinds lie row by row, unlike the numbers: with two columns, row 3, column 0 is at 3 * 2
    // + 0 = 6, where the text cell was put.
    EXPECT_EQ(read.kinds()[3 * 2], cellsift::kKindText);
  }
  // The skip comes last, so a failure in a kind that was decrypted is still reported.
  if (!refused.empty())
    GTEST_SKIP() << readingtest::kNoRc4UnderWine
                 << ": not decrypted here, but refused as they must be: " << refused;
}

TEST(Decryption, AStreamThatDoesNotOpenIsRefusedAndLeftAsItWas) {
  // The FILEPASS body and the encryption come from one Locking, so these streams are sound and
  // only the password given can be at fault.
  const auto locked = [](const Locking& l) {
    return biffbuild::encrypted(lockedPlain(biffbuild::filePassBody(l), l.biff5), l);
  };
  // A FILEPASS body of RC4 CryptoAPI with its header's fields set.
  const auto cryptoApi = [](uint32_t headerSize, uint32_t keyBits, uint32_t saltSize, size_t cut = 0) {
    // The header proper is eight 32-bit fields, so 32 is the size that fits. With the 14 bytes
    // before it and the 60 of salt and verifier after it the body has 106 bytes, and a cut of 1
    // takes the last byte of the verifier's hash.
    std::string body = Body().u16(1).u16(2).u16(2).u32(4).u32(headerSize).str() +
                       Body().u32(4).u32(0).u32(0x6801).u32(0x8004).u32(keyBits).u32(1).u32(0).u32(0).str() +
                       Body().u32(saltSize).zeros(32).u32(20).zeros(20).str();
    // Nothing is encrypted, since each case built this way has to be refused for its header before
    // a password is tried.
    return lockedPlain(body.substr(0, body.size() - cut), false);
  };
  // An RC4 body has 54 bytes: 6 of type and version, then salt, verifier and its hash of 16 each.
  // The case that keeps 53 lacks just the last one.
  const std::string rc4Body = biffbuild::filePassBody({Cipher::Rc4, "right"});
  struct Case {
    const char* what;
    std::string stream;
    std::optional<std::string> password;
    Status status;
    const char* identifier;
    const char* says;
  };
  // The sizes are picked to catch careless arithmetic. 0xFFFFFFF0 plus 16 wraps to 0 in 32 bits,
  // so a bounds check by a 32-bit sum could let it through. A key of 2^32 - 8 bits is a multiple
  // of 8, so only a check of the range refuses it, while 41 bits lies within the range and fails
  // as no whole number of bytes. In BIFF5 the XOR body has no type field, so two bytes are already
  // a cut one.
  const Case cases[] = {
      {"XOR, no password", locked({Cipher::Xor, "right"}), std::nullopt, Status::NeedsPassword,
       "cellsift:encrypted", "the default password does not open it, and no password was given"},
      {"XOR, a wrong password", locked({Cipher::Xor, "right"}), "wrong", Status::WrongPassword,
       "cellsift:encrypted", "neither the default password nor the password given opens it"},
      {"XOR, a password of 16 characters", locked({Cipher::Xor, "right"}), "sixteen-letters!",
       Status::WrongPassword, "cellsift:encrypted", "neither the default"},
      {"XOR, BIFF5, a wrong password", locked({Cipher::Xor, "right", 128, true}), "Right",
       Status::WrongPassword, "cellsift:encrypted", "(XOR obfuscation)"},
      {"RC4, a wrong password", locked({Cipher::Rc4, "right"}), "righ", Status::WrongPassword,
       "cellsift:encrypted", "(RC4)"},
      {"RC4, the empty password", locked({Cipher::Rc4, "right"}), "", Status::WrongPassword,
       "cellsift:encrypted", "(RC4)"},
      {"RC4 CryptoAPI, a wrong password", locked({Cipher::CryptoApi, "right", 40}), "wrong",
       Status::WrongPassword, "cellsift:encrypted", "(RC4 CryptoAPI)"},
      {"XOR, FILEPASS cut", lockedPlain(Body().u16(0).u16(1).str(), false), "x", Status::Damaged,
       "cellsift:damaged", "its FILEPASS record is cut short"},
      {"XOR, BIFF5, FILEPASS cut", lockedPlain(Body().u16(1).str(), true), "x", Status::Damaged,
       "cellsift:damaged", "its FILEPASS record is cut short"},
      {"RC4, FILEPASS cut", lockedPlain(rc4Body.substr(0, 53), false), "right", Status::Damaged,
       "cellsift:damaged", "its FILEPASS record is cut short"},
      {"RC4 CryptoAPI, its verifier cut", cryptoApi(32, 128, 16, 1), "x", Status::Damaged, "cellsift:damaged",
       "cut short"},
      {"RC4 CryptoAPI, a header past FILEPASS", cryptoApi(0xFFFFFFF0, 128, 16), "x", Status::Damaged,
       "cellsift:damaged", "encryption header does not fit"},
      {"RC4 CryptoAPI, a header too short", cryptoApi(8, 128, 16), "x", Status::Damaged, "cellsift:damaged",
       "encryption header does not fit"},
      {"RC4 CryptoAPI, a salt of 4 GiB", cryptoApi(32, 128, 0xFFFFFFFF), "x", Status::Damaged,
       "cellsift:damaged", "salt is not of 16 bytes"},
      {"RC4 CryptoAPI, a key of 4096 bits", cryptoApi(32, 4096, 16), "x", Status::Unsupported,
       "cellsift:encrypted", "a key of 4096 bits"},
      {"RC4 CryptoAPI, a key of 2^32 - 8 bits", cryptoApi(32, 0xFFFFFFF8, 16), "x", Status::Unsupported,
       "cellsift:encrypted", "a key of 4294967288 bits"},
      {"RC4 CryptoAPI, a key of 8 bits", cryptoApi(32, 8, 16), "x", Status::Unsupported, "cellsift:encrypted",
       "a key of 8 bits"},
      {"RC4 CryptoAPI, a key of 41 bits", cryptoApi(32, 41, 16), "x", Status::Unsupported,
       "cellsift:encrypted", "a key of 41 bits"},
      {"RC4 version 5.2", lockedPlain(Body().u16(1).u16(5).u16(2).zeros(60).str(), false), "x",
       Status::Unsupported, "cellsift:encrypted", "RC4 version 5.2"},
      {"encryption type 2", lockedPlain(Body().u16(2).zeros(60).str(), false), "x", Status::Unsupported,
       "cellsift:encrypted", "encryption type 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counts are taken before the inner block, which frees the stream and the results at its
    // end. Anything still held after it was leaked by the decryption or the reading.
    const size_t arrays = standin::liveArrayCount(), blocks = standin::liveBlockCount();
    {
      const standin::ArrayPtr stream = standin::makeUint8Row(c.stream);
      const reading::Decryption d = reading::decryptStream(stream.get(), c.password);
      // Under wine, which has no RC4, a password is not tried but refused for
      // the want of it.
      const bool noRc4 = c.status == Status::WrongPassword && d.kind != reading::Encryption::Xor &&
                         readingtest::wineLacksRc4();
      // Only the wrong-password cases change under wine. Damaged and unsupported headers have to
      // be recognised without RC4, so their status stays the same there.
      const Status status = noRc4 ? Status::NoCryptography : c.status;
      EXPECT_EQ(d.status, status);
      EXPECT_FALSE(d.opened());
      // A want of cryptography is no want of a password: asking for another would not help.
      EXPECT_EQ(d.needsPassword(), status == Status::NeedsPassword || status == Status::WrongPassword);
      // Even after the default and the given password have both been tried, no byte may differ.
      EXPECT_EQ(std::string(static_cast<const char*>(vxGetData(stream.get())), c.stream.size()), c.stream);
      const reading::RefusalWords words = reading::decryptionRefusal(d, "book.xls");
      EXPECT_STREQ(words.identifier, c.identifier);
      EXPECT_TRUE(words.sentence.starts_with("book.xls ")) << words.sentence;
      EXPECT_NE(words.sentence.find(noRc4 ? "cannot decrypt it here" : c.says), std::string::npos)
          << words.sentence;
      EXPECT_EQ(words.sentence.find('\n'), std::string::npos);
      // Read as it is, the stream is refused as encrypted.
      EXPECT_TRUE(reading::readComplete(stream.get(), "S", &leaveBe).encrypted());
    }
    EXPECT_EQ(standin::liveArrayCount(), arrays);
    EXPECT_EQ(standin::liveBlockCount(), blocks);
  }
}

TEST(Decryption, AStreamInTheClearIsLeftAsItIs) {
  const std::string plain = biffbuild::workbook({{"S", biffbuild::numberRecord(0, 0, 1)}});
  // The short streams end inside the first record's header: three bytes, none, and a BOF's type
  // with no length after it. The length of 2 is given so that the string takes exactly those two
  // bytes.
  for (const std::string& stream : {plain, plain.substr(0, 3), std::string(), std::string("\x09\x08", 2)}) {
    // decryptBytes may write through its pointer, so it gets a copy and the original stays for the
    // comparison.
    std::string bytes = stream;
    const reading::Decryption d =
        reading::decryptBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), "x");
    EXPECT_EQ(d.status, Status::Clear);
    EXPECT_EQ(bytes, stream);
  }
}

}  // namespace
