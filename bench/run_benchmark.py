#!/usr/bin/env python3
"""Throughput and memory of mirvek_obj, its default mode and --xml, beside wc -w and cat,
in interleaved rounds. --xml's scene is timed on the same document given a visual scene of
one node a geometry (bench/peer_compare.py makes it): each geometry placed where it is, but
turned from Z up to Y up, so that every position and normal goes through the placement.

usage: bench/run_benchmark.py [--sizes 100,1000] [--rounds 9] [--kinds many,one]

Needs `cmake --workflow --preset bench` first. Documents are generated once into
build/bench/docs (seeded, so the same every time) and read with the page cache warm.
Machines here are noisy: compare the ratios of one round, never absolute times.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_compare  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.join(root, "build", "bench")
program = os.path.join(build, "mirvek_obj")
generator = os.path.join(build, "bench", "generate_document")


def run(argv, stdout_path):
    """Wall seconds and peak resident memory in KiB of one command. The memory comes from
    GNU time: a child forked from Python would count Python's own pages."""
    usage = os.path.join(build, "docs", "usage.txt")
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", usage] + argv, stdout=out,
                                 stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv} failed with status {status}")
    with open(usage) as f:
        return wall, int(f.read().split()[-1])


def document(size_mb, kind):
    docs = os.path.join(build, "docs")
    os.makedirs(docs, exist_ok=True)
    path = os.path.join(docs, f"{kind}_{size_mb}.dae")
    if not os.path.exists(path):
        subprocess.run([generator, str(size_mb), kind, "1", path], check=True)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="100,1000")
    parser.add_argument("--kinds", default="many,one")
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    for needed in (program, generator):
        if not os.path.exists(needed):
            sys.exit(f"{needed} is missing: run cmake --workflow --preset bench first")

    out_file = os.path.join(build, "docs", "out.obj")
    print(f"{'document':<14}{'command':<26}{'median s':>10}{'MB/s':>9}{'peak RSS':>11}")
    for kind in args.kinds.split(","):
        for size in (int(s) for s in args.sizes.split(",")):
            path = document(size, kind)
            scene = peer_compare.scene_document(size, kind)
            mb = os.path.getsize(path) / 1e6
            run(["cat", path], os.devnull)  # warm the page cache
            run(["cat", scene], os.devnull)
            commands = {
                "mirvek_obj > /dev/null": ([program, path], os.devnull),
                "mirvek_obj > file": ([program, path], out_file),
                "--xml > /dev/null": ([program, "--xml", path], os.devnull),
                "--xml, v and f only": ([program, "--xml", "--no-normals", "--no-uvs", path], os.devnull),
                "--xml, the scene": ([program, "--xml", scene], os.devnull),
                "wc -w": (["wc", "-w", path], os.devnull),
                "cat > /dev/null": (["cat", path], os.devnull),
            }
            times = {name: [] for name in commands}
            peaks = {name: 0 for name in commands}
            for _ in range(args.rounds):
                for name, (argv, target) in commands.items():
                    wall, peak = run(argv, target)
                    times[name].append(wall)
                    peaks[name] = max(peaks[name], peak)
            for name in commands:
                median = statistics.median(times[name])
                print(f"{os.path.basename(path):<14}{name:<26}{median:>10.3f}{mb / median:>9.0f}"
                      f"{peaks[name] / 1024:>8.1f} MB")
            ratios = [m / w for m, w in zip(times["mirvek_obj > /dev/null"], times["wc -w"])]
            print(f"{os.path.basename(path):<14}{'mirvek_obj / wc -w':<26}{statistics.median(ratios):>10.2f}"
                  f"   (median of {args.rounds} per-round ratios)")
            for name in ("--xml > /dev/null", "--xml, v and f only", "--xml, the scene"):
                ratios = [x / m for x, m in zip(times[name], times["mirvek_obj > /dev/null"])]
                print(f"{os.path.basename(path):<14}{name + ' / default':<26}{statistics.median(ratios):>10.2f}"
                      f"   (median of {args.rounds} per-round ratios)")
            os.remove(out_file)


if __name__ == "__main__":
    main()
