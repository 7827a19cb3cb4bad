#!/usr/bin/env python3
"""Holds the scene that mirvek_obj --xml writes (nodes, transforms, instances, controllers,
units, up axis, materials and the .mtl) to an independent reading of each document
(scene_meaning.py): on the exporters' samples, on hand-written documents in a table and on
generated ones, with -o, --mtl, --no-materials, --keep-units, --keep-axes, --absolute,
--no-normals and --no-uvs.

usage: scene_test.py PROGRAM TESTS_DIR [--cases N] [--seed S] [--emulator CMD] [--show CASE]
--show CASE prints generated document CASE of the seed and exits. A document that fails is kept
in the working directory as scene_failure_K.dae. The last line is "N passed, M failed"."""
import argparse
import math
import os
import random
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import obj_meaning  # noqa: E402
import scene_meaning  # noqa: E402
import xml_mode_test  # noqa: E402
from xml_mode_test import Node, check_ph, show, write_node  # noqa: E402

NAMESPACES = xml_mode_test.NAMESPACES
TOLERANCE = 1e-5      # v and vn values: relative or absolute
MTL_TOLERANCE = 1e-6  # .mtl numbers
MTL_NUMBER = re.compile(rb"-?[0-9]+\.[0-9]{6}")


# ---------------------------------------------------------------- reading the output

class Output:
    """An OBJ text as --xml writes it: mtllib (bytes or None), groups (obj_meaning.Group with
    items: ("usemtl", name) and the faces resolved to value texts, in order), faults."""

    def __init__(self):
        self.mtllib = None
        self.groups = []
        self.faults = []


def read_output(text):
    out = Output()
    v, vt, vn = [], [], []
    group = None
    lines = text.split(b"\n")
    if lines[-1] != b"":
        out.faults.append((len(lines), lines[-1], "the text does not end with a line end"))
    for number, body in enumerate(lines[:-1], 1):
        keyword, _, rest = body.partition(b" ")
        if keyword == b"mtllib":
            if number != 1:
                out.faults.append((number, body, "mtllib not on the first line"))
            out.mtllib = rest
            continue
        if keyword == b"g":
            if not obj_meaning.GROUP.fullmatch(body + b"\n"):
                out.faults.append((number, body, "not a group line"))
            group = obj_meaning.Group(rest)
            group.items = []
            out.groups.append(group)
            continue
        if group is None:
            out.faults.append((number, body, "a line before the first group"))
            continue
        if keyword == b"usemtl":
            if not rest or any(c in rest for c in b" \t\r"):
                out.faults.append((number, body, "a usemtl line whose name is empty or has a blank"))
            group.items.append(("usemtl", rest))
            continue
        form = obj_meaning.LINE_FORMS.get(keyword)
        m = form.fullmatch(body + b"\n") if form else None
        if not m:
            out.faults.append((number, body, "not a line of the form --xml writes"))
            continue
        try:
            item = obj_meaning.take_line(keyword, m.group(1).split(), v, vt, vn, group)
            if item:
                group.items.append(item)
        except IndexError as e:
            out.faults.append((number, body, str(e)))
    return out


# ---------------------------------------------------------------- comparing

def close(want, got_text):
    got = float(got_text)
    return abs(got - want) <= TOLERANCE or abs(got - want) <= TOLERANCE * abs(want)


def position_differs(want, got):
    if len(want) != len(got):
        return True
    return not all(close(w, g) for w, g in zip(want[:3], got[:3])) or want[3:] != got[3:]


def corner_differs(want, got):
    if position_differs(want[0], got[0]) or want[1] != got[1]:
        return True
    if (want[2] is None) != (got[2] is None):
        return True
    return want[2] is not None and not all(close(w, g) for w, g in zip(want[2], got[2]))


def item_differs(want, got):
    if want[0] != got[0] or len(want[1]) != len(got[1]):
        return True
    if want[0] == "f":
        return any(corner_differs(w, g) for w, g in zip(want[1], got[1]))
    return any(position_differs(w, g) for w, g in zip(want[1], got[1]))


def ph_differs(want, triangles, mirrored_hint, rng):
    """A <ph>'s triangles, each corner taken back to the corner of the document it is the
    image of; then the <ph> check of xml_mode_test on the untransformed corners."""
    _, outer, holes, raw_outer, raw_holes = want
    pairs = list(zip(outer + [c for h in holes for c in h], raw_outer + [c for h in raw_holes for c in h]))
    back = []
    for t in triangles:
        if t[0] != "f" or len(t[1]) != 3:
            return f"expected a triangle of the <ph>, got {show(t)}"
        corners = []
        for c in t[1]:
            found = [raw for image, raw in pairs if not corner_differs(image, c)]
            if not found:
                return f"a triangle corner {show(c)} is the image of none of the <ph>'s corners"
            corners.append(found[0])
        back.append(("f", corners[::-1] if mirrored_hint else corners))
    return check_ph(("ph", raw_outer, raw_holes), back, rng)


def compare_group(want, got, rng, absolute):
    if got.name != want.label:
        return f"named {got.name!r}, expected {want.label!r}"
    if got.items and [i for i in got.items if i[0] != "usemtl"] and got.absolute != absolute:
        return "an absolute index where relative ones are written" if got.absolute else \
            "relative indices where --absolute asks for absolute ones"
    if len(got.positions) != len(want.positions):
        return f"{len(got.positions)} v lines, expected {len(want.positions)}"
    for k, (w, g) in enumerate(zip(want.positions, got.positions)):
        if position_differs(w, g):
            return f"v line {k + 1}: expected {show(w)}, got {show(g)}"
    for kind, count, had in (("vt", want.vt_count, got.vt_count), ("vn", want.vn_count, got.vn_count)):
        if count is not None and count != had:
            return f"{had} {kind} lines, expected {count}"
    i = 0
    for item in want.items:
        if item[0] == "usemtl":
            if i < len(got.items) and got.items[i] == ("usemtl", item[1]):
                i += 1
            elif not item[2]:
                there = show(got.items[i]) if i < len(got.items) else "nothing"
                return f"item {i + 1}: expected usemtl {item[1]!r}, got {there}"
            continue
        if item[0] == "ph":
            n = len(item[1]) + sum(len(h) for h in item[2]) + 2 * len(item[2]) - 2
            why = ph_differs(item, got.items[i:i + n], want.mirrored, rng) if i + n <= len(got.items) else "missing"
            if why:
                return f"items {i + 1} to {i + n} (a <ph>): {why}"
            i += n
            continue
        if i >= len(got.items):
            return f"item {i + 1}: missing, expected {show(item)}"
        if item_differs(item, got.items[i]):
            return f"item {i + 1}: expected {show(item)}, got {show(got.items[i])}"
        i += 1
    if i != len(got.items):
        return f"item {i + 1}: not expected: {show(got.items[i])}"
    return None


def mtl_lines(materials):
    lines = []
    for m in materials:
        lines.append((b"newmtl", m.name))
        lines += m.lines
        lines.append((b"", None))
    return lines


def compare_mtl(materials, text):
    want = mtl_lines(materials)
    got = text.split(b"\n")
    if got[-1] != b"":
        return "the .mtl does not end with a line end"
    got = got[:-1]
    for k in range(max(len(want), len(got))):
        w, g = want[k] if k < len(want) else None, got[k] if k < len(got) else None
        if w is None or g is None:
            return f".mtl line {k + 1}: expected {show(w)}, got {show(g)}"
        keyword, value = w
        if keyword == b"":
            if g != b"":
                return f".mtl line {k + 1}: expected a blank line, got {g!r}"
            continue
        head, _, rest = g.partition(b" ")
        if head != keyword:
            return f".mtl line {k + 1}: expected {keyword!r} {show(value)}, got {g!r}"
        if isinstance(value, bytes):
            if rest != value:
                return f".mtl line {k + 1}: expected {keyword!r} {value!r}, got {g!r}"
            continue
        fields = rest.split(b" ")
        if len(fields) != len(value) or not all(MTL_NUMBER.fullmatch(f) for f in fields) or \
                not all(abs(float(f) - v) <= MTL_TOLERANCE for f, v in zip(fields, value)):
            return f".mtl line {k + 1}: expected {keyword.decode()} {' '.join(f'{v:f}' for v in value)}, got {g!r}"
    return None


