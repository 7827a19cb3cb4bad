#!/usr/bin/env python3
"""Holds where mirvek_obj --xml puts each object of the exporters' samples to where Blender puts
it, with assimp as a second reading that is reported and never fails the test.

usage: peer_placement_test.py PROGRAM TESTS_DIR [--blender PATH] [--assimp PATH] [--pictures DIR]
                              [--keep DIR]
For each TESTS_DIR/samples/*.dae: `PROGRAM --xml -o OUT.obj FILE.dae`; Blender (one headless
start for all samples) imports the document with its COLLADA importer and writes its world with
its OBJ exporter, forward +Y and up +Z, so that Blender's own Z-up world coordinates are written
unchanged; `assimp export FILE.dae OUT.obj` where assimp is installed. Blender's world is read
as Y up through the one axis map (x, y, z) -> (x, z, -y), which is how mirvek_obj writes a Z_UP
document; a Y_UP document Blender turns by +90 degrees about X on import, so the same map brings
it back unchanged. (An X_UP document Blender reads otherwise than mirvek_obj and assimp: its +X
goes up in all three, but Blender's world is theirs turned 90 degrees about the up axis, in Y-up
terms (x, y, z) -> (-z, x, -y) where they write (-y, x, z), the document's Z not kept as the
in-axis. No sample here is X_UP; one would fail here, and assimp's note would show the same.)

Objects are paired by name (Blender's OBJ group OBJECT_MESH is the node's name and the
geometry's, as mirvek_obj's group label is; Blender's ".001" suffixes for repeated names are
dropped), and among equal names, or where no name matches, by the nearest bounding box. A pair
agrees where its positions, in order, and its faces' corners, in order from any first corner,
are Blender's within the tolerance (Blender keeps the document's order of both); where Blender holds another count of
either, where every position of either has one of the other within the tolerance and their
signed volumes (the sum over faces of the tetrahedra on the world origin, which changes sign
where the winding or a mirroring is wrong) agree within twice the surface area times the
tolerance. Tolerance: 1e-4 of the diagonal of Blender's scene, plus 2e-6 for the six decimals
both files are written with.

--pictures DIR draws, with render_views.py, each sample's output as DIR/SAMPLE.png and Blender's
world (mapped to Y up, its objects in the order of the groups they pair with, so that paired
objects have the same colour) as DIR/SAMPLE.blender.png. --keep DIR keeps the OBJ files there.
Without Blender the test is skipped: it says why and exits with 77. Prints one line per sample,
then "N passed, M failed"."""
import argparse
import glob
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_views  # noqa: E402

SKIP = 77

# Run inside Blender: argv after "--" is pairs of (document, OBJ to write). Each document is read
# into an empty scene of factory settings, so that names get no suffix from an earlier sample.
BLENDER_SCRIPT = r'''
import sys
import bpy
args = sys.argv[sys.argv.index("--") + 1:]
for document, out in zip(args[0::2], args[1::2]):
    try:
        bpy.ops.wm.read_factory_settings(use_empty=True)
        # import_units off (the default): the document's <unit> scales the objects into
        # Blender's metre scene
        result = bpy.ops.wm.collada_import(filepath=document, import_units=False)
        if "FINISHED" not in result:
            raise RuntimeError("collada_import: %s" % result)
        # forward +Y, up +Z: Blender's world coordinates written as they are
        bpy.ops.wm.obj_export(filepath=out, forward_axis="Y", up_axis="Z", apply_modifiers=False,
                              export_uv=False, export_normals=False, export_materials=False,
                              export_object_groups=True, export_triangulated_mesh=False)
        print("PEER_DONE", document)
    except Exception as error:
        print("PEER_FAILED\t%s\t%s" % (document, error))
'''


def bounds(points):
    lo = tuple(min(p[i] for p in points) for i in range(3))
    hi = tuple(max(p[i] for p in points) for i in range(3))
    return lo, hi


def diagonal(points):
    if not points:
        return 0.0
    lo, hi = bounds(points)
    return math.dist(lo, hi)


