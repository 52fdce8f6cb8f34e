#!/usr/bin/env python3
"""Mutation fuzzing of the zpdb commands (not part of `make test`).

Mutates the test fixtures (tests/data/dictionaries), the shared corpus's
CSPro dictionaries and small database files made here, runs the sanitizer
build of `zpdb` on each input, and sorts the runs into:
  crash          a sanitizer report, a signal or an exit status outside 0/1/2/64
  hang           no exit within the time limit
  wrong success  exit 0 where a check of the result fails (the output does not
                 read back, an input file changed, a dump printed other lines
                 than the file holds, ...) or a failure that left files behind

Usage: scripts/fuzz_commands.py [--zpdb build/asan/zpdb] [--runs 10000]
       [--commands dump,info,...] [--jobs 2] [--seed 1] [--keep DIR]
       [--check-zpdb build/release/zpdb]
The outputs of a successful run are read back with --check-zpdb (by default
the release build when it exists: a sanitizer start costs about ten times
more, and the reading back is itself fuzzed as the `info` command).
Prints one line of figures per command; with --keep, the inputs of every
finding are copied to DIR/<command>-<n>/ with the command line in cmd.txt.
"""
import argparse
import hashlib
import json
import multiprocessing
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "data", "dictionaries")
CORPUS = "/work/shared/corpus/cspro"
COMMANDS = ["dump", "info", "check", "save", "export", "relocate", "layout-to-cspro", "cspro-to-layout"]
TIMEOUT = 10
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "AddressSanitizer:DEADLYSIGNAL")
ENV = dict(os.environ,
           ASAN_OPTIONS="detect_leaks=1:exitcode=99:abort_on_error=0:report_globals=0",
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=98",
           LSAN_OPTIONS="exitcode=99")

EXTREME_NUMBERS = ["0", "-1", "1", "-2", "2147483647", "-2147483648", "2147483648", "4294967296",
                   "9223372036854775807", "-9223372036854775808", "9223372036854775808", "", "abc", "1e9",
                   " 7", "0x10", "99999999999999999999999", "255", "256", "65535", "1023", "1024", "33"]


# ----------------------------------------------------------------- running

def run(zpdb, args, cwd, timeout=TIMEOUT):
    # A run past the limit is tried once more with six times the time: on a
    # loaded machine (or one where the fuzzer was paused) a quick input can
    # pass the limit in wall time. Only a second time-out is a hang.
    for limit in (timeout, 6 * timeout):
        try:
            p = subprocess.run([zpdb] + args, cwd=cwd, env=ENV, capture_output=True, timeout=limit)
        except subprocess.TimeoutExpired:
            continue
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    return None


def crashed(result):
    code, _, err = result
    return code < 0 or code not in (0, 1, 2, 64) or any(m in err for m in SANITIZER_MARKS)


def snapshot(directory):
    files = {}
    for base, _, names in os.walk(directory):
        for n in names:
            path = os.path.join(base, n)
            if not os.path.isfile(path):  # a FIFO made as input would block the reader
                files[os.path.relpath(path, directory)] = "not a regular file"
                continue
            try:
                with open(path, "rb") as f:
                    files[os.path.relpath(path, directory)] = hashlib.sha1(f.read()).hexdigest()
            except OSError:
                files[os.path.relpath(path, directory)] = "?"
    return files


# --------------------------------------------------------------- mutations

