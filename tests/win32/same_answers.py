#!/usr/bin/python3
"""Runs the Linux and the Windows cellsift command on the same workbook streams
and requires byte-identical --call output (the exact call) and the same exit status;
and, for the streams of the folders, byte-identical complete readings of every
sheet (--format json --all-sheets), and with each cell's shown text (the same
with --shown: every number through its format, which no platform's printf or
locale may change), and the same exit status. The encrypted
workbooks that the corpus's encrypted/PROVENANCE.md names (--encrypted CORPUS)
are read with their passwords, taken from it at run time (--password-file).

For every file: no sheet, every sheet that the file's sheet list names, and the
sheet names that the test programs asked for (FILE.sheets, zero-separated),
each with --outputs 0, 1 and 2. An .xls file whose extracted stream
(FILE.xls.biff) is there too is only run for its sheet list and first sheet:
that checks the container readers (libgsf, ole32), the stream does the rest. Only the stand-in host's own out-of-memory
error may differ, in its message alone (it names the platform's limit), and a
complete reading that needs RC4, which wine's bcrypt lacks: the Windows
command must then refuse it in its own words (counted apart). The Windows
command runs under wine through
cmake/wine-run.sh, which keeps wine's server alive between the runs.

Streams come from directories (*.biff, *.xls) and from test programs run once
with the capture library preloaded (--capture PROGRAM, Linux only), which
records every stream the program hands to the plug-in.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import tempfile

OUTPUTS = (0, 1, 2)


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--linux", required=True, help="the Linux cellsift command")
    p.add_argument("--windows", required=True, help="cellsift.exe of the cross build")
    p.add_argument("--wine-run", required=True, help="cmake/wine-run.sh")
    p.add_argument("--wine-prefix", required=True, help="the wine prefix to use")
    p.add_argument("--streams", action="append", default=[], help="a folder of *.biff / *.xls files")
    p.add_argument("--encrypted", help="a corpus folder whose encrypted/PROVENANCE.md names encrypted workbooks")
    p.add_argument("--capture", action="append", default=[], help="a test program to capture streams from")
    p.add_argument("--capture-lib", help="the capture library (libcellsift_stream_capture.so)")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    p.add_argument("--show", type=int, default=10, help="differences to show in full")
    return p.parse_args()


def capture_streams(args, into):
    if not args.capture:
        return
    if not args.capture_lib:
        sys.exit("same_answers: --capture needs --capture-lib")
    env = dict(os.environ, LD_PRELOAD=args.capture_lib, CELLSIFT_CAPTURE_DIR=into)
    # The sweeps of the fast walk's tests (every prefix and byte change of one
    # workbook, the corpus's streams again) would add thousands of near-copies:
    # the streams of the other tests, and the corpus itself, stand for them.
    sweeps = "-FastWalk.EveryPrefix*:FastWalk.EverySingleByteChange*:FastWalk.RealStreams*"
    for program in args.capture:
        # The program's own verdict is its own test's business; here only its streams count.
        subprocess.run([program, "--gtest_brief=1", "--gtest_filter=" + sweeps], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=False)


def sheet_names(data):
    """The names that a --call result with a cell list in its second slot lists."""
    try:
        result = json.loads(data)
    except ValueError:
        return []
    outputs = result.get("outputs") or []
    if len(outputs) < 2 or outputs[1].get("class") != "cell":
        return []
    return [n.encode("latin-1") for n in outputs[1]["data"] if isinstance(n, str)]


def passable(name):
    """A name that reaches both programs' argv as the same bytes: wine turns the
    command line into UTF-16 and back into the ANSI code page, which keeps
    printable ASCII only."""
    return all(0x20 <= b < 0x7F for b in name) and b'"' not in name and b"\\" not in name


def windows_path(path):
    """A Linux path as wine's drive Z: names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def encrypted_workbooks(corpus, into):
    """{path: password file} for the encrypted workbooks of the corpus and
    their extracted streams (NAME.xls.biff), each password written to a file
    of its own in `into`; none for a file that the default password opens."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus"))
    from encrypted_xlrd import passwords  # the one reading of PROVENANCE.md

    files = {}
    for n, (path, password) in enumerate(passwords(corpus)):
        if not os.path.isfile(path):
            continue
        password_file = None
        if password is not None:
            password_file = os.path.join(into, f"password{n}")
            with open(password_file, "w", encoding="utf-8") as f:
                f.write(password + "\n")
        for p in (path, path + ".biff"):
            if os.path.isfile(p):
                files[p] = password_file
    return files


# The Windows command's words for a workbook whose decryption needs what the
# system's library lacks (RC4, under wine).
NO_CRYPTOGRAPHY = b"the system's cryptographic library cannot decrypt it here"


class Runner:
    def __init__(self, args, password_files):
        self.args = args
        self.password_files = password_files  # a file's path -> the file holding its password

    def linux(self, path, sheet, outputs):
        cmd = [self.args.linux, "--call", "--outputs", str(outputs), "--", path]
        if sheet is not None:
            cmd.append(os.fsdecode(sheet))
        return self._run(cmd)

    def windows(self, path, sheet, outputs):
        cmd = [self.args.wine_run, "--prefix=" + self.args.wine_prefix, self.args.windows,
               "--call", "--outputs", str(outputs), "--", windows_path(path)]
        if sheet is not None:
            cmd.append(os.fsdecode(sheet))
        return self._run(cmd)

    def complete(self, path, windows, shown=False):
        options = ["--format", "json", "--all-sheets"] + (["--shown"] if shown else [])
        password_file = self.password_files.get(path)
        if password_file is not None:
            options += ["--password-file", windows_path(password_file) if windows else password_file]
        if windows:
            cmd = [self.args.wine_run, "--prefix=" + self.args.wine_prefix, self.args.windows,
                   *options, "--", windows_path(path)]
        else:
            cmd = [self.args.linux, *options, "--", path]
        return self._run(cmd)

    @staticmethod
    def _run(cmd):
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, check=False)
        return p.returncode, p.stdout, p.stderr


def container_refused(rc, out, path):
    """The Linux command refused an .xls file whose extracted stream is beside it,
    before any call: a damaged compound file exits 1, as a refused stream does,
    but says so on standard error alone."""
    return rc != 0 and not out and path.endswith(".xls") and os.path.exists(path + ".biff")


def cases_for(runner, path, all_files):
    """The runs for one file, and how many of its sheet names cannot be passed.

    An .xls file whose extracted stream (FILE.xls.biff) is compared too only
    checks the container reader: the sheet list and its first sheet."""
    reference = path
    rc, out, _ = runner.linux(path, None, 2)
    if container_refused(rc, out, path):
        # The Linux container reader refused what the other may read: the
        # extracted stream says what the plug-in must answer.
        reference = path + ".biff"
        rc, out, _ = runner.linux(reference, None, 2)
    names = [None]
    listed = sheet_names(out) if rc == 0 else []
    asked = []
    side = os.path.splitext(path)[0] + ".sheets"
    if os.path.exists(side):
        with open(side, "rb") as f:
            asked = [n for n in f.read().split(b"\0")[:-1]]
    skipped = 0
    for n in listed + asked:
        if n in names:
            continue
        if passable(n):
            names.append(n)
        else:
            skipped += 1
    if path.endswith(".xls") and path + ".biff" in all_files:
        return [(path, reference, n, 2) for n in names[:2]], skipped
    return [(path, reference, n, o) for n in names for o in OUTPUTS], skipped


# Errors of the stand-in host itself whose message tells the platform's limits:
# a grid of 65536 x 65536 doubles overflows a 32-bit size, and goes over the
# memory limit on a 64-bit one. Their identifier must agree, their text may not.
PLATFORM_WORDED = ("standin:outOfMemory",)


def host_limit_error(out):
    try:
        error = json.loads(out).get("error")
    except ValueError:
        return None
    if isinstance(error, dict) and error.get("identifier") in PLATFORM_WORDED:
        return error["identifier"]
    return None


def without_message(out):
    result = json.loads(out)
    result["error"]["message"] = ""
    return json.dumps(result)


def without_file(out):
    """The complete reading's JSON lines without the file's name, which each
    command writes as it was given (a Linux path, a Windows one)."""
    lines = []
    for line in out.splitlines():
        try:
            sheet = json.loads(line)
        except ValueError:
            lines.append(line)
            continue
        if isinstance(sheet, dict):
            sheet.pop("file", None)
        lines.append(json.dumps(sheet, ensure_ascii=False).encode())
    return lines


def compare(runner, case):
    """(case, verdict, linux, windows): verdict "same", "host limit" or "differ"."""
    path, reference, sheet, outputs = case
    if outputs in ("complete", "shown"):
        shown = outputs == "shown"
        linux, windows = runner.complete(reference, False, shown), runner.complete(path, True, shown)
        if container_refused(linux[0], linux[1], path):
            linux = runner.complete(path + ".biff", False, shown)  # as above: the stream says what must come out
        same = linux[0] == windows[0] and without_file(linux[1]) == without_file(windows[1])
        if not same and linux[0] == 0 and windows[0] == 2 and NO_CRYPTOGRAPHY in windows[2]:
            return case, "no rc4", linux, windows
        return case, "same" if same else "differ", linux, windows
    linux = runner.linux(reference, sheet, outputs)
    windows = runner.windows(path, sheet, outputs)
    if linux[0] == windows[0] and linux[1] == windows[1]:
        return case, "same", linux, windows
    if (linux[0] == windows[0] and host_limit_error(linux[1]) is not None
            and host_limit_error(linux[1]) == host_limit_error(windows[1])
            and without_message(linux[1]) == without_message(windows[1])):
        return case, "host limit", linux, windows
    return case, "differ", linux, windows


def describe(case):
    path, reference, sheet, outputs = case
    shown = "(none)" if sheet is None else repr(sheet.decode("latin-1"))
    against = "" if reference == path else f" (Linux read {os.path.basename(reference)})"
    if outputs in ("complete", "shown"):
        return f"{path} --format json --all-sheets{' --shown' if outputs == 'shown' else ''}{against}"
    return f"{path} sheet {shown} --outputs {outputs}{against}"


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main():
    args = parse_args()
    for name in ("linux", "windows", "wine_run", "wine_prefix", "capture_lib"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    args.capture = [os.path.abspath(p) for p in args.capture]
    for program in (args.linux, args.windows):
        if not os.path.isfile(program):
            print(f"same_answers: {program} is not built; nothing to compare")
            return 77
    with tempfile.TemporaryDirectory(prefix="cellsift-streams-") as captured:
        capture_streams(args, captured)
        files = sorted(glob.glob(os.path.join(captured, "*.biff")))
        n_captured = len(files)
        for folder in args.streams:
            if os.path.isdir(folder):
                files += sorted(glob.glob(os.path.join(folder, "*.biff")) + glob.glob(os.path.join(folder, "*.xls")))
            else:
                print(f"same_answers: no folder {folder}, passed over")
        encrypted = {}
        if args.encrypted:
            encrypted = encrypted_workbooks(os.path.abspath(args.encrypted), captured)
            files += sorted(set(encrypted) - set(files))
        runner = Runner(args, {p: f for p, f in encrypted.items() if f is not None})
        if not files:
            print("same_answers: no streams to compare")
            return 1

        # Start wine's server (and make the prefix) once, before the parallel runs.
        subprocess.run([args.wine_run, "--prefix=" + args.wine_prefix, args.windows, "--outputs", "0", "--",
                        "Z:\\nonexistent"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

        cases, skipped = [], 0
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            all_files = set(files)
            for found, n in pool.map(lambda f: cases_for(runner, f, all_files), files):
                cases += found
                skipped += n
            # The complete reading of every stream of the folders, plain and --shown, each read by each command.
            completes = [(f, f, None, form) for f in files[n_captured:] for form in ("complete", "shown")]
            cases += completes
            differ, limits, no_rc4 = [], 0, []
            for case, verdict, linux, windows in pool.map(lambda c: compare(runner, c), cases):
                if verdict == "differ":
                    differ.append((case, linux, windows))
                elif verdict == "host limit":
                    limits += 1
                elif verdict == "no rc4":
                    no_rc4.append(os.path.basename(case[0]))

    for case, linux, windows in differ[: args.show]:
        at = first_difference(linux[1], windows[1])
        print(f"DIFFERS: {describe(case)}")
        print(f"  exit status linux {linux[0]}, windows {windows[0]}; output bytes {len(linux[1])} / {len(windows[1])}, "
              f"first difference at byte {at}")
        print(f"  linux:   {linux[1][max(0, at - 60):at + 60]!r}")
        print(f"  windows: {windows[1][max(0, at - 60):at + 60]!r}")
        if windows[2]:
            print(f"  windows stderr: {windows[2][:300]!r}")
    if len(differ) > args.show:
        print(f"... and {len(differ) - args.show} more")
    fallbacks = sum(1 for c in cases if c[0] != c[1] and c[2] is None)
    print(f"same_answers: {len(files)} files ({n_captured} captured from test programs), {len(cases)} runs each side, "
          f"{fallbacks} .xls files that only the Windows command could open (compared with their extracted stream), "
          f"{skipped} sheet names not passable through wine's command line; {limits} runs end in the same "
          f"host memory error, worded for each platform; {len(completes)} of the runs complete readings of "
          f"every sheet (half of them --shown), {len(encrypted)} of them of encrypted workbooks and their streams, given their passwords")
    if no_rc4:
        print(f"same_answers: {len(no_rc4)} complete readings need RC4, which wine's bcrypt lacks: the Windows "
              f"command refused them for the want of it ({', '.join(sorted(no_rc4))})")
    print(f"{len(cases) - len(differ)} passed, {len(differ)} failed")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