def box_distance(a, b):
    """How far apart the bounding boxes of two point lists are (corner to corner)."""
    if not a or not b:
        return math.inf
    (alo, ahi), (blo, bhi) = bounds(a), bounds(b)
    return math.dist(alo, blo) + math.dist(ahi, bhi)


def farthest_miss(a, b, tolerance):
    """The largest distance from a point of a to its nearest point of b (0 when a is empty, inf
    when only b is). Points are bucketed in cells of the tolerance's size (at least), so that
    each search looks at the 27 cells around a point first and scans b whole only past them."""
    if not a:
        return 0.0
    if not b:
        return math.inf
    cell = max(tolerance, 1e-12)
    grid = {}
    for p in b:
        grid.setdefault(tuple(int(math.floor(c / cell)) for c in p), []).append(p)
    worst = 0.0
    for p in a:
        key = tuple(int(math.floor(c / cell)) for c in p)
        best = math.inf
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for q in grid.get((key[0] + dx, key[1] + dy, key[2] + dz), ()):
                        best = min(best, math.dist(p, q))
        if best > cell:  # nothing within a cell: the true nearest may lie farther out
            best = min(math.dist(p, q) for q in b)
        worst = max(worst, best)
    return worst


def deviation(a, b, tolerance):
    """Both ways: the farthest a point of either list is from the other list."""
    return max(farthest_miss(a, b, tolerance), farthest_miss(b, a, tolerance))


def signed_volume_and_area(faces):
    volume = 0.0
    area = 0.0
    for face in faces:
        for i in range(1, len(face) - 1):
            a, b, c = face[0], face[i], face[i + 1]
            volume += render_views.dot3(a, render_views.cross(b, c)) / 6.0
            normal = render_views.cross(render_views.sub(b, a), render_views.sub(c, a))
            area += math.sqrt(render_views.dot3(normal, normal)) / 2
    return volume, area


def plain_name(name):
    """Blender's name for the OBJ group, less the ".001" it adds to a repeated object or mesh name."""
    return re.sub(r"\.[0-9]{3}(?=_|$)", "", name)


def pair(ours, theirs):
    """Pairs each of theirs (Blender's objects) with one of ours (mirvek_obj's groups): first
    among those of the same name, else among all unpaired, the nearest bounding box. Returns
    [(ours index or None, theirs index, how)] and the unpaired indices of ours."""
    free = list(range(len(ours)))
    pairs = []
    for t, group in enumerate(theirs):
        named = [o for o in free if ours[o].name == plain_name(group.name)]
        pool, how = (named, "name") if named else (free, "bounding box")
        if not pool:
            pairs.append((None, t, "none"))
            continue
        best = min(pool, key=lambda o: box_distance(ours[o].defined, group.defined))
        free.remove(best)
        pairs.append((best, t, how))
    return pairs, free


def ordered_deviation(a, b):
    """The farthest the i-th point of a is from the i-th of b (lists of equal length)."""
    return max((math.dist(p, q) for p, q in zip(a, b)), default=0.0)


def compare_pair(group, blender, tolerance):
    """Returns (fault or None, farthest deviation, notes). Blender's importer keeps the document's
    order of positions and of each face's corners, and its exporter writes them so: where the counts
    agree, the i-th position and the i-th face's corners are compared with the i-th of Blender's
    (which also catches a symmetric object turned onto itself, and a reversed winding). Where they
    do not, positions are compared as sets and the faces by their signed volume."""
    notes = []
    if len(group.defined) == len(blender.defined):
        d = ordered_deviation(group.defined, blender.defined)
    else:
        d = deviation(group.defined, blender.defined, tolerance)
        notes.append("%s: %d positions, Blender's %d: compared as sets"
                     % (group.name, len(group.defined), len(blender.defined)))
    if d > tolerance:
        return ("group %s: a position %.6g from Blender's %s (box %s; Blender's %s)"
                % (group.name, d, blender.name, show_box(group.defined), show_box(blender.defined))), d, notes
    if [len(f) for f in group.faces] == [len(f) for f in blender.faces]:
        for k, (ours, theirs) in enumerate(zip(group.faces, blender.faces)):
            # the same ring of corners from another first corner is the same face: where the
            # matrix mirrors, Blender's exporter reverses the corners after the first, mirvek_obj
            # writes the last first
            e = min(ordered_deviation(ours[i:] + ours[:i], theirs) for i in range(len(ours)))
            if e > tolerance:
                back = ours[::-1]
                turned = any(ordered_deviation(back[i:] + back[:i], theirs) <= tolerance for i in range(len(back)))
                return ("group %s: face %d's corners %s from Blender's %s (%s)"
                        % (group.name, k + 1, "in reverse order" if turned else "%.6g" % e, blender.name,
                           " ".join(show_point(p) for p in ours))), max(d, e), notes
            d = max(d, e)
    else:
        notes.append("%s: %d faces, Blender's %d: compared by signed volume"
                     % (group.name, len(group.faces), len(blender.faces)))
        ours_volume, _ = signed_volume_and_area(group.faces)
        their_volume, area = signed_volume_and_area(blender.faces)
        if abs(ours_volume - their_volume) > 2 * area * tolerance + 1e-9:
            return ("group %s: signed volume %.6g, Blender's %s %.6g (a turned winding or a mirroring?)"
                    % (group.name, ours_volume, blender.name, their_volume)), d, notes
    return None, d, notes


