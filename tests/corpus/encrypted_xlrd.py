#!/usr/bin/python3
"""The cellsift command on the encrypted workbooks of the corpus, against xlrd
reading a copy that a decryptor of this script's own made.

The corpus's encrypted/PROVENANCE.md names each file's encryption and its
password (or none: the default password opens it); its last word on
real/password_2002_40_xor.xls gives that file's. For each file the command
reads the .xls itself:

  cellsift --format json --all-sheets [--password-file FILE] -- NAME.xls

(the default password tried, without --password-file, where the provenance
gives none), and xlrd reads NAME.xls.biff, the workbook stream as stored,
decrypted here (XOR obfuscation; RC4 with MD5; RC4 CryptoAPI with SHA-1;
hashlib's digests and a few lines of RC4) with its FILEPASS record's ID
changed to one that no reader knows. Every cell of every sheet is compared
as complete_xlrd.py compares them; no difference is allowed. The command
must also refuse each file that needs a password when given a wrong one
(exit status 2, one line that names the default password and
--password-file).

Exit status: 0 all files pass, 1 some fail, 77 the corpus's encrypted folder
is not there.
"""

import argparse
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile

from complete_xlrd import FileCheck
from corpus_common import SKIP, records

FILEPASS, BOUNDSHEET = 0x002F, 0x0085
NEUTRAL_ID = 0x0FFF  # FILEPASS's place taken by a record no reader knows
CLEAR_IDS = {0x0809, FILEPASS, 0x0194, 0x0195, 0x00E1, 0x0196, 0x0138}


def passwords(corpus):
    """[(path of the .xls, password or None)] from encrypted/PROVENANCE.md."""
    with open(os.path.join(corpus, "encrypted", "PROVENANCE.md"), encoding="utf-8") as f:
        text = f.read()
    out = []
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 7 or not cells[0].endswith(".xls"):
            continue
        given = re.match(r"`([^`]*)`", cells[6])
        out.append((os.path.join(corpus, "encrypted", cells[0]), given.group(1) if given else None))
    for name, password in re.findall(r"`corpus/real/([^`]+\.xls)` \([^)]*password `([^`]+)`\)", text):
        out.append((os.path.join(corpus, "real", name), password))
    return out


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


# The XOR obfuscation's key tables: the first key of each password length, and
# the matrix whose rows of seven each follow from their first by a doubling
# under the polynomial 0x1021.
XOR_FIRST = [0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139, 0xD40F, 0x84F9,
             0x280C, 0xA96A, 0x4EC3]
XOR_ROWS = [0xAEFC, 0x7B61, 0x4563, 0x0375, 0xD849, 0x6F45, 0xEB23, 0x47D3, 0xB861, 0x45A0, 0xAA51, 0x76B4,
            0x3730, 0x3331, 0x1021]
XOR_PAD = [0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80, 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00]


def xor_array(password):
    matrix = []
    for v in XOR_ROWS:
        for _ in range(7):
            matrix.append(v)
            v = ((v << 1) & 0xFFFF) ^ (0x1021 if v & 0x8000 else 0)
    key, element = XOR_FIRST[len(password) - 1], len(matrix) - 1
    for c in reversed(password):
        for _ in range(7):
            if c & 0x40:
                key ^= matrix[element]
            c, element = (c << 1) & 0xFF, element - 1
    ror = lambda b: ((b >> 1) | (b << 7)) & 0xFF
    source = list(password) + XOR_PAD[:16 - len(password)]  # the password, then the pad from its start
    array = [ror(source[i] ^ (key & 0xFF if i % 2 == 0 else key >> 8)) for i in range(16)]
    return key, array