# ---------------------------------------------------------------- running the program

class Runner:
    def __init__(self, args, work):
        self.command = args.emulator.split() + [args.program]
        self.emulated = bool(args.emulator)
        self.windows = args.program.endswith(".exe")
        self.work = work
        self.path = "doc.dae"  # relative to work, as the messages give it

    def clean(self):
        for name in os.listdir(self.work):
            if name != self.path:
                full = os.path.join(self.work, name)
                if os.path.isdir(full):
                    for inner in os.listdir(full):
                        os.remove(os.path.join(full, inner))
                    os.rmdir(full)
                else:
                    os.remove(full)

    def run(self, arguments, data):
        with open(os.path.join(self.work, self.path), "wb") as f:
            f.write(data)
        run = subprocess.run(self.command + arguments + [self.path], capture_output=True, cwd=self.work)
        if self.emulated and run.returncode == 1 and not run.stdout and not run.stderr:
            # Under Wine a run now and then ends with status 1 and no message before the
            # program starts; the program never ends so itself, so it is run once more, as
            # the system and differential tests do.
            print(f"a run under the emulator ended with status 1 and no message: run again ({' '.join(arguments)})")
            run = subprocess.run(self.command + arguments + [self.path], capture_output=True, cwd=self.work)
        out = run.stdout.replace(b"\r\n", b"\n") if self.windows else run.stdout
        return run.returncode, out, run.stderr.replace(b"\r\n", b"\n")

    def file(self, name):
        full = os.path.join(self.work, name)
        if not os.path.exists(full):
            return None
        with open(full, "rb") as f:
            data = f.read()
        return data.replace(b"\r\n", b"\n") if self.windows else data

    def files(self):
        return sorted(n for n in os.listdir(self.work) if n != self.path)


# where the OBJ text and the .mtl go: (arguments, OBJ file or None for stdout, .mtl file or None, mtllib text)
OUTPUTS = {
    "stdout": ([], None, None, None),
    "-o": (["-o", "out.obj"], "out.obj", "out.mtl", b"out.mtl"),
    "-o not .obj": (["-o", "out.txt"], "out.txt", "out.txt.mtl", b"out.txt.mtl"),  # ".mtl" appended
    "--mtl": (["--mtl", "sub/m.mtl"], None, "sub/m.mtl", b"sub/m.mtl"),  # the path as written
    "-o --mtl": (["-o", "out.obj", "--mtl", "named.mtl"], "out.obj", "named.mtl", b"named.mtl"),
}


def check_run(runner, data, flags, output, rng):
    """Runs --xml with flags and output on a document; the first difference from the scene, or None."""
    arguments, obj_file, mtl_file, mtllib = OUTPUTS[output]
    if mtl_file and "/" in mtl_file:
        os.makedirs(os.path.join(runner.work, os.path.dirname(mtl_file)), exist_ok=True)
    where = f"--xml {' '.join(flags + arguments)}"
    scene = scene_meaning.read(data, flags)
    if scene.error or scene.problems:
        return f"{where}: the model finds the document unsound: {scene.error or scene.problems[0]}"
    made = []
    if mtl_file and "/" in mtl_file:
        made = [os.path.dirname(mtl_file)]

    def execute(extra):
        runner.clean()
        for folder in made:
            os.makedirs(os.path.join(runner.work, folder), exist_ok=True)
        return runner.run(["--xml"] + extra, data)

    status, out, err = execute(flags + arguments)
    text = runner.file(obj_file) if obj_file else out
    if obj_file and out:
        return f"{where}: {len(out)} bytes on standard output besides -o"
    if text is None and not (scene.cycles and status == 1):
        return f"{where}: status {status}, stderr {err[:300]!r}, and no {obj_file}"
    mtl_text = runner.file(mtl_file) if mtl_file else None
    others = [f for f in runner.files() if f not in (obj_file, mtl_file) and f not in made]
    if others:
        return f"{where}: files {others} written besides the output"

    if not scene.has_scene:
        # no visual scene: what --local writes, with no materials and no .mtl
        local_flags = [f for f in flags if f in ("--absolute", "--no-normals", "--no-uvs")]
        l_status, l_out, l_err = execute(local_flags + ["--local"])
        if (status, text, err) != (l_status, l_out, l_err):
            return (f"{where}: without a visual scene it writes status {status}, {len(text)} bytes, stderr "
                    f"{err[:200]!r}; --xml --local writes status {l_status}, {len(l_out)} bytes, "
                    f"stderr {l_err[:200]!r}")
        return f"{where}: a .mtl for a document without a visual scene" if mtl_text is not None else None

    # standard error and status
    head = f"mirvek_obj: {runner.path}: ".encode()
    lines = err.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    for line in lines:
        # -o's file left unwritten after a failure is named by its own path
        if re.match(rb"mirvek_obj: .* is not written \(it is written whole or not at all\)", line):
            continue
        if not line.startswith(head):
            return f"{where}: the stderr line {line[:200]!r} does not start {head!r}"
    unplaced = [f'mirvek_obj: {runner.path}: geometry "{gid}" (line {line}) is placed by no node of the visual '
                f"scene; it is not written".encode() for gid, line in scene.unplaced]
    for line in unplaced:
        if lines.count(line) != 1:
            return f"{where}: {lines.count(line)} lines {line!r} on stderr (all: {err[:400]!r})"
    rest = [line for line in lines if line not in unplaced]
    if scene.scene_url_missed:
        # a <scene> url that names no visual scene is said in a line of its own (the first is written)
        rest = [line for line in rest if b"visual scene" not in line]
    materials_on = "--no-materials" not in flags
    if scene.cycles or (scene.unbound and materials_on):
        if not rest:
            return (f"{where}: no stderr line for the {scene.cycles} cycles and the unbound symbols "
                    f"{scene.unbound} (all: {err[:300]!r})")
    elif rest and not (scene.unbound and not materials_on):
        return f"{where}: unexpected stderr lines {rest[:3]}"
    want_status = 1 if scene.cycles else 0
    if status != want_status:
        return f"{where}: status {status}, expected {want_status} (stderr {err[:300]!r})"
    if text is None:
        return None  # -o writes nothing where the run ends with status 1

    # the OBJ text
    got = read_output(text)
    if got.faults:
        number, line, why = got.faults[0]
        return f"{where}: line {number} {line[:200]!r}: {why}"
    used = bool(scene.materials) and materials_on
    # where every usemtl names an unbound symbol, whether an mtllib and an empty .mtl are written is open
    unsure = not scene.materials and bool(scene.unbound) and materials_on
    if not unsure:
        want_mtllib = mtllib if used else None
        if got.mtllib != want_mtllib:
            return f"{where}: mtllib {got.mtllib!r}, expected {want_mtllib!r}"
        # a run of status 1 (a cycle) writes no file, as -o renames its output only on success
        if (mtl_text is not None) != (used and mtl_file is not None) and not (mtl_text is None and status == 1):
            return f"{where}: the .mtl {mtl_file} {'written' if mtl_text is not None else 'not written'}"
    if mtl_text is not None and used:
        why = compare_mtl(scene.materials, mtl_text)
        if why:
            return f"{where}: {why}"
    if len(got.groups) != len(scene.groups):
        return (f"{where}: {len(got.groups)} groups ({[g.name for g in got.groups][:8]}), expected "
                f"{len(scene.groups)} ({[g.label for g in scene.groups][:8]})")
    for number, (w, g) in enumerate(zip(scene.groups, got.groups), 1):
        why = compare_group(w, g, rng, "--absolute" in flags)
        if why:
            return f"{where}: group {number} ({w.label.decode(errors='replace')}): {why}"
    return None


