#!/usr/bin/env python3
"""Runs mirvek_obj on generated documents, layout-edge documents and mutated ones, and
compares standard output, standard error and the exit status with the model's.

usage: differential_test.py PROGRAM TESTS_DIR [--cases N] [--seed S] [--emulator CMD]
A Windows program (PROGRAM.exe, run by the emulator) writes CR LF for every LF.
A document that differs is kept in the working directory as differential_failure_K.dae.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import obj_model  # noqa: E402

SPECIAL_NUMBERS = [
    "0", "-0", "1", "-1", "0.5", ".5", "5.", ".", "-", "+", "+1.25", "inf", "nan", "2d2", "2D-1",
    "2e", "2e+", "2ex", "1e400", "-1e400", "1e-400", "0.0078125", "-0.0078125", "0.1234565",
    "2251799813685246.25", "125000000000000.125", "1e23", "9007199254740993", "0.0000005",
    "0.0000006", "-0.0000001", "4.9406564584124654e-324", "1.7976931348623157e308",
    "999999.9999995", "1,5", "0x10", "1.2.3", "12abc", "7" * 40, "0." + "0" * 30 + "1e31",
]
SPECIAL_INDICES = ["0", "1", "-1", "+7", "1.5", "-5", "--5", "4294967296", "2147483648",
                   "-2147483649", "99999999999999999999", "12abc", "-", "x"]


def number(rng):
    r = rng.random()
    if r < 0.15:
        return rng.choice(SPECIAL_NUMBERS)
    if r < 0.75:
        return repr(round(rng.uniform(-10, 10), rng.randint(0, 9)))
    if r < 0.9:
        return f"{rng.uniform(-1, 1) * 10 ** rng.randint(-12, 12):.{rng.randint(1, 17)}g}"
    return str(rng.randint(-100000, 100000))


def index(rng, limit):
    if rng.random() < 0.05:
        return rng.choice(SPECIAL_INDICES)
    return str(rng.randrange(max(limit, 1) + 2))


def geometry(rng, k):
    """One geometry in exporter layout, with some of its edges moved."""
    vertices = rng.randint(0, 12)
    values = [number(rng) for _ in range(vertices * 3 + rng.choice([0, 0, 0, 1, 2]))]
    lines = [f'    <geometry id="g{k}" name="g{k}">', "      <mesh>", f'        <source id="g{k}-positions">',
             f'          <float_array id="g{k}-array" count="{len(values)}">' + " ".join(values) + "</float_array>",
             "          <technique_common>", '            <accessor count="1" stride="3">',
             "            </accessor>", "          </technique_common>", "        </source>",
             '        <source id="n"><float_array count="3">0 0 1</float_array></source>']
    for _ in range(rng.choice([0, 1, 1, 1, 2])):
        tag = rng.choice(["triangles"] * 8 + ["tristrips", "trifans", "polylist"])
        corners = rng.randint(0, 9)
        indices = " ".join(f"{index(rng, vertices)} {index(rng, 3)} {index(rng, 3)}" for _ in range(corners))
        inputs = rng.choice([3, 3, 3, 3, 2, 4])
        lines.append(f'        <{tag} material="m" count="{corners // 3}">')
        for i, semantic in enumerate(["VERTEX", "NORMAL", "TEXCOORD", "COLOR"][:inputs]):
            lines.append(f'          <input semantic="{semantic}" source="#s" offset="{i}"/>')
        lines.append("          <p>" + indices + "</p>")
        lines.append(f"        </{tag}>")
    lines += ["      </mesh>", "    </geometry>"]
    return lines


def document(rng):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<COLLADA>", "  <library_geometries>"]
    for k in range(rng.randint(0, 4)):
        lines += geometry(rng, k)
    lines += ["  </library_geometries>", "</COLLADA>"]
    end = rng.choice(["\n", "\n", "\r\n", "\r"])
    return (end.join(lines) + end).encode()


def mutate(rng, data):
    """Byte-level damage of the kinds that real files carry."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        at = rng.randint(0, len(data))
        op = rng.randrange(8)
        if op == 0 and data:
            del data[at:at + rng.randint(1, 30)]
        elif op == 1:
            data[at:at] = rng.choice([b"\r", b"\n", b"\r\n", b"\x1a", b"\0", b"\t", b"\v", b"\f", b" ", b">", b"<"])
        elif op == 2:
            data[at:at] = rng.choice([b"<geometry", b"<geometry>", b"<triangles", b"<tri", b"<tristrips", b"<p>",
                                      b"</p>", b"<g>", b"abcdefghy", b"<mesh>\n"])
        elif op == 3:
            data[at:at] = b"x" * rng.choice([250, 253, 254, 255, 300, 600])
        elif op == 4 and data:
            data[at:at] = data[max(0, at - 200):at]
        elif op == 5:
            data[at:at] = rng.choice(SPECIAL_NUMBERS).encode() + b" "
        elif op == 6:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        else:
            data = data.replace(b"\n", b" ", 1) if rng.random() < 0.5 else data.replace(b" ", b"\n", 3)
    return bytes(data)


