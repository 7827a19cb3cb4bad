#!/usr/bin/env python3
"""mirvek_obj --xml beside `assimp export` (Debian's assimp-utils) on the same documents:
wall time and peak memory, medians of interleaved rounds.

usage: bench/peer_compare.py [--sizes 100] [--rounds 3] [--kinds many,one]

The bench documents hold geometries alone; assimp makes nothing of a document without a
scene, so each is given a visual scene with one node per geometry first (which --xml reads
past). Needs `cmake --workflow --preset bench` first.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.join(root, "build", "bench")
program = os.path.join(build, "mirvek_obj")
generator = os.path.join(build, "bench", "generate_document")


def run(argv):
    usage = os.path.join(build, "docs", "peer_usage.txt")
    start = time.perf_counter()
    status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", usage] + argv,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv} failed with status {status}")
    with open(usage) as f:
        return wall, int(f.read().split()[-1])


def scene_document(size_mb, kind):
    docs = os.path.join(build, "docs")
    os.makedirs(docs, exist_ok=True)
    path = os.path.join(docs, f"{kind}_{size_mb}_scene.dae")
    if os.path.exists(path):
        return path
    plain = os.path.join(docs, f"{kind}_{size_mb}.dae")
    if not os.path.exists(plain):
        subprocess.run([generator, str(size_mb), kind, "1", plain], check=True)
    with open(plain, "rb") as f:
        data = f.read()
    ids = re.findall(rb'<geometry id="([^"]+)"', data)
    nodes = b"".join(b'<node id="n%d"><instance_geometry url="#%s"/></node>' % (k, g) for k, g in enumerate(ids))
    scene = (b'<library_visual_scenes><visual_scene id="scene">' + nodes +
             b'</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene>')
    data = data.replace(b"</COLLADA>", scene + b"</COLLADA>")
    with open(path, "wb") as f:
        f.write(data)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="100")
    parser.add_argument("--kinds", default="many,one")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    assimp = shutil.which("assimp")
    if not assimp:
        sys.exit("assimp is missing: apt-get install assimp-utils")
    for needed in (program, generator):
        if not os.path.exists(needed):
            sys.exit(f"{needed} is missing: run cmake --workflow --preset bench first")
    out = os.path.join(build, "docs", "peer_out.obj")
    print(f"{'document':<22}{'command':<18}{'median s':>10}{'peak RSS':>12}")
    for kind in args.kinds.split(","):
        for size in (int(s) for s in args.sizes.split(",")):
            path = scene_document(size, kind)
            commands = {"mirvek_obj --xml": [program, "--xml", "-o", out, path],
                        "assimp export": [assimp, "export", path, out]}
            times = {name: [] for name in commands}
            peaks = {name: 0 for name in commands}
            for _ in range(args.rounds):
                for name, argv in commands.items():
                    wall, peak = run(argv)
                    times[name].append(wall)
                    peaks[name] = max(peaks[name], peak)
            for name in commands:
                print(f"{os.path.basename(path):<22}{name:<18}{statistics.median(times[name]):>10.3f}"
                      f"{peaks[name] / 1024:>9.1f} MB")
            speed = [a / x for a, x in zip(times["assimp export"], times["mirvek_obj --xml"])]
            print(f"{os.path.basename(path):<22}{'assimp / --xml':<18}{statistics.median(speed):>10.1f}"
                  f"   time; memory {peaks['assimp export'] / peaks['mirvek_obj --xml']:.0f} times")
            os.remove(out)


if __name__ == "__main__":
    main()