def check_document(runner, data, runs, rng):
    for flags, output in runs:
        why = check_run(runner, data, flags, output, rng)
        if why:
            return why
    return None


# ---------------------------------------------------------------- generated documents

def moderate(rng):
    """A number for mesh values: transforms mix the components, so magnitudes stay where six
    decimals and the tolerance keep every component readable."""
    r = rng.random()
    if r < 0.15:
        return rng.choice(["0", "-0", "1", "-1", "0.5", ".5", "5.", "+1.25", "2.5E-3", "-7.25e+1", "0.0000005"])
    return repr(round(rng.uniform(-10, 10), rng.randint(0, 6)))


def real(rng, low=-3.0, high=3.0):
    return repr(round(rng.uniform(low, high), rng.randint(0, 4)))


def affine_tokens(rng):
    """16 row-major numbers of an affine matrix far from singular (its determinant's size at
    least 0.2)."""
    while True:
        rows = [[float(real(rng, -2, 2)) for _ in range(3)] for _ in range(3)]
        if abs(scene_meaning.determinant(rows)) >= 0.2:
            break
    out = []
    for r in range(3):
        out += [repr(x) for x in rows[r]] + [real(rng, -5, 5)]
    return out + ["0", "0", "0", "1"]


def transform(rng):
    kind = rng.choice(["matrix", "translate", "rotate", "rotate", "scale", "lookat", "skew"])
    if kind == "matrix":
        return Node("matrix", [("sid", "transform")], tokens=affine_tokens(rng))
    if kind == "translate":
        return Node("translate", [("sid", "location")], tokens=[real(rng, -5, 5) for _ in range(3)])
    if kind == "rotate":
        axis = rng.choice([["1", "0", "0"], ["0", "1", "0"], ["0", "0", "1"], [real(rng) for _ in range(3)]])
        return Node("rotate", tokens=axis + [real(rng, -180, 180)])
    if kind == "scale":
        return Node("scale", tokens=[rng.choice(["1", "-1", "2", "0.5", repr(round(rng.uniform(0.3, 3), 3))])
                                     for _ in range(3)])
    if kind == "lookat":
        eye = [real(rng, -5, 5) for _ in range(3)]
        target = [real(rng, -5, 5) for _ in range(3)]
        if rng.random() < 0.1:
            target = list(eye)  # degenerate: the translation to the eye alone
        return Node("lookat", tokens=eye + target + [real(rng) for _ in range(3)])
    while True:
        tokens = [real(rng, -50, 50)] + [real(rng) for _ in range(6)]
        r_axis, d_axis = [float(t) for t in tokens[1:4]], [float(t) for t in tokens[4:7]]
        if math.sqrt(scene_meaning.dot(d_axis, d_axis)) > 0.3 and \
                math.sqrt(scene_meaning.dot(scene_meaning.cross(r_axis, d_axis),
                                            scene_meaning.cross(r_axis, d_axis))) > 0.3:
            return Node("skew", tokens=tokens)


UNITS = ["1", "0.01", "2.54", "0.3048", "1000", "0.5"]
NODE_NAMES = ["Cube", "two words", "tab\there", "Würfel", "a&b<c>", "Armature"]
MATERIAL_NAMES = ["Red", "Blue glass", "metal\tdark", "Material.001"]
SYMBOLS = ["sym-a", "sym-b", "lost"]  # "lost" is bound by nothing
IMAGE_PATHS = ["textures/wood.png", "file:///tmp/a%20b.png", "  file://C:/tex/c.png ", "spaced%2Fname.PNG",
               "t%C3%A9st.png", "brick%5fwall.tga", "../up/relative.jpg"]


def unit_asset(meter):
    return Node("asset", children=[Node("unit", [("name", "u"), ("meter", meter)])])


class Plan:
    """The ids made so far, for the references between them."""

    def __init__(self, rng, version):
        self.rng, self.version = rng, version
        self.geometries, self.controllers, self.materials = [], [], []
        self.nodes = []          # ids of the nodes, for instance_node
        self.pending = []        # instance_node Nodes whose url is chosen once every node is made
        self.count = 0

    def new_id(self, prefix):
        self.count += 1
        return f"{prefix}{self.count}"


def bind_material(plan):
    rng = plan.rng
    bindings = []
    for symbol in SYMBOLS[:2]:
        r = rng.random()
        if r < 0.7 and plan.materials:
            target = "#" + rng.choice(plan.materials)
            bindings.append(Node("instance_material", [("symbol", symbol), ("target", target)],
                                 [Node("bind_vertex_input", [("semantic", "UVMap"), ("input_semantic", "TEXCOORD"),
                                                             ("input_set", "0")])]))
        elif r < 0.8:
            # a target that is no <material>: the symbol itself is written
            bindings.append(Node("instance_material", [("symbol", symbol),
                                                       ("target", "#" + rng.choice(plan.geometries + ["nowhere"]))]))
    if not bindings and rng.random() < 0.5:
        return []
    return [Node("bind_material", children=[Node("technique_common", children=bindings)])]


def make_node(plan, depth):
    rng = plan.rng
    attributes = []
    nid = plan.new_id("node")
    if rng.random() < 0.9:
        attributes.append(("id", nid))
        plan.nodes.append(nid)
    if rng.random() < 0.6:
        attributes.append(("name", rng.choice(NODE_NAMES)))
    attributes.append(("type", "NODE"))
    children = []
    if rng.random() < 0.1:
        children.append(unit_asset(rng.choice(UNITS)))
    children += [transform(rng) for _ in range(rng.choice([0, 1, 1, 2, 3]))]
    for _ in range(rng.choice([0, 1, 1, 2, 3])):
        r = rng.random()
        if r < 0.45 and plan.geometries:
            children.append(Node("instance_geometry", [("url", "#" + rng.choice(plan.geometries))],
                                 bind_material(plan)))
        elif r < 0.6 and plan.controllers:
            children.append(Node("instance_controller", [("url", "#" + rng.choice(plan.controllers))],
                                 [Node("skeleton", tokens=["#skeleton-root"])] + bind_material(plan)))
        elif r < 0.7:
            instance = Node("instance_node", [("url", "")])
            plan.pending.append(instance)
            children.append(instance)
        elif depth < 3:
            children.append(make_node(plan, depth + 1))
    if rng.random() < 0.05:
        children.append(transform(rng))  # after the instances: it applies to them all the same
    return Node("node", attributes, children)


def make_geometry(plan):
    rng = plan.rng
    k = len(plan.geometries)
    node = xml_mode_test.geometry(rng, k, rng.choice(["name", "id"]))
    for element in node.children[0].children:
        if element.tag in ("triangles", "polylist", "polygons", "tristrips", "trifans", "lines", "linestrips"):
            element.attributes = [(a, v) for a, v in element.attributes if a != "material"]
            if rng.random() < 0.75:
                element.attributes.append(("material", rng.choice(SYMBOLS)))
    if rng.random() < 0.15:
        node.children.insert(0, unit_asset(rng.choice(UNITS)))
    plan.geometries.append(f"g{k}")
    return node