def compare_to_blender(ours, theirs, tolerance):
    """Returns (faults, notes, pairs, farthest deviation): a fault per object that is not where
    Blender puts it, and per group or object that the other side lacks."""
    faults, notes = [], []
    pairs, unpaired = pair(ours, theirs)
    worst = 0.0
    for o, t, how in pairs:
        blender = theirs[t]
        if o is None:
            faults.append("Blender's object %s (%d positions, box %s) has no group in mirvek_obj's output"
                          % (blender.name, len(blender.defined), show_box(blender.defined)))
            continue
        group = ours[o]
        if how != "name":
            notes.append("%s paired with Blender's %s by %s" % (group.name, blender.name, how))
        fault, d, more = compare_pair(group, blender, tolerance)
        worst = max(worst, d)
        notes += more
        if fault:
            faults.append(fault)
    for o in unpaired:
        faults.append("group %s (box %s) is no object of Blender's" % (ours[o].name, show_box(ours[o].defined)))
    return faults, notes, pairs, worst


def show_point(p):
    return "(%s)" % " ".join("%.4g" % c for c in p)


def show_box(points):
    if not points:
        return "empty"
    lo, hi = bounds(points)
    return "(%s)..(%s)" % (" ".join("%.4g" % c for c in lo), " ".join("%.4g" % c for c in hi))