def decrypted(stream, password):
    """The stream decrypted, FILEPASS's ID neutralised."""
    data = bytearray(stream)
    at, body = next((p, b) for p, rid, b in records(stream, 0) if rid == FILEPASS)
    biff8 = struct.unpack_from("<H", stream, 4)[0] == 0x0600
    pw = (password or "VelvetSweatshop").encode("utf-16-le")
    if not biff8 or struct.unpack_from("<H", body)[0] == 0:
        key, array = xor_array((password or "VelvetSweatshop").encode("latin-1"))
        assert struct.unpack_from("<H", body, 2 if biff8 else 0)[0] == key, "the XOR key does not match"
        byte = lambda q, b, length: (((b ^ array[(q + length) % 16]) << 3) | ((b ^ array[(q + length) % 16]) >> 5)) & 0xFF
    else:
        major = struct.unpack_from("<H", body, 2)[0]
        if major == 1:
            salt = body[6:22]
            h0 = hashlib.md5(pw).digest()[:5]
            base = hashlib.md5((h0 + salt) * 16).digest()[:5]
            block_key = lambda n: hashlib.md5(base + struct.pack("<I", n)).digest()
        else:
            header_size = struct.unpack_from("<I", body, 10)[0]
            bits = struct.unpack_from("<I", body, 14 + 16)[0] or 40
            salt = body[14 + header_size + 4:14 + header_size + 20]
            h0 = hashlib.sha1(salt + pw).digest()
            block_key = lambda n: (hashlib.sha1(h0 + struct.pack("<I", n)).digest()[:bits // 8] + bytes(16))[
                :16 if bits == 40 else bits // 8]
        streams = {}

        def byte(q, b, length):
            block = q // 1024
            if block not in streams:
                streams[block] = rc4(block_key(block), bytes(1024))
            return b ^ streams[block][q % 1024]
    for p, rid, b in records(stream, at):
        if rid in CLEAR_IDS:
            continue
        start = p + 4 + (4 if rid == BOUNDSHEET else 0)
        for q in range(start, p + 4 + len(b)):
            data[q] = byte(q, stream[q], len(b))
    struct.pack_into("<H", data, at, NEUTRAL_ID)
    return bytes(data)


class EncryptedCheck(FileCheck):
    def __init__(self, path, password, cellsift, folder):
        super().__init__(os.path.basename(path), path, cellsift, 10)
        self.password = password
        self.password_file = None
        if password is not None:
            self.password_file = os.path.join(folder, self.name + ".password")
            with open(self.password_file, "w", encoding="utf-8") as f:
                f.write(password + "\n")

    def peer_bytes(self):
        with open(self.path + ".biff", "rb") as f:
            return decrypted(f.read(), self.password)

    def command_options(self):
        return ["--password-file", self.password_file] if self.password_file else []

    def refuses_a_wrong_password(self):
        if self.password is None:
            return
        argv = self.cellsift + ["--password", self.password + "x", "--", self.path]
        proc = subprocess.run(argv, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        err = proc.stderr.decode("utf-8", "replace")
        if proc.returncode != 2 or proc.stdout or err.count("\n") != 1 or "default password" not in err \
                or "--password-file" not in err:
            self.fail("a wrong password: exit status %d, standard error %r" % (proc.returncode, err))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cellsift", required=True, help="the cellsift command")
    parser.add_argument("--corpus", required=True, help="the corpus folder (holding encrypted/ and real/)")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.corpus, "encrypted", "PROVENANCE.md")):
        print("encrypted: skipped: no %s" % os.path.join(args.corpus, "encrypted", "PROVENANCE.md"))
        return SKIP
    files = [(p, pw) for p, pw in passwords(args.corpus) if os.path.isfile(p) and os.path.isfile(p + ".biff")]
    if not files:
        print("encrypted: FAIL: PROVENANCE.md names no file that is there")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for path, password in files:
            check = EncryptedCheck(path, password, [os.path.abspath(args.cellsift)], folder)
            result = check.run()
            check.refuses_a_wrong_password()
            cells = sum(result["compared"].values())
            if check.problems or cells == 0:
                failed += 1
                print("FAIL %s" % check.name)
                for p in check.problems or ["no cell compared"]:
                    print("  " + p)
            else:
                print("ok   %s (%s): %d sheets, %d cells equal" % (
                    check.name, "password given" if password else "the default password", result["sheets"], cells))
    print("%d passed, %d failed" % (len(files) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