def make_controller(plan):
    rng = plan.rng
    cid = plan.new_id("controller")
    source = "#" + rng.choice(plan.geometries + plan.controllers)
    if rng.random() < 0.6:
        children = []
        if rng.random() < 0.8:
            children.append(Node("bind_shape_matrix", tokens=affine_tokens(rng)))
        joints = f"{cid}-joints"
        children += [
            Node("source", [("id", joints)], [Node("Name_array", [("id", joints + "-array"), ("count", "1")],
                                                   tokens=["Bone"])]),
            Node("joints", children=[Node("input", [("semantic", "JOINT"), ("source", "#" + joints)])]),
            Node("vertex_weights", [("count", "0")],
                 [Node("input", [("semantic", "JOINT"), ("source", "#" + joints), ("offset", "0")])])]
        body = Node("skin", [("source", source)], children)
    else:
        body = Node("morph", [("source", source), ("method", "NORMALIZED")],
                    [Node("targets", children=[])])
    plan.controllers.append(cid)
    return Node("controller", [("id", cid)], [body])


def make_effect(plan, k):
    rng = plan.rng
    fid, version = f"effect{k}", plan.version
    shading = rng.choice(["constant", "lambert", "phong", "blinn"])
    params, images = [], []
    children = [Node("emission", children=[Node("color", tokens=["0", "0", "0", "1"])])]

    def colour():
        return Node("color", [("sid", "c")], tokens=[real(rng, 0, 1) for _ in range(3)] + [real(rng, 0, 1)])

    def texture():
        iid = f"image{k}"
        path = rng.choice(IMAGE_PATHS)
        text = Node("ref", children=[path]) if version == "1.5" else path
        images.append(Node("image", [("id", iid)], [Node("init_from", children=[text])]))
        form = rng.choice(["chain", "chain", "image id"])
        if form == "image id":
            return Node("texture", [("texture", iid), ("texcoord", "UVMap")])  # no sampler: S is the image
        if version == "1.5":
            params.append(Node("newparam", [("sid", f"sampler{k}")],
                               [Node("sampler2D", children=[Node("instance_image", [("url", "#" + iid)])])]))
        else:
            params.append(Node("newparam", [("sid", f"surface{k}")],
                               [Node("surface", [("type", "2D")], [Node("init_from", tokens=[iid])])]))
            params.append(Node("newparam", [("sid", f"sampler{k}")],
                               [Node("sampler2D", children=[Node("source", tokens=[f"surface{k}"])])]))
        return Node("texture", [("texture", f"sampler{k}"), ("texcoord", "UVMap")])

    if shading != "constant":
        if rng.random() < 0.6:
            children.append(Node("ambient", children=[colour()]))
        r = rng.random()
        if r < 0.5:
            children.append(Node("diffuse", children=[colour()]))
        elif r < 0.85:
            children.append(Node("diffuse", children=[texture()]))
    if shading in ("phong", "blinn"):
        if rng.random() < 0.6:
            children.append(Node("specular", children=[colour()]))
        if rng.random() < 0.6:
            children.append(Node("shininess", children=[Node("float", [("sid", "s")], tokens=[real(rng, 0, 100)])]))
    if rng.random() < 0.4:
        mode = rng.choice([None, "A_ONE", "A_ZERO", "RGB_ZERO", "RGB_ONE"])
        children.append(Node("transparent", [("opaque", mode)] if mode else [], [colour()]))
    if rng.random() < 0.4:
        children.append(Node("transparency", children=[Node("float", tokens=[real(rng, 0, 1.3)])]))
    technique = Node("technique", [("sid", "common")], [Node(shading, children=children)])
    # a 1.4 effect may hold its newparams itself, beside the profile
    if version != "1.5" and params and rng.random() < 0.3:
        effect = Node("effect", [("id", fid)], params + [Node("profile_COMMON", children=[technique])])
    else:
        effect = Node("effect", [("id", fid)], [Node("profile_COMMON", children=params + [technique])])
    return effect, images


def make_material(plan, k):
    rng = plan.rng
    mid = f"material{k}"
    attributes = [("id", mid)]
    if rng.random() < 0.7:
        attributes.append(("name", rng.choice(MATERIAL_NAMES) + str(k)))
    plan.materials.append(mid)
    return Node("material", attributes, [Node("instance_effect", [("url", f"#effect{k}")])])


def write_scene_document(rng, sections, namespace, layout, line_end):
    prefix = "c:" if namespace.startswith("prefixed") else ""
    uri = NAMESPACES.get(namespace.split()[-1])
    attributes = [("xmlns:c" if prefix else "xmlns", uri)] if uri else []
    attributes.append(("version", "1.5.0" if namespace.endswith("1.5") else "1.4.1"))
    out = ['<?xml version="1.0" encoding="utf-8"?>'] if rng.random() < 0.8 else []
    write_node(rng, Node("COLLADA", attributes, sections), prefix, layout, 0, out)
    text = "".join(out).lstrip("\n") + "\n"
    if line_end == "CR LF":
        text = text.replace("\n", "\r\n")
    return text.encode()


def generated(rng):
    """A whole document with a scene; (bytes, what it is)."""
    namespace = rng.choice(["1.4", "1.4", "1.5", "none", "prefixed 1.4", "prefixed 1.5"])
    plan = Plan(rng, "1.5" if namespace.endswith("1.5") else "1.4")
    saved = xml_mode_test.number
    xml_mode_test.number = moderate  # the mesh generator's numbers, of a size transforms keep readable
    try:
        geometries = [make_geometry(plan) for _ in range(rng.randint(1, 4))]
    finally:
        xml_mode_test.number = saved
    effects, images, materials = [], [], []
    for k in range(rng.randint(0, 3)):
        effect, more = make_effect(plan, k)
        effects.append(effect)
        images += more
        materials.append(make_material(plan, k))
    controllers = [make_controller(plan) for _ in range(rng.choice([0, 0, 1, 2]))]
    library_nodes = []
    if rng.random() < 0.4:
        library_nodes = [make_node(plan, 1) for _ in range(rng.randint(1, 3))]
    scenes = []
    for s in range(rng.choice([1, 1, 1, 2])):
        children = [unit_asset(rng.choice(UNITS))] if rng.random() < 0.2 else []
        children += [make_node(plan, 0) for _ in range(rng.randint(1, 3))]
        scenes.append(Node("visual_scene", [("id", f"scene{s}"), ("name", "Scene")], children))
    for instance in plan.pending:
        instance.attributes = [("url", "#" + rng.choice(plan.nodes))] if plan.nodes else [("url", "#scene0")]

    root_asset = []
    unit = rng.choice(UNITS + [None, "0", "-1", "abc"])  # not a positive number: 1
    if unit is not None:
        root_asset.append(Node("unit", [("name", "u"), ("meter", unit)]))
    up = rng.choice([None, "Y_UP", "Z_UP", "Z_UP", "X_UP"])
    if up:
        root_asset.append(Node("up_axis", tokens=[up]))
    sections = [Node("asset", children=[Node("created", tokens=["2026-01-01T00:00:00"])] + root_asset)]
    for name, items in (("library_images", images), ("library_effects", effects),
                        ("library_materials", materials), ("library_geometries", geometries),
                        ("library_controllers", controllers)):
        if items:
            sections.append(Node(name, children=items))
    if library_nodes:
        asset = [unit_asset(rng.choice(UNITS))] if rng.random() < 0.3 else []
        sections.append(Node("library_nodes", children=asset + library_nodes))
    if rng.random() < 0.06:
        how = "no visual scene"
    else:
        sections.append(Node("library_visual_scenes", children=scenes))
        pick = rng.random()
        if pick < 0.8:
            url = "#" + rng.choice(scenes).attributes[0][1]
            how = f"scene {url}"
        elif pick < 0.9:
            url = "#" + plan.geometries[0]  # names no visual scene: the first one
            how = "scene url naming a geometry"
        else:
            url = None
            how = "no <scene>"
        if url:
            sections.append(Node("scene", children=[Node("instance_visual_scene", [("url", url)])]))
    layout = rng.choice(["lines", "lines", "one line", "many lines"])
    line_end = rng.choice(["LF", "LF", "CR LF"])
    data = write_scene_document(rng, sections, namespace, layout, line_end)
    return data, f"{namespace}, {layout}, {line_end}, {how}"