def compare_assimp(path, blender_points, blender_z_up_points, tolerance):
    """assimp's reading against Blender's, as a note: the positions its faces name, all objects
    together (assimp's OBJ groups are meshes split by material, not objects), and where they
    differ, whether a known difference of assimp's explains it."""
    try:
        groups = render_views.read_obj(path)
    except (OSError, ValueError) as error:
        return "assimp's output unreadable (%s)" % error
    points = [p for g in groups for p in g.referenced()]
    d = deviation(points, blender_points, tolerance)
    if d <= tolerance:
        return "assimp agrees (%d groups of faces, farthest %.2g)" % (sum(1 for g in groups if g.faces), d)
    # assimp maps Z_UP to Y up at its root node; should it not, its world is Blender's as it is
    if deviation(points, blender_z_up_points, tolerance) <= tolerance:
        return "assimp differs: it wrote the Z-up world unmapped (its own axis handling)"
    if points and blender_points:
        ratio = diagonal(points) / max(diagonal(blender_points), 1e-30)
        scaled = [tuple(c / ratio for c in p) for p in points]
        if abs(ratio - 1) > 1e-6 and deviation(scaled, blender_points, tolerance) <= tolerance:
            return "assimp differs: its world is Blender's scaled by %.6g (its own unit handling)" % ratio
    return ("assimp differs from Blender by %.6g (box %s; Blender's %s)"
            % (d, show_box(points), show_box(blender_points)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("tests_dir")
    parser.add_argument("--blender", default=shutil.which("blender"))
    parser.add_argument("--assimp", default=shutil.which("assimp"))
    parser.add_argument("--pictures", help="draw each sample's output and Blender's into this folder")
    parser.add_argument("--keep", help="keep the OBJ files in this folder")
    args = parser.parse_args()
    if not args.blender:
        print("skipped: no blender program (Debian's blender package) to read the samples with")
        return SKIP
    samples = sorted(glob.glob(os.path.join(args.tests_dir, "samples", "*.dae")))
    if not samples:
        print("no samples in %s/samples" % args.tests_dir)
        return 1
    work = args.keep or tempfile.mkdtemp(prefix="peer_placement_")
    os.makedirs(work, exist_ok=True)
    names = [os.path.splitext(os.path.basename(s))[0] for s in samples]

    script = os.path.join(work, "blender_obj_world.py")
    with open(script, "w") as stream:
        stream.write(BLENDER_SCRIPT)
    pairs_args = []
    for sample, name in zip(samples, names):
        pairs_args += [os.path.abspath(sample), os.path.join(os.path.abspath(work), name + ".blender.obj")]
        if os.path.exists(pairs_args[-1]):
            os.remove(pairs_args[-1])
    blender = subprocess.run([args.blender, "-b", "--factory-startup", "--python-exit-code", "1",
                              "--python", script, "--"] + pairs_args,
                             capture_output=True, text=True, timeout=600)
    blender_failed = {line.split("\t")[1]: line.split("\t", 2)[-1]
                      for line in blender.stdout.splitlines() if line.startswith("PEER_FAILED")}

    passed = failed = 0
    for sample, name in zip(samples, names):
        ours_path = os.path.join(work, name + ".obj")
        theirs_path = os.path.join(work, name + ".blender.obj")
        run = subprocess.run([args.program, "--xml", "-o", ours_path, sample], capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(ours_path):
            print("FAIL %s: mirvek_obj --xml exits with %d: %s" % (name, run.returncode, run.stderr.strip()[:300]))
            failed += 1
            continue
        if not os.path.exists(theirs_path):
            why = blender_failed.get(os.path.abspath(sample), "no output; status %d, %s"
                                     % (blender.returncode, blender.stderr.strip()[-300:]))
            print("FAIL %s: Blender wrote nothing: %s" % (name, why))
            failed += 1
            continue
        ours = render_views.read_obj(ours_path)
        theirs = render_views.read_obj(theirs_path)
        theirs_z_up = [p for g in theirs for p in g.referenced()]
        render_views.map_z_up(theirs)
        blender_points = [p for g in theirs for p in g.defined]
        tolerance = 1e-4 * diagonal(blender_points) + 2e-6
        faults, notes, pairs, worst = compare_to_blender(ours, theirs, tolerance)

        assimp_note = "no assimp"
        if args.assimp:
            assimp_path = os.path.join(work, name + ".assimp.obj")
            done = subprocess.run([args.assimp, "export", sample, assimp_path], capture_output=True, text=True)
            if done.returncode == 0 and os.path.exists(assimp_path):
                assimp_note = compare_assimp(assimp_path, [p for g in theirs for p in g.referenced()],
                                             theirs_z_up, tolerance)
            else:
                assimp_note = "assimp export failed with %d" % done.returncode

        if args.pictures:
            os.makedirs(args.pictures, exist_ok=True)
            render_views.render(ours, os.path.join(args.pictures, name + ".png"), name + ": MIRVEK_OBJ --XML")
            order = {t: o if o is not None else len(ours) + t for o, t, _ in pairs}
            ordered = [theirs[t] for t in sorted(range(len(theirs)), key=lambda t: order[t])]
            render_views.render(ordered, os.path.join(args.pictures, name + ".blender.png"), name + ": BLENDER")

        if faults:
            failed += 1
            print("FAIL %s: %s; %s" % (name, "; ".join(faults), assimp_note))
        else:
            passed += 1
            print("PASS %s: %d object%s where Blender puts %s (farthest %.2g, tolerance %.2g)%s; %s"
                  % (name, len(pairs), "" if len(pairs) == 1 else "s", "it" if len(pairs) == 1 else "them",
                     worst, tolerance, "".join("; " + n for n in notes), assimp_note))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