def mutate_bytes(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(5)
        if op == 0 and data:
            data[rng.randrange(len(data))] = rng.randrange(256)
        elif op == 1 and data:
            i = rng.randrange(len(data))
            del data[i:i + rng.randint(1, 16)]
        elif op == 2:
            i = rng.randrange(len(data) + 1)
            data[i:i] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        elif op == 3 and data:
            del data[rng.randrange(len(data)):]
        elif op == 4 and data:
            i = rng.randrange(len(data))
            data[i:i] = data[i:i + rng.randint(1, 64)]
    return bytes(data)


def mutate_lines(text, rng):
    """Key/value and section level changes of a sectioned text file."""
    lines = text.split("\n")
    for _ in range(rng.randint(1, 3)):
        if not lines:
            break
        op = rng.randrange(8)
        i = rng.randrange(len(lines))
        if op == 0:  # a value replaced by an extreme one
            if "=" in lines[i]:
                key = lines[i].split("=", 1)[0]
                lines[i] = key + "=" + rng.choice(EXTREME_NUMBERS + ["COUNTRY", "X", "../x", "/dev/zero"]) + \
                    ("\r" if lines[i].endswith("\r") else "")
        elif op == 1:  # a line removed
            del lines[i]
        elif op == 2:  # a line duplicated
            lines.insert(i, lines[i])
        elif op == 3:  # two lines swapped
            j = rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        elif op == 4:  # a section renumbered
            lines[i] = re.sub(r"\d+\]", lambda m: str(rng.choice([0, 1, 2, 7, 99])) + "]", lines[i])
        elif op == 5:  # a whole section removed
            starts = [k for k, l in enumerate(lines) if l.startswith("[")]
            if starts:
                s = rng.choice(starts)
                e = next((k for k in starts if k > s), len(lines))
                del lines[s:e]
        elif op == 6:  # a count key changed
            for k, l in enumerate(lines):
                if re.match(r"(Fields|Records|Datasets|Entities|Variables|ValueLabels)=", l):
                    if rng.random() < 0.5:
                        lines[k] = l.split("=", 1)[0] + "=" + rng.choice(EXTREME_NUMBERS)
        else:  # a key removed everywhere
            key = rng.choice(["Datasets", "Fields", "Start", "Size", "FieldSize", "Parent", "Child", "Brother",
                              "DataSetId", "FileName", "RecType", "Decimals", "RangeMin", "RangeMax", "Type"])
            lines = [l for l in lines if not l.startswith(key + "=")]
    return "\n".join(lines)


def mutate_text_file(data, rng):
    if rng.random() < 0.7:
        return mutate_lines(data.decode("latin-1"), rng).encode("latin-1")
    return mutate_bytes(data, rng)


# ------------------------------------------------------------------- cases

def dictionary_case(rng, work):
    """The census fixture and its layouts in `work`, one or more mutated."""
    names = ["census.dic", "census.ddf", "survey.ddf", "schools.ddf"]
    for n in names:
        shutil.copy(os.path.join(FIXTURES, n), os.path.join(work, n))
    # A few files for the dictionary to refer to.
    for n in ("census.dat", "survey.dat"):
        with open(os.path.join(work, n), "wb") as f:
            f.write(b"1000001 2\n2000001134\n")
    targets = ["census.dic"] if rng.random() < 0.7 else rng.sample(names, rng.randint(1, 2))
    for n in targets:
        path = os.path.join(work, n)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(mutate_text_file(data, rng))
    if rng.random() < 0.03:  # a layout that is not a regular file
        os.remove(os.path.join(work, "survey.ddf"))
        os.mkfifo(os.path.join(work, "survey.ddf"))
    return "census.dic"


def small_cspro_dictionaries():
    found = []
    for n in sorted(os.listdir(CORPUS)):
        path = os.path.join(CORPUS, n)
        if n.endswith(".dcf") and os.path.getsize(path) < 60000:
            found.append(path)
    return found


def layout_case(rng, work, layouts):
    source = rng.choice(layouts)
    with open(source, "rb") as f:
        data = f.read()
    with open(os.path.join(work, "in.ddf"), "wb") as f:
        f.write(mutate_text_file(data, rng))
    return "in.ddf"


def cspro_case(rng, work, dictionaries):
    source = rng.choice(dictionaries)
    with open(source, "rb") as f:
        data = f.read()
    with open(os.path.join(work, "in.dcf"), "wb") as f:
        f.write(mutate_text_file(data, rng))
    return "in.dcf"


FORMATS = {"BIN": None, "PCK": None, "CHR": None, "UTF8": None, "UNI": None, "LNG": 32, "SNG": 32, "INT": 16,
           "DBL": 64, "PTR": None}


def held_elements(size, fmt, width):
    if fmt == "PTR":
        return size // 4
    if fmt in ("BIN", "PCK"):
        return size * 8 // width
    if fmt == "UNI":
        return size // (2 * width)
    if fmt in ("CHR", "UTF8"):
        return size // width
    return size // (FORMATS[fmt] // 8)


def dump_case(rng, work):
    """A database-like file and dump arguments, some extreme. Returns the
    arguments and the lines a successful dump must print (None: must fail)."""
    fmt = rng.choice(list(FORMATS))
    size = rng.choice([0, 1, 2, 3, 4, 5, 7, 8, 12, 16, 64, 100, 1000, 70000])
    data = bytes(rng.randrange(256) for _ in range(size))
    if fmt in ("CHR", "UTF8") and rng.random() < 0.5:
        data = bytes(rng.choice(b"0123456789 .-") for _ in range(size))
    if fmt == "PTR" and size >= 4:
        count = size // 4
        data = b"".join(struct.pack("<I", k) for k in range(count)) + data[count * 4:]
    with open(os.path.join(work, "f.dat"), "wb") as f:
        f.write(data)
    args = ["dump", "f.dat", "--format", fmt]
    width = FORMATS[fmt]
    natural = width
    if rng.random() < 0.8 or width is None:
        if rng.random() < 0.7:
            width = rng.choice([1, 2, 3, 7, 8, 16, 31, 32, 33, 4, 10, 1023, 1024])
        else:
            width = int(rng.choice([n for n in EXTREME_NUMBERS if re.fullmatch(r"-?\d+", n) and
                                    abs(int(n)) < 2**31]))
        if fmt != "PTR":
            args += ["--width", str(width)]
    first, count = 1, None
    if rng.random() < 0.6:
        first = int(rng.choice(["1", "2", "3", "0", "-1", "9223372036854775807", "4611686018427387904",
                                "2305843009213693952", "16001", "-9223372036854775808"]))
        args += ["--from", str(first)]
    if rng.random() < 0.6:
        count = int(rng.choice(["0", "1", "2", "5", "-5", "-1", "9223372036854775807", "100000",
                                "4611686018427387904"]))
        args += ["--count", str(count)]
    decimals = 0
    if rng.random() < 0.2:
        decimals = int(rng.choice(["0", "1", "2", "15", "16", "-2", "400", "-2147483648", "2147483647"]))
        args += ["--decimals", str(decimals)]
    kind = None
    if rng.random() < 0.3:
        kind = rng.choice(["INTEGER", "REAL", "STRING", "BOOL"])
        args += ["--type", kind]
    text_format = fmt in ("CHR", "UTF8", "UNI")
    if kind is None:
        kind = "STRING" if text_format else "INTEGER"
    # What a successful run must print.
    expect = None
    if fmt == "PTR" or width is not None:
        if fmt in ("LNG", "SNG", "INT", "DBL") and "--width" in args and width != natural:
            expect = None
        elif fmt in ("BIN", "PCK") and not 1 <= width <= 32:
            expect = None
        elif fmt in ("CHR", "UTF8", "UNI") and not 1 <= width <= 1023:
            expect = None
        elif not 0 <= decimals <= 15:
            expect = None
        elif fmt == "PTR" and size % 4:
            expect = None
        elif fmt != "PTR" and (kind == "BOOL" or (kind == "STRING") != (fmt in ("CHR", "UTF8", "UNI")) and
                               not (kind in ("INTEGER", "REAL") and fmt in ("CHR", "UTF8"))):
            expect = None
        elif fmt in ("UNI", "UTF8") and kind != "STRING":
            expect = None
        else:
            held = held_elements(size, fmt, natural if fmt in ("LNG", "SNG", "INT", "DBL") else width)
            left = held - first + 1 if held >= first else 0
            n = left if count is None else count
            if first < 1 or n < 0 or n > left:
                expect = None
            elif first > held and not (held == 0 and first == 1 and count is None) and \
                    not (count == 0 and first == held + 1):
                expect = None
            else:
                expect = n
    return args, expect


# ---------------------------------------------------------------- checking

def check_case(command, seed, zpdb, layouts, dictionaries):
    """Runs one input; returns (kind or None, detail, work dir kept or None)."""
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="zpdb-fuzz-")
    try:
        finding = one_case(command, rng, work, zpdb, layouts, dictionaries)
    except Exception as e:  # a fault of the fuzzer itself
        finding = ("fuzzer error", repr(e))
    if finding is None:
        shutil.rmtree(work, ignore_errors=True)
        return None, None, None
    return finding[0], finding[1], work