FLAG_SETS = [[], ["--absolute"], ["--keep-units"], ["--keep-axes"], ["--keep-units", "--keep-axes"],
             ["--no-materials"], ["--no-normals", "--no-uvs"], ["--no-uvs", "--absolute"]]


# ---------------------------------------------------------------- hand-written documents

def geometry_text(gid, name=None, unit=None, points=((1, 0, 0), (0, 1, 0), (0, 0, 1)), material="m"):
    """A geometry of one triangle (its normal (0, 0, 2) is not of length 1, so that where it is
    turned it is seen to be normalised) and one line, which keeps its order when mirrored."""
    values = " ".join(str(x) for p in points for x in p)
    named = f' name="{name}"' if name else ""
    asset = f'<asset><unit meter="{unit}"/></asset>' if unit else ""
    used = f' material="{material}"' if material else ""
    return f"""<geometry id="{gid}"{named}>{asset}<mesh>
<source id="{gid}-p"><float_array id="{gid}-pa" count="{len(points) * 3}">{values}</float_array><technique_common>
<accessor source="#{gid}-pa" count="{len(points)}" stride="3">
<param name="X"/><param name="Y"/><param name="Z"/></accessor>
</technique_common></source>
<source id="{gid}-n"><float_array id="{gid}-na" count="3">0 0 2</float_array><technique_common>
<accessor source="#{gid}-na" count="1" stride="3"><param name="X"/><param name="Y"/><param name="Z"/></accessor>
</technique_common></source>
<vertices id="{gid}-v"><input semantic="POSITION" source="#{gid}-p"/></vertices>
<triangles count="1"{used}><input semantic="VERTEX" source="#{gid}-v" offset="0"/>
<input semantic="NORMAL" source="#{gid}-n" offset="1"/><p>0 0 1 0 2 0</p></triangles>
<lines count="1"><input semantic="VERTEX" source="#{gid}-v" offset="0"/><p>0 1</p></lines>
</mesh></geometry>"""


def document(nodes, geometries=None, asset="", libraries="", scene='<scene><instance_visual_scene url="#s"/></scene>',
             scenes=None, namespace=NAMESPACES["1.4"]):
    geometries = geometry_text("tri", "Tri") if geometries is None else geometries
    scenes = f'<visual_scene id="s">{nodes}</visual_scene>' if scenes is None else scenes
    return f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="{namespace}" version="1.4.1"><asset>{asset}</asset>
