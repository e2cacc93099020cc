#!/usr/bin/env python3
"""Writes code_pages.txt: the character of every byte of every code page that
the command converts from, as Python's codecs give it, each byte alone.

Run it again (python3 tests/reading/make_code_pages.py) when the command learns a
code page; the table is committed so that the tests need no Python.

One line a code page: its CODEPAGE number, the iconv name the command opens it
by, then each byte whose character is not the code point of the byte's own value:
  BB=XXXX   the byte is the character U+XXXX
  BB=-      the byte alone is no character (unmapped, or the first byte of a
            two-byte character): U+FFFD
"""
import codecs
import os

# CODEPAGE number: (the command's iconv name, the Python codec of the same table).
PAGES = {
    367: ("ASCII", "ascii"),
    437: ("CP437", "cp437"),
    708: ("ASMO-708", "iso8859_6"),
    737: ("CP737", "cp737"),
    775: ("CP775", "cp775"),
    850: ("CP850", "cp850"),
    852: ("CP852", "cp852"),
    855: ("CP855", "cp855"),
    857: ("CP857", "cp857"),
    858: ("CP858", "cp858"),
    860: ("CP860", "cp860"),
    861: ("CP861", "cp861"),
    862: ("CP862", "cp862"),
    863: ("CP863", "cp863"),
    864: ("CP864", "cp864"),
    865: ("CP865", "cp865"),
    866: ("CP866", "cp866"),
    869: ("CP869", "cp869"),
    874: ("CP874", "cp874"),
    932: ("CP932", "cp932"),
    936: ("CP936", "cp936"),
    949: ("CP949", "cp949"),
    950: ("CP950", "cp950"),
    1200: ("ISO-8859-1", "latin_1"),
    1250: ("CP1250", "cp1250"),
    1251: ("CP1251", "cp1251"),
    1252: ("CP1252", "cp1252"),
    1253: ("CP1253", "cp1253"),
    1254: ("CP1254", "cp1254"),
    1255: ("CP1255", "cp1255"),
    1256: ("CP1256", "cp1256"),
    1257: ("CP1257", "cp1257"),
    1258: ("CP1258", "cp1258"),
    1361: ("JOHAB", "johab"),
    10000: ("MACINTOSH", "mac_roman"),
    10007: ("MAC-CYRILLIC", "mac_cyrillic"),
    10029: ("MAC-CENTRALEUROPE", "mac_latin2"),
    10079: ("MAC-IS", "mac_iceland"),
    32768: ("MACINTOSH", "mac_roman"),
    32769: ("CP1252", "cp1252"),
}

# Where the command departs from Python's codec, and why.
DEPARTURES = {
    # GBK as Python has it leaves 0x80 out; Windows' code page 936, which wrote
    # the workbook, has the euro sign there.
    (936, 0x80): 0x20AC,
}


def character(page, codec, byte):
    if (page, byte) in DEPARTURES:
        return DEPARTURES[page, byte]
    try:
        text = bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return None
    assert len(text) == 1, (page, byte, text)
    return ord(text)


def main():
    lines = [
        "# Written by make_code_pages.py from Python's codecs: see there for the layout.",
    ]
    for page, (name, codec) in sorted(PAGES.items()):
        codecs.lookup(codec)
        fields = [str(page), name]
        for byte in range(256):
            cp = character(page, codec, byte)
            if cp is None:
                fields.append("%02X=-" % byte)
            elif cp != byte:
                fields.append("%02X=%04X" % (byte, cp))
        lines.append(" ".join(fields))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "code_pages.txt")
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