def one_case(command, rng, work, binaries, layouts, dictionaries):
    zpdb, checker = binaries
    if command == "dump":
        args, expect = dump_case(rng, work)
        r = run(zpdb, args, work)
        if r is None:
            return "hang", " ".join(args)
        if crashed(r):
            return "crash", " ".join(args) + "\n" + r[2][-3000:]
        code, out, err = r
        # Texts may hold line ends: their line count says nothing.
        countable = not any(f"--format {t}" in " ".join(args) for t in ("CHR", "UTF8", "UNI")) or \
            b"\n" not in open(os.path.join(work, "f.dat"), "rb").read()
        if code == 0 and (expect is None or (countable and out.count("\n") != expect)):
            return "wrong success", f"{' '.join(args)}: printed {out.count(chr(10))} lines, expected {expect}"
        if code != 0 and expect is not None:
            return "wrong failure", f"{' '.join(args)}: {err.strip()} (expected {expect} lines)"
        if code != 0 and err.count("\n") != 1:
            return "message", f"{' '.join(args)}: {err!r}"
        return None

    if command in ("info", "check", "save", "export", "relocate"):
        dic = dictionary_case(rng, work)
        before = snapshot(work)
        if command == "info":
            args = ["info", "--json", dic]
        elif command == "check":
            args = ["check", dic] + (["--storage"] if rng.random() < 0.5 else [])
        elif command == "relocate":
            out = rng.choice(["out.dic", "out.dic", "census.dat", "census.ddf", dic])
            os.makedirs(os.path.join(work, "moved"), exist_ok=True)
            args = ["relocate", dic, "moved", "-o", out]
            before = snapshot(work)
        else:
            out = rng.choice(["out.dic", "out.dic", "out.dic", "census.dat", "survey.ddf", "out.ptr", "moved"])
            if out == "moved":
                os.makedirs(os.path.join(work, "moved"), exist_ok=True)
                before = snapshot(work)
            args = [command, dic, out]
        r = run(zpdb, args, work)
        if r is None:
            return "hang", " ".join(args)
        if crashed(r):
            return "crash", " ".join(args) + "\n" + r[2][-3000:]
        code, out_text, err = r
        after = snapshot(work)
        if command == "info":
            if code == 0:
                try:
                    json.loads(out_text)
                except ValueError:
                    return "wrong success", "info --json printed no JSON"
            return None
        if command == "check":
            return None
        target = args[-1]
        changed = [n for n in before if n != target and after.get(n) != before[n]]
        if command == "relocate" and target == dic:
            changed = [n for n in changed if n != dic]
        if code == 0:
            if changed:
                return "wrong success", f"{' '.join(args)}: changed {changed}"
            r2 = run(checker, ["info", target], work)
            if r2 is None or crashed(r2) or r2[0] != 0:
                return "wrong success", f"{' '.join(args)}: the output does not read back: {r2 and r2[2].strip()}"
            if command == "save" and r2[0] == 0:
                r3 = run(checker, ["save", target, "again.dic"], work)
                if r3 and r3[0] == 0:
                    # The first save of a dictionary without a creation date writes
                    # Created=, later saves add Updated=: the line itself is left out.
                    strip = lambda p: re.sub(r"^Updated=.*(\r?\n)?", "", open(os.path.join(work, p), encoding="latin-1").read(),
                                             flags=re.M)
                    if strip(target) != strip("again.dic"):
                        return "wrong success", f"{' '.join(args)}: saving again changes the file"
        else:
            new = [n for n in after if n not in before]
            if new or changed:
                return "left files", f"{' '.join(args)} (exit {code}): new {new}, changed {changed}"
            if err.count("\n") < 1:
                return "message", f"{' '.join(args)}: exit {code} without a message"
        return None

    # conversions
    if command == "layout-to-cspro":
        src = layout_case(rng, work, layouts)
        args, back = ["convert", "layout-to-cspro", src, "out.dcf"], ["convert", "cspro-to-layout", "out.dcf", "back.ddf"]
    else:
        src = cspro_case(rng, work, dictionaries)
        args, back = ["convert", "cspro-to-layout", src, "out.ddf"], ["convert", "layout-to-cspro", "out.ddf", "back.dcf"]
    before = snapshot(work)
    r = run(zpdb, args, work)
    if r is None:
        return "hang", " ".join(args)
    if crashed(r):
        return "crash", " ".join(args) + "\n" + r[2][-3000:]
    code, out_text, err = r
    after = snapshot(work)
    if code == 0:
        r2 = run(checker, back, work)
        if r2 is None or crashed(r2) or r2[0] != 0:
            return "wrong success", f"{' '.join(args)}: our reverse conversion refuses the result: {r2 and r2[2].strip()}"
        m1 = re.search(r"(\d+) fields?", out_text)
        m2 = re.search(r"(\d+) fields?", r2[1])
        if command == "layout-to-cspro":
            fields = field_sections(os.path.join(work, src))
            if m1 and int(m1.group(1)) != fields:
                return "wrong success", f"{' '.join(args)}: {m1.group(0)} of {fields} field sections"
    else:
        new = [n for n in after if n not in before]
        if new:
            return "left files", f"{' '.join(args)} (exit {code}): new {new}"
    return None