<library_geometries>{geometries}</library_geometries>{libraries}
<library_visual_scenes>{scenes}</library_visual_scenes>
{scene}</COLLADA>
""".encode()


def placed(inside="", name="n", extra=""):
    return f'<node id="{name}" name="{name}">{inside}<instance_geometry url="#tri"/>{extra}</node>'


def material_library(effects, materials, images=""):
    return (f"<library_images>{images}</library_images><library_effects>{effects}</library_effects>"
            f"<library_materials>{materials}</library_materials>")


def effect(eid, body, params=""):
    return (f'<effect id="{eid}"><profile_COMMON>{params}<technique sid="common">{body}</technique>'
            f"</profile_COMMON></effect>")


def bound(symbols):
    bindings = "".join(f'<instance_material symbol="{s}" target="{t}"/>' for s, t in symbols)
    return (f'<instance_geometry url="#tri"><bind_material><technique_common>{bindings}</technique_common>'
            "</bind_material></instance_geometry>")


def first_positions(scene, group=0):
    return [p[:3] for p in scene.groups[group].positions]


def faces(scene, group=0):
    return [i for i in scene.groups[group].items if i[0] != "usemtl"]


def near(got, want):
    return all(abs(a - b) < 1e-9 for a, b in zip([x for p in got for x in p], [x for p in want for x in p])) \
        and len(got) == len(want)


TRI = [(1, 0, 0), (0, 1, 0), (0, 0, 1)]
SKIN = """<library_controllers>
<controller id="skin"><skin source="#{source}"><bind_shape_matrix>{matrix}</bind_shape_matrix></skin></controller>
<controller id="morph"><morph source="#tri"><targets/></morph></controller>
<controller id="inner"><skin source="#tri">
<bind_shape_matrix>2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1</bind_shape_matrix></skin></controller>
</library_controllers>"""
SHIFT_Z = "1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1"
SHIFT_X = "1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1"
TRANSPARENCY = """<library_effects>
<effect id="e"><profile_COMMON><technique sid="t"><{shading}>{body}</{shading}></technique></profile_COMMON></effect>
</library_effects><library_materials><material id="mat" name="Glass"><instance_effect url="#e"/></material>
</library_materials>"""
BIND_MAT = f'<node id="n" name="n">{bound([("m", "#mat")])}</node>'


def transparency_row(what, shading, body, d):
    def check(s):
        lines = s.materials[0].lines if s.materials else []
        return None if (b"d", [d]) in [(k, [round(v, 9) for v in vs]) for k, vs in lines] else f"lines {lines}"
    return what, document(BIND_MAT, libraries=TRANSPARENCY.format(shading=shading, body=body)), [], check


def texture_row(what, version, images, params, texture, path, namespace=NAMESPACES["1.4"]):
    libraries = material_library(effect("e", f'<phong><diffuse><texture texture="{texture}" texcoord="UV"/></diffuse>'
                                             "</phong>", params),
                                 '<material id="mat"><instance_effect url="#e"/></material>', images)
    want = [(b"Kd", [1.0, 1.0, 1.0]), (b"map_Kd", path)]
    return (what, document(BIND_MAT, libraries=libraries, namespace=namespace), [],
            lambda s: None if s.materials and s.materials[0].lines == want else f"lines {s.materials[0].lines}")


# (what, document, flags for the model, a check of the model's reading: None or what is wrong);
# every document here is then run through the program too, with the runs of HAND_RUNS
HAND_ROWS = [
    ("rotate 90 degrees about z, right-handed; the turned normal normalised",
     document(placed('<rotate>0 0 1 90</rotate>')), [],
     lambda s: None if near(first_positions(s), [(0, 1, 0), (-1, 0, 0), (0, 0, 1)]) and
     near([faces(s)[0][1][0][2]], [(0, 0, 1)]) else f"{first_positions(s)} {faces(s)[0]}"),
    # the transform last written is applied first to the point
    ("translate then rotate: the rotation first",
     document(placed('<translate>1 0 0</translate><rotate>0 0 1 90</rotate>')), [],
     lambda s: None if near(first_positions(s)[:1], [(1, 1, 0)]) else str(first_positions(s))),
    ("parent times child",
     document('<node id="p"><translate>10 0 0</translate>' + placed('<scale>2 2 2</scale>') + "</node>"), [],
     lambda s: None if near(first_positions(s)[:1], [(12, 0, 0)]) else str(first_positions(s))),
    # a 3x3 that is exactly the identity: the normal as read, (0, 0, 2)
    ("matrix row-major, its last column the translation; the normal as read",
     document(placed("<matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix>")), [],
     lambda s: None if near(first_positions(s)[:1], [(6, 6, 7)]) and faces(s)[0][1][0][2] == (0, 0, 2)
     else f"{first_positions(s)} {faces(s)[0]}"),
    # an axis swap alone carries the normal as read (its length kept), swapped
    ("Z_UP: (x, y, z) to (x, z, -y), the normal too",
     document(placed(), asset="<up_axis>Z_UP</up_axis>"), [],
     lambda s: None if near(first_positions(s), [(1, 0, 0), (0, 0, -1), (0, 1, 0)]) and
     near([faces(s)[0][1][0][2]], [(0, 2, 0)]) else f"{first_positions(s)} {faces(s)[0]}"),
    # a swap and a move: positions read and written, the normal still only swapped
    ("Z_UP and a translate: the normal swapped, as read",
     document(placed("<translate>1 2 3</translate>"), asset="<up_axis>Z_UP</up_axis>"), [],
     lambda s: None if near(first_positions(s)[:1], [(2, 3, -2)]) and
     near([faces(s)[0][1][0][2]], [(0, 2, 0)]) else f"{first_positions(s)} {faces(s)[0]}"),
    ("Z_UP with --keep-axes: unchanged",
     document(placed(), asset="<up_axis> Z_UP </up_axis>"), ["--keep-axes"],
     lambda s: None if near(first_positions(s), TRI) else str(first_positions(s))),
    ("X_UP: (x, y, z) to (-y, x, z)",
     document(placed(), asset="<up_axis>X_UP</up_axis>"), [],
     lambda s: None if near(first_positions(s), [(0, 1, 0), (-1, 0, 0), (0, 0, 1)]) else str(first_positions(s))),
    # the visual scene's own up_axis is not the root's: it changes nothing
    ("an up_axis in the visual scene's asset is ignored",
     document("", scenes=f'<visual_scene id="s"><asset><up_axis>Z_UP</up_axis></asset>{placed()}</visual_scene>'),
     [], lambda s: None if near(first_positions(s), TRI) else str(first_positions(s))),
    # eye on +z looking at the origin with +y up is no rotation at all: the normal as read
    ("lookat: the node at the eye, its -Z toward the target",
     document(placed("<lookat>0 0 5 0 0 0 0 1 0</lookat>")), [],
     lambda s: None if near(first_positions(s), [(1, 0, 5), (0, 1, 5), (0, 0, 6)]) and
     faces(s)[0][1][0][2] == (0, 0, 2) else str(first_positions(s))),
    # s = f x up = +y takes x, u = s x f = +z takes y, -f = +x takes z
    ("lookat along -x with z up",
     document(placed("<lookat>0 0 0 -1 0 0 0 0 1</lookat>")), [],
     lambda s: None if near(first_positions(s), [(0, 1, 0), (0, 0, 1), (1, 0, 0)]) else str(first_positions(s))),
    ("lookat with the eye on the target: the translation alone",
     document(placed("<lookat>1 2 3 1 2 3 0 1 0</lookat>")), [],
     lambda s: None if near(first_positions(s)[:1], [(2, 2, 3)]) else str(first_positions(s))),
    ("lookat with up along the view: the translation alone",
     document(placed("<lookat>0 0 0 0 0 -4 0 0 3</lookat>")), [],
     lambda s: None if near(first_positions(s), TRI) else str(first_positions(s))),
    ("skew 45 degrees: along D by the extent along R",
     document(placed("<skew>45 1 0 0 0 1 0</skew>")), [],
     lambda s: None if near(first_positions(s), [(1, 1, 0), (0, 1, 0), (0, 0, 1)]) else str(first_positions(s))),
    # R has a part along D, which is taken out before it is normalised
    ("skew with R not orthogonal to D",
     document(placed("<skew>45 1 1 0 0 2 0</skew>")), [],
     lambda s: None if near(first_positions(s)[:1], [(1, 1, 0)]) else str(first_positions(s))),
    ("skew with D zero, and with R along D: identity",
     document(placed("<skew>30 1 0 0 0 0 0</skew><skew>30 0 0 -1 0 0 3</skew>")), [],
     lambda s: None if near(first_positions(s), TRI) else str(first_positions(s))),
    ("a rotation about a zero axis: identity",
     document(placed("<rotate>0 0 0 45</rotate>")), [],
     lambda s: None if near(first_positions(s), TRI) else str(first_positions(s))),
    ("scale -1 1 1 mirrors: the f corners reversed, the l line kept",
     document(placed("<scale>-1 1 1</scale>")), [],
     lambda s: None if near([c[0] for c in faces(s)[0][1]], [(0, 0, 1), (0, 1, 0), (-1, 0, 0)]) and
     near(faces(s)[1][1], [(-1, 0, 0), (0, 1, 0)]) else str(faces(s))),
    # two mirrors make no mirror
    ("mirrored twice: not reversed",
     document(placed("<scale>-1 1 1</scale><scale>1 1 -1</scale>")), [],
     lambda s: None if near([c[0] for c in faces(s)[0][1]], [(-1, 0, 0), (0, 1, 0), (0, 0, -1)]) else str(faces(s))),
    ("a root unit: world position times meter",
     document(placed("<translate>100 0 0</translate>"), asset='<unit meter="0.01"/>'), [],
     lambda s: None if near(first_positions(s)[:1], [(1.01, 0, 0)]) else str(first_positions(s))),
    ("--keep-units: all units 1",
     document(placed("<translate>100 0 0</translate>"), asset='<unit meter="0.01"/>'), ["--keep-units"],
     lambda s: None if near(first_positions(s)[:1], [(101, 0, 0)]) else str(first_positions(s))),
    # the node's own unit scales its translation and, the geometry having none, the mesh
    ("a node's unit over the root's",
     document('<node id="n"><asset><unit meter="2"/></asset><translate>1 0 0</translate>'
              '<instance_geometry url="#tri"/></node>', asset='<unit meter="0.01"/>'), [],
     lambda s: None if near(first_positions(s)[:1], [(4, 0, 0)]) else str(first_positions(s))),
    ("a geometry's own unit for its mesh, the node's for the translation",
     document('<node id="n"><asset><unit meter="2"/></asset><translate>1 0 0</translate>'
              '<instance_geometry url="#tri"/></node>', geometries=geometry_text("tri", unit="0.5")), [],
     lambda s: None if near(first_positions(s)[:1], [(2.5, 0, 0)]) else str(first_positions(s))),
    # the unit of a child node reaches its children, not its parent's translation
    ("a child node's unit is its own and its subtree's",
     document('<node id="p"><translate>1 0 0</translate><node id="c"><asset><unit meter="3"/></asset>'
              '<translate>1 0 0</translate><instance_geometry url="#tri"/></node></node>'), [],
     lambda s: None if near(first_positions(s)[:1], [(7, 0, 0)]) else str(first_positions(s))),
    ("a visual scene's unit",
     document("", scenes=f'<visual_scene id="s"><asset><unit meter="0.1"/></asset>'
              f'{placed("<translate>10 0 0</translate>")}</visual_scene>'), [],
     lambda s: None if near(first_positions(s)[:1], [(1.1, 0, 0)]) else str(first_positions(s))),
    # the library's unit, where the node is written, not the instancing scene's
    ("instance_node into library_nodes with a unit of its own",
     document('<node id="top" name="top"><translate>5 0 0</translate><instance_node url="#lib"/></node>',
              libraries='<library_nodes><asset><unit meter="0.1"/></asset>'
              '<node id="lib" name="lib"><translate>10 0 0</translate><instance_geometry url="#tri"/></node>'
              '</library_nodes>'), [],
     lambda s: None if near(first_positions(s)[:1], [(6.1, 0, 0)]) and s.groups[0].label == b"top_lib_Tri"
     else f"{first_positions(s)} {s.groups[0].label}"),
    # the second scene is not written, but its node may be instanced; the first scene's nodes
    # may be instanced by id too, and are then written twice; each placement through an
    # <instance_node> is named by the instancing node too
    ("instance_node into a node of another visual scene and of the same one",
     document("", scenes='<visual_scene id="s"><node id="a" name="a"><instance_geometry url="#tri"/></node>'
              '<node id="b"><translate>0 0 9</translate><instance_node url="#other"/><instance_node url="#a"/>'
              '</node></visual_scene><visual_scene id="s2"><node id="other" name="other">'
              '<instance_geometry url="#tri"/></node></visual_scene>'), [],
     lambda s: None if [g.label for g in s.groups] == [b"a_Tri", b"b_other_Tri", b"b_a_Tri"] and
     near(first_positions(s, 2)[:1], [(1, 0, 9)]) else str([g.label for g in s.groups])),
    ("a node instanced inside itself: not followed, status 1",
     document('<node id="a" name="a"><instance_geometry url="#tri"/><instance_node url="#a"/></node>'), [],
     lambda s: None if s.cycles == 1 and len(s.groups) == 1 else f"{s.cycles} cycles, {len(s.groups)} groups"),
    ("a cycle through a library node",
     document('<node id="a"><instance_node url="#l1"/></node>',
              libraries='<library_nodes><node id="l1"><instance_geometry url="#tri"/><node id="l2">'
              '<instance_node url="#l1"/></node></node></library_nodes>'), [],
     lambda s: None if s.cycles == 1 and len(s.groups) == 1 else f"{s.cycles} cycles, {len(s.groups)} groups"),
    # the bind-shape translation is in the geometry's unit
    ("skin: bind_shape_matrix first, its translation in the geometry's unit",
     document('<node id="n"><instance_controller url="#skin"/></node>', asset='<unit meter="0.5"/>',
              libraries=SKIN.format(source="tri", matrix=SHIFT_Z)), [],
     lambda s: None if near(first_positions(s)[:1], [(0.5, 0, 0.5)]) else str(first_positions(s))),
    ("skin of a morph: the morph's base geometry",
     document('<node id="n"><instance_controller url="#skin"/></node>',
              libraries=SKIN.format(source="morph", matrix=SHIFT_X)), [],
     lambda s: None if near(first_positions(s)[:1], [(2, 0, 0)]) else str(first_positions(s))),
    ("skin of a skin: the outer matrix times the inner",
     document('<node id="n"><instance_controller url="#skin"/></node>',
              libraries=SKIN.format(source="inner", matrix=SHIFT_X)), [],
     lambda s: None if near(first_positions(s)[:1], [(3, 0, 0)]) else str(first_positions(s))),
    ("a morph alone; a skin without bind_shape_matrix",
     document('<node id="n"><instance_controller url="#morph"/><instance_controller url="#skin"/></node>',
              libraries=SKIN.format(source="tri", matrix="").replace("<bind_shape_matrix></bind_shape_matrix>", "")),
     [], lambda s: None if len(s.groups) == 2 and near(first_positions(s, 1), TRI) else str(first_positions(s))),
    # labels: the node's name with blanks made '_', else its id, else the geometry's name alone
    ("labels from the node's name, id or nothing",
     document('<node id="i1" name="my node"><instance_geometry url="#tri"/></node><node id="i2">'
              '<instance_geometry url="#tri"/></node><node><instance_geometry url="#tri"/></node>'), [],
     lambda s: None if [g.label for g in s.groups] == [b"my_node_Tri", b"i2_Tri", b"Tri"] else str(
         [g.label for g in s.groups])),
    ("the scene's url names no visual scene: the first one",
     document("", scenes=f'<visual_scene id="s1">{placed(name="first")}</visual_scene>'
              f'<visual_scene id="s2">{placed(name="second")}</visual_scene>',
              scene='<scene><instance_visual_scene url="#tri"/></scene>'), [],
     lambda s: None if [g.label for g in s.groups] == [b"first_Tri"] else str([g.label for g in s.groups])),
    ("the scene's url names the second visual scene",
     document("", scenes=f'<visual_scene id="s1">{placed(name="first")}</visual_scene>'
              f'<visual_scene id="s2">{placed(name="second")}</visual_scene>',
              scene='<scene><instance_visual_scene url="#s2"/></scene>'), [],
     lambda s: None if [g.label for g in s.groups] == [b"second_Tri"] else str([g.label for g in s.groups])),
    ("a geometry placed by no node: not written, one line on stderr, status 0",
     document(placed(), geometries=geometry_text("tri", "Tri") + "\n" + geometry_text("lonely")), [],
     lambda s: None if s.unplaced == [("lonely", 16)] and len(s.groups) == 1 else str(s.unplaced)),
    ("a geometry placed only by a library node nobody instances",
     document(placed(), geometries=geometry_text("tri", "Tri") + geometry_text("kept"),
              libraries='<library_nodes><node id="l"><instance_geometry url="#kept"/></node></library_nodes>'), [],
     lambda s: None if [u[0] for u in s.unplaced] == ["kept"] else str(s.unplaced)),
    # a morph's targets are blended shapes, not named as unplaced
    ("a morph's target geometry is not named as unplaced",
     document('<node id="n"><instance_controller url="#mo"/></node>',
              geometries=geometry_text("tri", "Tri") + geometry_text("target"),
              libraries='<library_controllers><controller id="mo"><morph source="#tri"><source id="t">'
              '<IDREF_array id="ta" count="1">target</IDREF_array></source><targets>'
              '<input semantic="MORPH_TARGET" source="#t"/></targets></morph></controller></library_controllers>'),
     [], lambda s: None if s.unplaced == [] else str(s.unplaced)),
    ("a transform written after the instance applies to it",
     document('<node id="n"><instance_geometry url="#tri"/><translate>0 5 0</translate></node>'), [],
     lambda s: None if near(first_positions(s)[:1], [(1, 5, 0)]) else str(first_positions(s))),
    ("a geometry instanced twice is written twice",
     document('<node id="n"><instance_geometry url="#tri"/><scale>2 2 2</scale><instance_geometry url="#tri"/></node>'),
     [], lambda s: None if [g.label for g in s.groups] == [b"n_Tri", b"n_Tri"] and
     near(first_positions(s, 1)[:1], [(2, 0, 0)]) else str([g.label for g in s.groups])),
    # units do not touch the 3x3: the normal is written as read
    ("a unit alone: the normal as read",
     document(placed(), asset='<unit meter="0.01"/>'), [],
     lambda s: None if faces(s)[0][1][0][2] == (0, 0, 2) else str(faces(s)[0])),
    # a <unit> whose meter is no positive number is passed over: the root's 0.01 applies
    ("a node's unit of 0 inside a root unit of 0.01: the root's",
     document('<node id="n"><asset><unit meter="0"/></asset><translate>1 0 0</translate>'
              '<instance_geometry url="#tri"/></node>', asset='<unit meter="0.01"/>'), [],
     lambda s: None if near(first_positions(s)[:1], [(0.02, 0, 0)]) else str(first_positions(s))),
    ("a document without a visual scene: as --local",
     document("", scenes="", scene=""), [], lambda s: None if not s.has_scene else "a scene"),
    # usemtl: the bound material's name; a target that is no material and a symbol bound to
    # nothing are written as the symbol, with a line on stderr
    ("usemtl from the binding; unbound symbols as written",
     document(f'<node id="n" name="n">{bound([("m", "#mat")])}</node><node id="o">{bound([("m", "#tri")])}</node>'
              '<node id="q"><instance_geometry url="#tri"/></node>',
              libraries=material_library(effect("e", "<lambert><diffuse><color>0.5 0.25 1 1</color></diffuse>"
                                                     "</lambert>"),
                                         '<material id="mat" name="Red paint"><instance_effect url="#e"/></material>')),
     [], lambda s: None if [g.items[0][1] for g in s.groups] == [b"Red_paint", b"m", b"m"] and
     s.unbound == ["m"] and s.materials[0].lines == [(b"Kd", [0.5, 0.25, 1.0])] else str(s.unbound)),
    ("every .mtl line of a phong effect in its order; a material without name by its id",
     document(f'<node id="n">{bound([("m", "#mat")])}</node>',
              libraries=material_library(effect("e", "<phong><emission><color>1 1 1 1</color></emission><ambient>"
                                                     "<color>0.1 0.2 0.3 1</color></ambient><diffuse><color>0.4 0.5 "
                                                     "0.6 1</color></diffuse><specular><color>0.7 0.8 0.9 1</color>"
                                                     "</specular><shininess><float>12.5</float></shininess>"
                                                     "<transparency><float>0.75</float></transparency></phong>"),
                                         '<material id="mat"><instance_effect url="#e"/></material>')),
     [], lambda s: None if s.materials[0].name == b"mat" and [k for k, _ in s.materials[0].lines] ==
     [b"Ka", b"Kd", b"Ks", b"Ns", b"d"] else str(s.materials[0].lines)),
    transparency_row("d, A_ONE by default: a t", "blinn",
                     "<transparent><color>0 0 0 0.5</color></transparent>"
                     "<transparency><float>0.8</float></transparency>",
                     0.4),
    transparency_row("d, A_ZERO: 1 - a t", "phong",
                     '<transparent opaque="A_ZERO"><color>0 0 0 0.5</color></transparent>'
                     "<transparency><float>0.8</float></transparency>", 0.6),
    transparency_row("d, RGB_ZERO: 1 - t lum", "lambert",
                     '<transparent opaque="RGB_ZERO"><color>1 1 1 0</color></transparent>'
                     "<transparency><float>0.5</float></transparency>", 0.5),
    transparency_row("d, RGB_ONE: t lum, transparency 1 by default", "constant",
                     '<transparent opaque="RGB_ONE"><color>0 1 0 0</color></transparent>', 0.71516),
    transparency_row("d, transparency alone", "constant", "<transparency><float>0.25</float></transparency>", 0.25),
    transparency_row("d clamped to [0, 1]", "phong",
                     '<transparent opaque="A_ZERO"><color>0 0 0 1</color></transparent>'
                     "<transparency><float>1.5</float></transparency>", 0.0),
    texture_row("map_Kd through a 1.4 sampler and surface, file:/// and %20",
                "1.4", '<image id="img"><init_from>file:///tmp/a%20b.png</init_from></image>',
                '<newparam sid="surf"><surface type="2D"><init_from>img</init_from></surface></newparam>'
                '<newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>', "samp",
                b"/tmp/a b.png"),
    texture_row("map_Kd through a 1.5 sampler's instance_image, init_from/ref, trimmed, %XX of any case",
                "1.5", '<image id="img"><init_from><ref>\n  tex/%C3%a9t%C3%A9.png  </ref></init_from></image>',
                '<newparam sid="samp"><sampler2D><instance_image url="#img"/></sampler2D></newparam>', "samp",
                "tex/été.png".encode(), namespace=NAMESPACES["1.5"]),
    # "file://" alone is taken off: "file:///C:/x" keeps its slash, and "file:" without "//" stays
    # a drive letter after file:/// is a Windows path
    texture_row("map_Kd of file:///C:/tex/a.png is C:/tex/a.png", "1.4",
                '<image id="img"><init_from>file:///C:/tex/a.png</init_from></image>', "", "img", b"C:/tex/a.png"),
    texture_row("map_Kd of file:rel.png is rel.png", "1.4",
                '<image id="img"><init_from>file:rel.png</init_from></image>', "", "img", b"rel.png"),
    # no newparam of that sid: the texture attribute is the image's id; the path stays relative
    ("map_Kd with the image id as the texture",) + texture_row(
        "", "1.4", '<image id="img"><init_from>../maps/wood.jpg</init_from></image>', "", "img",
        b"../maps/wood.jpg")[1:],
]

# the runs of each hand-written document: (flags, where the output goes)
HAND_RUNS = [([], "stdout"), ([], "-o"), ([], "-o not .obj"), ([], "--mtl"), ([], "-o --mtl"),
             (["--no-materials"], "-o"), (["--keep-units", "--keep-axes"], "stdout"), (["--absolute"], "stdout"),
             (["--no-normals", "--no-uvs"], "stdout")]


# ---------------------------------------------------------------- the whole test

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("tests_dir")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--seed", type=int, default=20270105)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--show", type=int, default=None)
    parser.add_argument("--quick", action="store_true",
                        help="each hand-written row and sample run twice (stdout and -o), not in every way:"
                             " for a program that starts slowly, under an emulator")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program) if os.path.exists(args.program) else args.program

    if args.show is not None:
        data, _ = generated(random.Random(f"{args.seed}/{args.show}"))
        sys.stdout.buffer.write(data)
        return 0

    tally = obj_meaning.Tally("scene")
    outcome = tally.outcome

    # the model against what each hand-written row says it must read
    for what, data, flags, check in HAND_ROWS:
        scene = scene_meaning.read(data, flags)
        outcome(f"model: {what}", scene.error or (scene.problems and str(scene.problems[0])) or check(scene))

    samples = []
    path = os.path.join(args.tests_dir, "samples")
    for name in sorted(os.listdir(path)):
        if name.endswith(".dae"):
            with open(os.path.join(path, name), "rb") as f:
                samples.append((name, f.read()))
    with open(os.path.join(args.tests_dir, "..", "examples", "two_boxes.dae"), "rb") as f:
        samples.append(("two_boxes.dae", f.read()))

    with tempfile.TemporaryDirectory() as work:
        runner = Runner(args, work)
        rng = random.Random(args.seed)
        runs = HAND_RUNS[:2] if args.quick else HAND_RUNS
        for what, data, _, _ in HAND_ROWS:
            outcome(what, check_document(runner, data, runs, rng), data)
        for name, data in samples:
            outcome(name, check_document(runner, data, runs, rng), data)
            # --local never writes materials
            runner.clean()
            status, _, err = runner.run(["--xml", "--local", "-o", "out.obj"], data)
            text = runner.file("out.obj") or b""
            outcome(f"{name} with --local -o: no usemtl, no mtllib, no .mtl",
                    f"status {status}, stderr {err[:200]!r}, files {runner.files()}"
                    if status or err or runner.files() != ["out.obj"] or re.search(rb"^(usemtl|mtllib) ", text, re.M)
                    else None, data)
        # values that are zero of either sign are "0.000000": the axis map makes -0.0 of y = 0,
        # the mirror of x = 0
        for what, data in (("Z_UP", document(placed(), asset="<up_axis>Z_UP</up_axis>")),
                           ("scale -1 1 1", document(placed("<scale>-1 1 1</scale>")))):
            _, out, _ = runner.run(["--xml"], data)
            why = f"{out.count(b'-0.000000')} times -0.000000 in {out[:300]!r}" if b"-0.000000" in out else None
            outcome(f"zero of either sign as 0.000000 ({what})", why, data)
        for case in range(args.cases):
            case_rng = random.Random(f"{args.seed}/{case}")
            data, how = generated(case_rng)
            runs = [([], "stdout"), (case_rng.choice(FLAG_SETS), case_rng.choice(sorted(OUTPUTS)))]
            outcome(f"generated case {case} ({how}; --seed {args.seed} --show {case})",
                    check_document(runner, data, runs, rng), data)

    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
