// An encrypted workbook stream decrypted in place. A BIFF5-8 workbook whose
// globals hold a FILEPASS record has every record body after it scrambled, by
// one of three methods that FILEPASS names:
//   XOR obfuscation  BIFF5 (a body of 4 bytes: key, verifier) and BIFF8
//                    (encryption type 0): a 16-byte array made from the password
//   RC4              BIFF8, FILEPASS version 1.1: MD5 of the password and salt,
//                    a 40-bit key
//   RC4 CryptoAPI    BIFF8, versions 2.2, 3.2, 4.2: SHA-1 of the salt and the
//                    password, keys of 40 to 128 bits
// The record headers stay in the clear, and so do the bodies of BOF, FILEPASS,
// USREXCL, FILELOCK, INTERFACEHDR, RRDINFO and RRDHEAD and the first 4 bytes of
// BOUNDSHEET (the sheet's stream position). RC4 is keyed afresh for every
// 1024-byte block of the stream, by the block's number, and a byte's place in
// its block is its place in the keystream; the XOR array is applied by the
// byte's stream position. So a byte decrypts the same whatever was decrypted
// before it.
//
// The default password, which a workbook protected only against writing is
// encrypted with, is tried first; then the password given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "reading/complete_call.h"
#include "standin/host.h"

namespace cellsift::reading {

// The password that Excel encrypts a workbook with when it is protected only
// against writing, and that readers try without asking.
constexpr const char* kDefaultPassword = "VelvetSweatshop";

enum class Encryption { None, Xor, Rc4, CryptoApi };

// The name of a method in messages: "XOR obfuscation", "RC4", "RC4 CryptoAPI".
const char* encryptionName(Encryption kind);

struct Decryption {
  enum class Status {
    Clear,           // no FILEPASS record: the stream is left as it is
    Decrypted,       // decrypted in place
    NeedsPassword,   // the default password does not open it, and none was given
    WrongPassword,   // neither the default nor the password given opens it
    Unsupported,     // a method, version or key size that cellsift does not read
    Damaged,         // the FILEPASS record is cut short or its sizes do not hold
    NoCryptography,  // the system's cryptographic library lacks a method needed
  };
  Status status = Status::Clear;
  Encryption kind = Encryption::None;
  bool byDefault = false;  // Decrypted with the default password
  std::string detail;      // Unsupported, Damaged: what was found

  // The stream can be read: in the clear, or decrypted.
  bool opened() const { return status == Status::Clear || status == Status::Decrypted; }
  // A password would open it: the one given, or none, is not its password.
  bool needsPassword() const { return status == Status::NeedsPassword || status == Status::WrongPassword; }
};

// Decrypts the `size` bytes at `data`, a workbook stream, in place when its
// globals hold a FILEPASS record and the default password or `password`
// (UTF-8) opens it. Unless it returns Decrypted the stream must not be read;
// the bytes are left as they were but after NoCryptography.
Decryption decryptBytes(uint8_t* data, size_t size, const std::optional<std::string>& password);
// The same for a stream as the plug-in's input (a 1 x n uint8 array).
Decryption decryptStream(vxArray* stream, const std::optional<std::string>& password);

// Why a stream that did not open is refused, about `subject` (the file's name,
// "the workbook"), in one sentence without a line end, and the identifier:
// cellsift:encrypted, or cellsift:damaged for a FILEPASS record that does not
// hold. Each face adds how its reader gives a password.
RefusalWords decryptionRefusal(const Decryption& decryption, const std::string& subject);

}  // namespace cellsift::reading
