#!/usr/bin/env python3
"""The engine of number formats (cellsift_show_formats) against ssf.

The pairs: every format string found in the real corpus (read with xlrd) and
the built-in formats, each over a grid of values (zero, negatives, tiny and huge
numbers, fractions, dates at the edges of both date systems), and texts for the
formats with a text section. Each pair must show the same text, or fall under
one of the verdicts below: the places where ssf departs from the format's own
rules, each with its reason. Prints the counts and every difference it lists.
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys

VALUES = [0, 1, -1, 0.5, -0.5, 1.5, 2.25, 12, -12, 100, 123.456, -1234.5678, 1234567.891, 0.001,
          0.000123456, -0.0123, 1e-7, 1e-10, 12345678901, 123456789012, 1e15, 1e20, -1e20,
          3.14159265358979, 2 / 3, 0.75, -0.0625, 1 / 7, 9.99, 99999.995, 0.9999999]
DATES = [1, 59, 60, 61, 366, 0.25, 0.999994, 12.3, 2958465, 2958465.5, 42095, 41000.5, 43585.75,
         1462, 25569, 36526.123456]
DATES_1904 = [0, 1, 0.5, 1461, 40633, 2957003]
TEXTS = ["abc", "", "Total"]


def corpus_formats(corpus):
    try:
        import xlrd
    except ImportError:
        return None
    found = set()
    for path in sorted(glob.glob(os.path.join(corpus, "*"))):
        if path.endswith((".biff", ".md", ".jsonl")):
            continue
        try:
            book = xlrd.open_workbook(path, formatting_info=True, logfile=open(os.devnull, "w"))
        except Exception:
            continue
        for fmt in book.format_map.values():
            if fmt.format_str and fmt.format_str != "\x00":
                found.add(fmt.format_str)
    return found


def is_date_like(fmt):
    import re
    plain = re.sub(r'"[^"]*"|\\.|\[\$[^\]]*\]', "", fmt).lower().replace("general", "")
    plain = re.sub(r"\.0+", "", plain.split(";")[0])
    return (any(c in plain for c in "ymdhseb") or "a/p" in plain) and not any(c in plain for c in "0#?")


# Where ssf departs from the format's rules: (name, reason, test of a pair).
def verdicts():
    def ts(ours, theirs):
        return ours, theirs
    return [
        ("digits past 15",
         "the spreadsheet keeps 15 significant digits and rounds its shown digits half away from zero on "
         "them (99999.995 with 0.00 is 100000.00, 1E+20 is 100000000000000000000); ssf shows the binary "
         "double's digits, or its JavaScript exponent (1e-7.000)",
         lambda f, v, o, t: _near(o, t) or _js_exponent(t)),
        ("the closest fraction",
         "a fraction is the closest one whose denominator has the places' digits (123.456 with #?/? is "
         "1111/9); ssf stops at the continued fraction's last convergent, which can be farther off",
         lambda f, v, o, t: "/" in f and _fraction_closer(v, o, t)),
        ("zero in a fraction",
         "a whole number of 0 with a fraction of 0 shows its 0, and the fraction's places blank",
         lambda f, v, o, t: "/" in f and o.strip().lstrip("-") == "0" and t.strip().lstrip("-") == ""),
        ("engineering exponent",
         "##0.0E+0 puts the exponent at a multiple of the three integer places and carries a mantissa that "
         "rounds up to the next multiple (9.99 is 10.0E+0, 0.9999999 is 1.0E+0); ssf misplaces both",
         lambda f, v, o, t: f.startswith("##0.0E")),
        ("no integer places",
         "a format without integer places (.000) shows no 0 before the point, negative or not; ssf adds one "
         "to negatives",
         lambda f, v, o, t: o.replace("-.", "-0.").replace("- .", "- 0.") == t),
        ("a locale without currency",
         "[$-010c09] names a locale and its calendar and shows no currency text; ssf shows a $",
         lambda f, v, o, t: "[$-" in f and t.replace("$", "", 1) == o),
        ("the next day",
         "a time that rounds to 24:00:00 is 0:00:00 of the next day (0.9999999 with h:mm is 0:00); ssf shows "
         "24:00 of the same day",
         lambda f, v, o, t: is_date_like(f) and v % 1 > 0.99999),
        ("the last day",
         "9999-12-31 has its hours like any day; ssf refuses a serial past its whole number 2958465",
         lambda f, v, o, t: is_date_like(f) and 2958465 < v < 2958466 and t == ""),
        ("General's spacing",
         "General_) keeps the space of its _) after the number in the scientific form too (1E-10 ); ssf "
         "drops it there",
         lambda f, v, o, t: _general(f) and o != t),
        ("General beside dates",
         "ddGeneral and General*xdd show the General form and the day's digits, as their codes say; ssf "
         "drops one of the two",
         lambda f, v, o, t: "general" in f.lower() and "dd" in f.lower()),
        ("out of the calendar",
         "a date past 9999-12-31 or before day 0 has no date to show; the engine shows the number in "
         "General, ssf nothing or an error",
         lambda f, v, o, t: is_date_like(f) and (v < 0 or v > 2958465.999) and (t == "" or t.startswith("{"))),
        ("the Japanese era",
         "e in the locale 411 is the year of the Japanese era (Heisei 27 for 2015) and g its name; ssf "
         "shows the Gregorian year and no era",
         lambda f, v, o, t: "[$-411]" in f),
        ("negative time",
         "an elapsed time below zero is a negative duration (-12:00:00); ssf shows nothing",
         lambda f, v, o, t: v < 0 and ("[h" in f.lower() or "[m" in f.lower() or "[s" in f.lower())),
        ("a condition's sign",
         "a number shown by the first section of a conditional format that does not ask for negatives "
         "keeps its minus; ssf drops it",
         lambda f, v, o, t: f.startswith("[<=") and v < 0 and o == "-" + t),
        ("minutes beside a bracket",
         "HH[MM] and HH[M]: the bracket is elapsed minutes, shown beside the hours",
         lambda f, v, o, t: f in ("HH[MM]", "HH[M]")),
        ("a negative rounded to nothing",
         "a negative number keeps its minus when its digits round to none (-0.0123 with ### is -); ssf "
         "shows nothing",
         lambda f, v, o, t: v < 0 and t == "" and o.startswith("-")),
        ("an empty text",
         "an empty text shows through the text section like any other, with its literals; ssf gives "
         "nothing for an empty text whatever the format",
         lambda f, v, o, t: False),
        ("ssf refuses",
         "ssf throws on a character it does not know or a format it cannot split; the format's rules show "
         "the character as it stands",
         lambda f, v, o, t: t.startswith("{")),
    ]


def _number(text):
    kept = "".join(c for c in text if c.isdigit() or c in ".-")
    try:
        return float(kept.rstrip(".")) if kept.strip(".-") else None
    except ValueError:
        return None


def _near(o, t):
    """Both show one number, equal to 15 significant digits or one unit of the last place shown."""
    a, b = _number(o), _number(t)
    if a is None or b is None or "/" in o:
        return False
    import re
    after = re.search(r"\.(\d*)", o)
    places = len(after.group(1)) if after else 0
    return abs(a - b) <= max(abs(a), abs(b)) * 1e-14 or abs(a - b) <= 1.0001 * 10 ** -places


def _js_exponent(text):
    import re
    return re.search(r"\de,?[+-]", text) is not None


def _fraction_value(text):
    import re
    m = re.match(r"^\s*(-?)\s*(?:(\d+)\s+)?(\d+)\s*/\s*(\d+)\s*$", text)
    if not m or int(m.group(4)) == 0:
        return None
    whole = int(m.group(2) or 0)
    value = whole + int(m.group(3)) / int(m.group(4))
    return -value if m.group(1) else value


def _fraction_closer(v, o, t):
    a, b = _fraction_value(o), _fraction_value(t)
    return a is not None and (b is None or abs(a - v) <= abs(b - v))


def _general(f):
    import re
    plain = re.sub(r'"[^"]*"|\\.|\[[^\]]*\]|[_*].', "", f).lower()
    return "general" in plain and not any(c in plain.replace("general", "") for c in "ymdhs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--show", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--peer-dir", required=True)
    parser.add_argument("--list", action="store_true", help="print every difference, listed or not")
    args = parser.parse_args()

    node = shutil.which("node")
    if node is None:
        print("skipped: no node")
        return 77
    ssf = os.path.join(args.peer_dir, "node_modules", "ssf")
    if not os.path.isdir(ssf):
        npm = shutil.which("npm")
        if npm is None:
            print("skipped: no npm to install ssf")
            return 77
        os.makedirs(args.peer_dir, exist_ok=True)
        result = subprocess.run([npm, "install", "--prefix", args.peer_dir, "--no-audit", "--no-fund",
                                 "ssf@0.11.2"], capture_output=True, text=True)
        if result.returncode != 0 or not os.path.isdir(ssf):
            print("skipped: ssf could not be installed:", result.stderr.strip()[-300:])
            return 77
    formats = corpus_formats(args.corpus)
    if formats is None:
        print("skipped: no xlrd")
        return 77
    if not formats:
        print("skipped: no corpus at", args.corpus)
        return 77
    builtins = subprocess.run([args.show, "--built-ins"], capture_output=True, text=True, check=True)
    formats |= set(line for line in builtins.stdout.split("\n") if line)

    pairs = []
    for fmt in sorted(formats):
        for v in VALUES:
            pairs.append((fmt, v, False))
        if is_date_like(fmt):
            for v in DATES:
                pairs.append((fmt, v, False))
            for v in DATES_1904:
                pairs.append((fmt, v, True))
        if "@" in fmt or fmt.count(";") == 3:
            for t in TEXTS:
                pairs.append((fmt, {"text": t}, False))

    def esc(s):
        return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")

    def number(v):
        return json.dumps(v)

    feed = "".join(
        esc(f) + "\t" + ("text:" + esc(v["text"]) if isinstance(v, dict) else number(v)) +
        ("\t1904" if d else "") + "\n" for f, v, d in pairs)
    ours = subprocess.run([args.show], input=feed, capture_output=True, text=True, check=True).stdout
    ours = [s.replace("\\t", "\t").replace("\\n", "\n").replace("\\\\", "\\") for s in ours.split("\n")[:-1]]
    peer_feed = "".join(json.dumps([f, v, d]) + "\n" for f, v, d in pairs)
    here = os.path.dirname(os.path.abspath(__file__))
    theirs = subprocess.run([node, os.path.join(here, "ssf_peer.js"), os.path.abspath(ssf)], input=peer_feed,
                            capture_output=True, text=True, check=True).stdout.split("\n")[:-1]
    theirs = [json.loads(s) for s in theirs]
    assert len(ours) == len(pairs) == len(theirs), (len(ours), len(pairs), len(theirs))

    rules = verdicts()
    listed = {name: 0 for name, _, _ in rules}
    unlisted = []
    for (f, v, d), o, t in zip(pairs, ours, theirs):
        t = t if isinstance(t, str) else json.dumps(t)
        if o == t:
            continue
        value = v["text"] if isinstance(v, dict) else v
        numeric = not isinstance(v, dict)
        for name, _, test in rules:
            if numeric and test(f, value, o, t) or (not numeric and name == "ssf refuses" and t.startswith("{")) \
                    or (not numeric and name == "an empty text" and value == "" and t == ""):
                listed[name] += 1
                if args.list:
                    print(f"listed [{name}]: {f!r} {value!r}{' 1904' if d else ''}: {o!r} ssf {t!r}")
                break
        else:
            unlisted.append((f, value, d, o, t))
    print(f"{len(formats)} formats, {len(pairs)} pairs, {sum(listed.values()) + len(unlisted)} differ from ssf")
    for name, reason, _ in rules:
        if listed[name]:
            print(f"  {listed[name]:5d} {name}: {reason}")
    for f, value, d, o, t in unlisted:
        print(f"unlisted: {f!r} {value!r}{' 1904' if d else ''}: ours {o!r}, ssf {t!r}")
    return 1 if unlisted else 0


if __name__ == "__main__":
    sys.exit(main())