def field_sections(path):
    """Field sections of a layout as our reader sees them: lines end at CR, LF
    or both, and characters up to the blank are trimmed around a line."""
    text = open(path, encoding="latin-1").read()
    blanks = "".join(chr(c) for c in range(33))
    return sum(1 for l in re.split(r"\r\n|\r|\n", text) if re.fullmatch(r"\[Field\d+\]", l.strip(blanks), re.I))


# -------------------------------------------------------------------- main

def prepare_layouts(zpdb, scratch):
    """Layouts: the fixtures and those our conversion makes of the corpus."""
    layouts = [os.path.join(FIXTURES, n) for n in ("census.ddf", "survey.ddf", "schools.ddf")]
    for k, dcf in enumerate(small_cspro_dictionaries()):
        out = os.path.join(scratch, f"corpus{k}.ddf")
        r = run(zpdb, ["convert", "cspro-to-layout", dcf, out], scratch, timeout=60)
        if r and r[0] == 0:
            layouts.append(out)
    return layouts


def worker(job):
    command, seed, zpdb, layouts, dictionaries, deadline = job
    if deadline and time.time() > deadline:
        return command, seed, "skipped", None, None
    kind, detail, work = check_case(command, seed, zpdb, layouts, dictionaries)
    return command, seed, kind, detail, work


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zpdb", default=os.path.join(ROOT, "build", "asan", "zpdb"))
    parser.add_argument("--check-zpdb", default=os.path.join(ROOT, "build", "release", "zpdb"),
                        help="binary that reads the outputs back (the tested one when this one is missing)")
    parser.add_argument("--runs", type=int, default=10000)
    parser.add_argument("--commands", default=",".join(COMMANDS))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", default="")
    parser.add_argument("--seconds", type=float, default=0, help="time budget per command (0: none)")
    options = parser.parse_args()
    zpdb = os.path.abspath(options.zpdb)
    checker = os.path.abspath(options.check_zpdb) if os.path.isfile(options.check_zpdb) else zpdb
    scratch = tempfile.mkdtemp(prefix="zpdb-fuzz-layouts-")
    layouts = prepare_layouts(zpdb, scratch)
    dictionaries = small_cspro_dictionaries()
    totals = {}
    with multiprocessing.Pool(options.jobs) as pool:
        for command in options.commands.split(","):
            deadline = time.time() + options.seconds if options.seconds else 0
            jobs = [(command, options.seed * 1_000_003 + i, (zpdb, checker), layouts, dictionaries, deadline)
                    for i in range(options.runs)]
            counts = {"inputs": 0}
            examples = {}
            for cmd, seed, kind, detail, work in pool.imap_unordered(worker, jobs, chunksize=16):
                if kind == "skipped":
                    continue
                counts["inputs"] += 1
                if kind is None:
                    continue
                counts[kind] = counts.get(kind, 0) + 1
                examples.setdefault(kind, []).append(detail)
                if options.keep and work:
                    dest = os.path.join(options.keep, f"{cmd}-{seed}")
                    shutil.copytree(work, dest, dirs_exist_ok=True, ignore_dangling_symlinks=True,
                                    copy_function=lambda s, d: shutil.copy(s, d) if os.path.isfile(s) else None)
                    with open(os.path.join(dest, "finding.txt"), "w") as f:
                        f.write(f"{kind}\n{detail}\n")
                if work:
                    shutil.rmtree(work, ignore_errors=True)
            totals[command] = counts
            summary = ", ".join(f"{k} {v}" for k, v in counts.items())
            print(f"{command}: {summary}", flush=True)
            for kind, details in examples.items():
                for d in details[:3]:
                    print(f"  {kind}: {d[:400]}", flush=True)
    shutil.rmtree(scratch, ignore_errors=True)
    print(json.dumps(totals))
    return 0 if all(set(c) == {"inputs"} for c in totals.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