def token_soup(rng):
    pieces = [b"<geometry", b"<triangles", b"<tristrips", b"<float_array>", b"<p>", b"</p>", b">", b"\n",
              b"\r\n", b"\r", b" ", b"  ", b"\t", b"1", b"-2.5e-3", b"0", b"3", b"<g", b"<t", b"\0", b"\x1a"]
    return b"".join(rng.choice(pieces) for _ in range(rng.randint(0, 120)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("tests_dir")
    parser.add_argument("--cases", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=20261220)
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    command = args.emulator.split() + [args.program]
    windows = args.program.endswith(".exe")

    rng = random.Random(args.seed)
    seeds = []
    for folder in ("golden", "samples"):
        path = os.path.join(args.tests_dir, folder)
        for name in sorted(os.listdir(path)):
            if name.endswith(".dae"):
                with open(os.path.join(path, name), "rb") as f:
                    seeds.append(f.read())

    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "doc.dae")
        for case in range(args.cases):
            kind = case % 4
            if kind == 0:
                data = document(rng)
            elif kind == 1:
                data = mutate(rng, document(rng))
            elif kind == 2:
                data = mutate(rng, rng.choice(seeds))
            else:
                data = token_soup(rng)
            with open(path, "wb") as f:
                f.write(data)
            # every fifth case with --absolute
            absolute = case % 5 == 4
            options = ["--absolute"] if absolute else []
            run = subprocess.run(command + options + [path], capture_output=True)
            expected, cut = obj_model.run(data, absolute)
            status, errors = obj_model.verdict(data, path, cut)
            if windows:
                expected = expected.replace(b"\n", b"\r\n")
                errors = errors.replace(b"\n", b"\r\n")
            if run.returncode == status and run.stderr == errors and run.stdout == expected:
                passed += 1
                continue
            if args.emulator:
                # Under Wine a run now and then ends with status 1 and no message before the
                # program starts (seen once in many CI runs). The program is deterministic, so
                # a second run tells an emulator hiccup from a fault: a fault fails again.
                again = subprocess.run(command + options + [path], capture_output=True)
                if again.returncode == status and again.stderr == errors and again.stdout == expected:
                    print(f"case {case}: the first run under the emulator failed (status {run.returncode}), "
                          "the second passed")
                    passed += 1
                    continue
            failed += 1
            kept = f"differential_failure_{failed}.dae"
            with open(kept, "wb") as f:
                f.write(data)
            print(f"case {case}: status {run.returncode}, stderr {run.stderr[:200]!r}, "
                  f"output {'differs' if run.stdout != expected else 'same'}; kept as {kept}")
            if failed >= 5:
                break
    print(f"differential: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
