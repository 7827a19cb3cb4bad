#!/usr/bin/env python3
"""Holds mirvek_obj --xml --local (each geometry once, in mesh coordinates) to an independent
reading of what each COLLADA document means (collada_meaning.py) on the exporters' samples, on
generated documents of every face kind, input layout, accessor form, namespace and whitespace
layout, and on damaged documents. The scene that --xml writes without --local is scene_test.py's.

usage: xml_mode_test.py PROGRAM TESTS_DIR [--check MIRVEK_CHECK] [--cases N] [--seed S]
                        [--emulator CMD] [--show CASE]
With --check, each document that mirvek_check passes (status 0) must also give the same v and
f lines from --xml --local --no-normals --no-uvs as from the default mode. --show CASE prints
generated document CASE of the seed and exits. A document that fails is kept in the working
directory as xml_mode_failure_K.dae. The last line is "N passed, M failed"."""
import argparse
import math
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collada_meaning  # noqa: E402
import obj_meaning  # noqa: E402

NAMESPACES = {"1.4": "http://www.collada.org/2005/11/COLLADASchema",
              "1.5": "http://www.collada.org/2008/03/COLLADASchema"}
FLAG_SETS = [[], ["--no-normals"], ["--no-uvs"], ["--no-normals", "--no-uvs"], ["--absolute"], ["--absolute", "--no-uvs"]]


# ---------------------------------------------------------------- comparing an output with a meaning

def show(item):
    text = repr(item)
    return text if len(text) < 400 else text[:400] + "..."


def area2(points):
    """Twice the signed area of a ring of 2D points."""
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(points, points[1:] + points[:1]))


def inside(point, ring):
    x, y = point
    result = False
    for (x1, y1), (x2, y2) in zip(ring, ring[1:] + ring[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def near_edge(point, ring, eps):
    px, py = point
    for (x1, y1), (x2, y2) in zip(ring, ring[1:] + ring[:1]):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy or 1)))
        if (px - x1 - t * dx) ** 2 + (py - y1 - t * dy) ** 2 < eps * eps:
            return True
    return False


def check_ph(item, triangles, rng):
    """A <ph>'s f lines: triangles of its own corners that cover the outer ring minus the holes,
    each point inside exactly once. A triangulation of n corners and h holes that adds no points
    has n + 2h - 2 triangles, which is how many f lines are taken for it."""
    _, outer, holes = item
    corners = set(outer) | {c for h in holes for c in h}
    for t in triangles:
        if t[0] != "f" or len(t[1]) != 3:
            return f"expected a triangle of the <ph>, got {show(t)}"
        for c in t[1]:
            if c not in corners:
                return f"a triangle corner {show(c)} is none of the <ph>'s corners"
    xyz = [[float(x) for x in c[0][:3]] for c in outer]
    normal = [sum((a[(i + 1) % 3] - b[(i + 1) % 3]) * (a[(i + 2) % 3] + b[(i + 2) % 3])
                  for a, b in zip(xyz, xyz[1:] + xyz[:1])) for i in range(3)]
    drop = max(range(3), key=lambda i: abs(normal[i]))
    keep = [i for i in range(3) if i != drop]

    def flat(corner):
        return (float(corner[0][keep[0]]), float(corner[0][keep[1]]))

    ring = [flat(c) for c in outer]
    hole_rings = [[flat(c) for c in h] for h in holes]
    tris = [[flat(c) for c in t[1]] for t in triangles]
    want = abs(area2(ring)) - sum(abs(area2(h)) for h in hole_rings)
    got = sum(abs(area2(t)) for t in tris)
    if abs(want - got) > 1e-6 * max(1.0, want):
        return f"the <ph>'s triangles cover an area of {got / 2} instead of {want / 2}"
    xs, ys = [p[0] for p in ring], [p[1] for p in ring]
    for _ in range(200):
        # points on a ring are left out (the triangles' own edges are met with probability 0)
        point = (rng.uniform(min(xs), max(xs)), rng.uniform(min(ys), max(ys)))
        if any(near_edge(point, r, 1e-4) for r in [ring] + hole_rings):
            continue
        expected = 1 if inside(point, ring) and not any(inside(point, h) for h in hole_rings) else 0
        covered = sum(inside(point, t) for t in tris)
        if covered != expected:
            return f"the point {point} is covered by {covered} of the <ph>'s triangles instead of {expected}"
    return None


def face_span(item):
    if item[0] == "ph":
        _, outer, holes = item
        return len(outer) + sum(len(h) for h in holes) + 2 * len(holes) - 2
    return 1


def match_run(expected, got, at, rng):
    """Compares the model's faces with got[at:], in order; returns (difference or None, end)."""
    i = at
    for k, item in enumerate(expected):
        n = face_span(item)
        if i + n > len(got):
            return f"face {i + 1}: missing, expected {show(item)}", i
        if item[0] == "ph":
            why = check_ph(item, got[i:i + n], rng)
            if why:
                return f"faces {i + 1} to {i + n} (a <ph>): {why}", i
        elif got[i] != item:
            return f"face {i + 1}: expected {show(item)}, got {show(got[i])}", i
        i += n
    return None, i


def compare_faces(expected, got, rng):
    runs = [[]]
    for item in expected:
        if item == collada_meaning.GAP:
            runs.append([])
        else:
            runs[-1].append(item)
    why, end = match_run(runs[0], got, 0, rng)
    if why:
        return why
    if len(runs) == 1:
        return None if end == len(got) else f"face {end + 1}: not expected: {show(got[end])}"
    # around a damaged element anything may stand; the faces after the last one end the group
    tail = sum(face_span(item) for item in runs[-1])
    if len(got) - tail < end:
        return f"{len(got)} faces, fewer than the {end + tail} expected around the damaged element"
    why, _ = match_run(runs[-1], got, len(got) - tail, rng)
    return why


def compare(meaning, groups, rng, damaged_ok=False, absolute=False):
    """The first difference between the model's geometries and the OBJ groups, or None;
    absolute: the indices are to be absolute ones (--absolute), else relative."""
    if not damaged_ok and len(groups) != len(meaning.geometries):
        return (f"{len(groups)} groups ({[g.name for g in groups]}) for "
                f"{len(meaning.geometries)} geometries ({[g.name for g in meaning.geometries]})")
    by_name = {}
    for g in groups:
        by_name.setdefault(g.name, []).append(g)
    for number, geometry in enumerate(meaning.geometries, 1):
        if damaged_ok:
            found = by_name.get(geometry.name, [])
            if geometry.damaged:
                continue
            if len(found) != 1:
                return f"geometry {geometry.name!r}: {len(found)} groups of that name"
            group = found[0]
        else:
            group = groups[number - 1]
            if group.name != geometry.name:
                return f"group {number}: named {group.name!r}, expected {geometry.name!r}"
            if geometry.damaged:
                continue
        where = f"group {number} ({geometry.name.decode(errors='replace')})"
        if group.faces and group.absolute != absolute:
            return (f"{where}: an absolute index where relative ones are written" if group.absolute
                    else f"{where}: relative indices where --absolute asks for absolute ones")
        if group.positions != geometry.positions:
            for k, (a, b) in enumerate(zip(group.positions + [None] * len(geometry.positions),
                                           geometry.positions + [None] * len(group.positions))):
                if a != b:
                    return f"{where}: v line {k + 1}: expected {show(b)}, got {show(a)}"
        for kind, want, got in (("vt", geometry.vt_count, group.vt_count), ("vn", geometry.vn_count, group.vn_count)):
            if want is not None and want != got:
                return f"{where}: {got} {kind} lines, expected {want} (each source used, once)"
        why = compare_faces(geometry.faces, group.faces, rng)
        if why:
            return f"{where}: {why}"
    return None


# ---------------------------------------------------------------- writing generated documents

class Node:
    """An element to be written: tag, attributes in order, children (Nodes, or for a number
    array a list of tokens)."""

    def __init__(self, tag, attributes=(), children=(), tokens=None):
        self.tag, self.attributes, self.children, self.tokens = tag, list(attributes), list(children), tokens


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
            .replace("\t", "&#9;").replace("\n", "&#10;"))


def array_text(rng, tokens, layout):
    """Number tokens joined in one of the ways XML allows: spaces, line ends, tabs, character
    references, comments and CDATA between them, a digit written as a character reference.
    In the many-lines layout each number stands on a line of its own."""
    one_line = layout == "one line"
    separators = [" ", " ", "  ", "\t", "&#32;", "&#x20;", "&#9;", " \t "]
    if not one_line:
        separators += ["\n", "\n   ", "&#10;", "&#13;&#10;"]
    if layout == "many lines":
        separators = ["\n", "\n", "\n", "\n  ", " \n", "&#10;"]
    style = rng.random()
    out = [rng.choice(["", "", " ", "&#32;", " " if one_line else "\n"])]
    for k, token in enumerate(tokens):
        if k:
            out.append(rng.choice(separators) if style < 0.5 else separators[0])
            if rng.random() < 0.03:
                out.append("<!-- between numbers -->" + rng.choice(separators))
            if rng.random() < 0.03:
                out.append(f"<![CDATA[{token}]]>")
                continue
        if rng.random() < 0.02 and token:
            at = rng.randrange(len(token))
            token = token[:at] + f"&#{ord(token[at])};" + token[at + 1:]
        out.append(token)
    out.append(rng.choice(["", "", " ", " " if one_line else "\n"]))
    return "".join(out)


def write_node(rng, node, prefix, layout, depth, out):
    tag = prefix + node.tag
    indent = "" if layout == "one line" else "\n" + "  " * depth
    attribute_joint = "\n" + "  " * (depth + 2) if layout == "many lines" else " "
    quote = "'" if rng.random() < 0.1 else '"'
    attributes = "".join(f"{attribute_joint}{name}={quote}{escape(value)}{quote}" for name, value in node.attributes)
    out.append(f"{indent}<{tag}{attributes}")
    if node.tokens is not None:
        out.append(">" + array_text(rng, node.tokens, layout) + f"</{tag}>")
    elif node.children:
        out.append(">")
        for child in node.children:
            if isinstance(child, str):
                out.append(child)
            else:
                write_node(rng, child, prefix, layout, depth + 1, out)
        out.append(f"{indent}</{tag}>")
    else:
        out.append("/>" if rng.random() < 0.8 else f"></{tag}>")


def write_document(rng, library, namespace, layout, line_end):
    prefix = "c:" if namespace.startswith("prefixed") else ""
    uri = NAMESPACES.get(namespace.split()[-1])
    attributes = []
    if uri:
        attributes.append(("xmlns:c" if prefix else "xmlns", uri))
    attributes.append(("version", "1.5.0" if namespace.endswith("1.5") else "1.4.1"))
    asset = Node("asset", children=[Node("unit", [("name", "meter"), ("meter", "1")]),
                                    Node("up_axis", tokens=["Z_UP"])])
    root = Node("COLLADA", attributes, [asset, library])
    out = []
    if rng.random() < 0.8:
        out.append('<?xml version="1.0" encoding="utf-8"?>')
    if rng.random() < 0.2:
        out.append("<!-- a generated document -->")
    write_node(rng, root, prefix, layout, 0, out)
    text = "".join(out).lstrip("\n") + "\n"
    if line_end == "CR LF":
        text = text.replace("\n", "\r\n")
    data = text.encode()
    return b"\xef\xbb\xbf" + data if rng.random() < 0.05 else data


# ---------------------------------------------------------------- generated documents

NUMBERS = ["0", "-0", "1", "-1", "0.5", ".5", "5.", "+1.25", "1e3", "2.5E-3", "-7.25e+2", "0.0000005",
           "-0.0000005", "0.0000015", "0.1234565", "1e21", "123456789.123456789", "-2.5e-7", "3.14159265358979",
           "1e-30", "0.999999949", "999999.9999995", "1.00000050000000001"]


def number(rng):
    r = rng.random()
    if r < 0.2:
        return rng.choice(NUMBERS)
    if r < 0.8:
        return repr(round(rng.uniform(-10, 10), rng.randint(0, 7)))
    return f"{rng.uniform(-1, 1) * 10 ** rng.randint(-8, 8):.{rng.randint(1, 17)}g}"


def index_text(rng, i):
    return str(i) if rng.random() > 0.02 else "00" + str(i)


def source(rng, sid, items, names):
    """A <source> holding items (lists of tokens, one per name) through an accessor of one of the
    forms: plain, an offset, a stride with an unnamed param, a stride with a slot no param takes."""
    form = rng.choice(["plain", "plain", "offset", "unnamed", "slack", "offset unnamed"])
    slots = list(names)
    if "unnamed" in form:
        slots.insert(rng.randint(0, len(slots)), None)
    stride = len(slots) + (1 if form == "slack" else 0)
    offset = rng.randint(1, 4) if "offset" in form else 0
    tokens = [number(rng) for _ in range(offset)]
    for item in items:
        values = iter(item)
        row = [next(values) if name is not None else number(rng) for name in slots]
        tokens += row + [number(rng) for _ in range(stride - len(slots))]
    tokens += [number(rng) for _ in range(rng.choice([0, 0, 0, 1, 2]))]  # the array may run on
    attributes = [("source", f"#{sid}-array"), ("count", str(len(items)))]
    if stride != 1 or rng.random() < 0.5:
        attributes.append(("stride", str(stride)))
    if offset or rng.random() < 0.2:
        attributes.append(("offset", str(offset)))
    rng.shuffle(attributes)
    params = [Node("param", ([("name", n)] if n is not None else []) + [("type", "float")]) for n in slots]
    accessor = Node("accessor", attributes, params)
    array = Node("float_array", [("id", f"{sid}-array"), ("count", str(len(tokens)))], tokens=tokens)
    return Node("source", [("id", sid)], [array, Node("technique_common", children=[accessor])])


def component_names(rng, n, names):
    names = list(names[:n])
    if rng.random() < 0.2:
        rng.shuffle(names)  # the slots are taken in param order, whatever their names
    return names


def ring_points(rng):
    """A star-shaped outer ring around the origin and one or two square holes well inside it."""
    n = rng.randint(5, 9)
    angles = [k * 2 * math.pi / n + rng.uniform(-0.2, 0.2) for k in range(n)]
    outer = [(round(r * math.cos(a), 3), round(r * math.sin(a), 3))
             for a, r in ((a, rng.uniform(3.5, 4.5)) for a in angles)]
    reach = min(abs(x1 * y2 - x2 * y1) / math.hypot(x2 - x1, y2 - y1)
                for (x1, y1), (x2, y2) in zip(outer, outer[1:] + outer[:1]))
    if rng.random() < 0.5:
        s = round(reach * 0.3, 3)
        holes = [[(-s, -s), (s, -s), (s, s), (-s, s)]]
    else:
        s, c = round(reach * 0.15, 3), round(reach * 0.4, 3)
        holes = [[(c - s, -s), (c + s, -s), (c + s, s), (c - s, s)],
                 [(-c - s, -s), (-c + s, -s), (-c + s, s), (-c - s, s)]]
    if rng.random() < 0.5:
        outer.reverse()
    for h in holes:
        if rng.random() < 0.5:
            h.reverse()
    return outer, holes


def plane_point(plane, u, w, c):
    if plane == "z":
        return [f"{u:.3f}", f"{w:.3f}", f"{c:.3f}"]
    if plane == "x":
        return [f"{c:.3f}", f"{u:.3f}", f"{w:.3f}"]
    return [f"{u:.3f}", f"{w:.3f}", f"{0.5 * u + c:.4f}"]  # a tilted plane


KINDS = ["triangles", "polylist", "polygons", "polygons ph", "tristrips", "trifans", "lines", "linestrips"]


def plan_element(rng, kind, nv, add_ring):
    """The vertex indices of one element: a list of faces (polylist, polygons), strips, or a flat
    list (triangles, lines); a <ph> face is ("ph", outer, holes) of vertex indices."""
    def some(n):
        return [rng.randrange(nv) for _ in range(n)]
    if kind == "triangles":
        return some(3 * rng.randint(0, 4))
    if kind == "lines":
        return some(2 * rng.randint(0, 4))
    if kind == "polylist":
        return [some(rng.choice([0, 1, 2, 3, 3, 4, 4, 5, 6])) for _ in range(rng.randint(0, 5))]
    if kind == "polygons":
        return [some(rng.choice([0, 1, 2, 3, 4, 4, 5])) for _ in range(rng.randint(0, 4))]
    if kind == "polygons ph":
        faces = [some(rng.choice([3, 4])) for _ in range(rng.randint(0, 2))]
        for _ in range(rng.randint(1, 2)):
            faces.insert(rng.randint(0, len(faces)), add_ring())
        return faces
    if kind == "linestrips":
        return [some(rng.randint(2, 6)) for _ in range(rng.randint(1, 3))]
    return [some(rng.choice([0, 1, 2, 3, 3, 4, 5, 6, 7])) for _ in range(rng.randint(0, 3))]  # strips, fans


def geometry(rng, k, with_name):
    """One <geometry> with a mesh of random elements, inputs and accessor forms."""
    gid = f"g{k}"
    nv = rng.randint(1, 9)
    position_count = rng.choice([3, 3, 3, 3, 2, 4])
    points = [[number(rng) for _ in range(3)] for _ in range(nv)]
    plane = "z" if position_count == 2 else rng.choice(["z", "x", "tilted"])
    height = 0.0 if plane == "z" and position_count == 2 else round(rng.uniform(-3, 3), 3)

    def add_ring():
        outer, holes = ring_points(rng)
        rings = []
        for ring in [outer] + holes:
            rings.append(list(range(len(points), len(points) + len(ring))))
            points.extend(plane_point(plane, u, w, height) for u, w in ring)
        return ("ph", rings[0], rings[1:])

    kinds = [rng.choice(KINDS) for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4]))]
    plans = [(kind, plan_element(rng, kind, nv, add_ring)) for kind in kinds]
    total = len(points)
    if position_count == 4:
        position_items = [p + [number(rng)] for p in points]
    else:
        position_items = [p[:position_count] for p in points]
    sources = [source(rng, f"{gid}-positions", position_items,
                      component_names(rng, position_count, ["X", "Y", "Z", "W"]))]
    made = {"NORMAL": [], "TEXCOORD": [], "COLOR": []}

    def new_source(semantic, count):
        width = {"NORMAL": 3, "TEXCOORD": rng.choice([2, 2, 2, 1, 3]), "COLOR": rng.choice([3, 4])}[semantic]
        names = {"NORMAL": ["X", "Y", "Z"], "TEXCOORD": ["S", "T", "P"], "COLOR": ["R", "G", "B", "A"]}[semantic]
        sid = f"{gid}-{semantic.lower()}{len(made[semantic])}"
        sources.append(source(rng, sid, [[number(rng) for _ in range(width)] for _ in range(count)],
                              component_names(rng, width, names)))
        made[semantic].append((sid, count))
        return sid, count

    def pick_source(semantic, at_least):
        fitting = [s for s in made[semantic] if s[1] >= at_least]
        if fitting and rng.random() < 0.5:
            return rng.choice(fitting)  # shared between elements: written once
        return new_source(semantic, max(at_least, rng.randint(1, 8)))

    vertex_inputs = [Node("input", [("semantic", "POSITION"), ("source", f"#{gid}-positions")])]
    vertex_level = [s for s in ("NORMAL", "TEXCOORD") if rng.random() < 0.15]
    for semantic in vertex_level:
        sid, _ = new_source(semantic, total)
        vertex_inputs.append(Node("input", [("semantic", semantic), ("source", f"#{sid}")]))
    if rng.random() < 0.2:
        rng.shuffle(vertex_inputs)  # POSITION need not come first
    vertices = Node("vertices", [("id", f"{gid}-vertices")], vertex_inputs)

    elements = []
    for kind, plan in plans:
        semantics = ["VERTEX"]
        if rng.random() < 0.6:
            semantics.append("NORMAL")
        semantics += ["TEXCOORD"] * rng.choice([0, 0, 1, 1, 1, 2])
        if rng.random() < 0.15:
            semantics.append("COLOR")
        layout = rng.choice(["distinct", "distinct", "shared", "gap"])
        if layout == "shared":
            offsets = [rng.randrange(len(semantics)) for _ in semantics]
        else:
            offsets = list(range(len(semantics) + (1 if layout == "gap" else 0)))
            rng.shuffle(offsets)
            offsets = offsets[:len(semantics)]
        stride = max(offsets) + 1
        vertex_slot = offsets[0]
        inputs, bounds = [], {}
        sets = rng.sample([0, 1, 2, 3], semantics.count("TEXCOORD"))
        for semantic, offset in zip(semantics, offsets):
            attributes = [("semantic", semantic)]
            if semantic == "VERTEX":
                attributes.append(("source", f"#{gid}-vertices"))
                bounds.setdefault(offset, []).append(total)
            else:
                sid, count = pick_source(semantic, total if offset == vertex_slot else 1)
                attributes.append(("source", f"#{sid}"))
                bounds.setdefault(offset, []).append(count)
            attributes.append(("offset", str(offset)))
            if semantic == "TEXCOORD":
                s = sets.pop()
                if s or rng.random() < 0.7:
                    attributes.append(("set", str(s)))
            inputs.append(Node("input", attributes))
        if rng.random() < 0.3:
            rng.shuffle(inputs)  # listed in any order; the offsets say where each index stands

        def corner_tokens(v):
            row = []
            for slot in range(stride):
                if slot == vertex_slot:
                    row.append(index_text(rng, v))
                elif slot in bounds:
                    row.append(index_text(rng, rng.randrange(min(bounds[slot]))))
                else:
                    row.append(str(rng.randrange(100)))  # a slot no input reads
            return row

        def p(vs):
            return Node("p", tokens=[t for v in vs for t in corner_tokens(v)])

        children = list(inputs)
        if kind in ("triangles", "lines"):
            count = len(plan) // (3 if kind == "triangles" else 2)
            if plan or rng.random() < 0.5:
                children.append(p(plan))
        elif kind == "polylist":
            count = len(plan)
            children += [Node("vcount", tokens=[str(len(f)) for f in plan]), p([v for f in plan for v in f])]
        elif kind.startswith("polygons"):
            count = len(plan)
            for f in plan:
                if isinstance(f, tuple):
                    children.append(Node("ph", children=[p(f[1])] + [Node("h", tokens=p(h).tokens) for h in f[2]]))
                else:
                    children.append(p(f))
        else:
            count = len(plan)
            children += [p(strip) for strip in plan]
        attributes = [("count", str(count))]
        if rng.random() < 0.7:
            attributes.append(("material", "material-symbol"))
        rng.shuffle(attributes)
        elements.append(Node(kind.split()[0], attributes, children))

    # sources before, between and after the elements: they are found by id anywhere in the mesh
    before = [vertices]
    for s in sources:
        if rng.random() < 0.8:
            before.insert(rng.randint(0, len(before)), s)
        else:
            elements.insert(rng.randint(0, len(elements)), s)
    extra = [Node("extra", children=[Node("technique", [("profile", "test")], [Node("note", tokens=["7"])])])] \
        if rng.random() < 0.1 else []
    mesh = Node("mesh", children=before + elements + extra)
    attributes = [("id", gid)] if with_name != "none" else []
    if with_name == "name":
        attributes.append(("name", rng.choice([f"object {k}", f"obj\t{k}", f"ob\nj{k}", f"Würfel{k}",
                                               f"a&b<{k}>", f"plain{k}", f"  {k}  "])))
    elif with_name == "empty":
        attributes = [("id", ""), ("name", "")]
    return Node("geometry", attributes, [mesh])


def generated(rng):
    """A whole document: 1 to 3 geometries (now and then one without a mesh), namespace and
    whitespace layout chosen at random."""
    geometries = []
    for k in range(rng.randint(1, 3)):
        if rng.random() < 0.1:
            geometries.append(Node("geometry", [("id", f"spline{k}")],
                                   [Node("spline", children=[Node("source", [("id", f"spline{k}-cv")])])]))
        geometries.append(geometry(rng, k, rng.choice(["name", "name", "id", "none", "empty"])))
    library = Node("library_geometries", children=geometries)
    namespace = rng.choice(["1.4", "1.4", "1.5", "none", "prefixed 1.4", "prefixed 1.5"])
    layout = rng.choice(["lines", "lines", "one line", "many lines"])
    line_end = rng.choice(["LF", "LF", "CR LF"])
    return write_document(rng, library, namespace, layout, line_end), f"{namespace}, {layout}, {line_end}"


# samples whose first triangle lists have VERTEX, NORMAL and TEXCOORD at offsets 0, 1, 2
EXPORTER_LAYOUT = ("blender_cube_tri.dae", "blender_three_objects_tri.dae", "blender_two_materials_tri.dae",
                   "two_boxes.dae")


def exporter_like(rng, original):
    """A sample in its exporter's own layout with new position values and vertex indices, for
    the two-modes property: mirvek_check still passes it."""
    def positions(m):
        values = m.group(2).split()
        return m.group(1) + " ".join(number(rng) for _ in values) + "<"

    text = re.sub(r'(<float_array id="[^"]*-positions-array" count="\d+">)([^<]*)<', positions, original)
    counts = [int(c) for c in re.findall(r'<accessor source="#[^"]*-positions-array" count="(\d+)"', original)]
    lists = iter(counts)

    def triangles(m):
        limit = next(lists, 1)
        items = m.group(2).split()
        for at in range(0, len(items), 3):
            items[at] = str(rng.randrange(limit))
        return m.group(1) + " ".join(items) + "</p>"

    # one <triangles> list per geometry in these samples' first lists; later lists keep their indices
    text = re.sub(r"(<triangles[^>]*>(?:\s*<input[^>]*>)*\s*<p>)([^<]*)</p>", triangles, text, count=len(counts))
    return text.encode()


# ---------------------------------------------------------------- hand-written meanings

def tiny(body, inputs_and_p, positions=5, namespace=NAMESPACES["1.4"], extra_sources=""):
    values = " ".join(f"{k} {10 * k} {-k}" for k in range(positions))
    return f"""<COLLADA xmlns="{namespace}"><library_geometries><geometry id="t"><mesh>
<source id="pos"><float_array id="pos-a" count="{3 * positions}">{values}</float_array><technique_common>
<accessor source="#pos-a" count="{positions}" stride="3"><param name="X"/><param name="Y"/><param name="Z"/></accessor>
</technique_common></source>{extra_sources}
<vertices id="vs"><input semantic="POSITION" source="#pos"/>{body}</vertices>
{inputs_and_p}</mesh></geometry></library_geometries></COLLADA>""".encode()


def P(k):
    return tuple(collada_meaning.fixed6(float(x)) for x in (k, 10 * k, -k))


def T(*values):
    return tuple(collada_meaning.fixed6(float(x)) for x in values)


def F(*corners):
    return ("f", [(P(c), None, None) if isinstance(c, int) else (P(c[0]), c[1], c[2]) for c in corners])


NORMALS = """<source id="n"><float_array id="n-a" count="6">0 0 1 1 0 0</float_array><technique_common>
<accessor source="#n-a" count="2" stride="3"><param name="X"/><param name="Y"/><param name="Z"/></accessor>
</technique_common></source>"""
UVS = """<source id="uv0"><float_array id="uv0-a" count="4">0.25 0.5 0.75 1</float_array><technique_common>
<accessor source="#uv0-a" count="2" stride="2"><param name="S"/><param name="T"/></accessor>
</technique_common></source><source id="uv1"><float_array id="uv1-a" count="2">9 8</float_array><technique_common>
<accessor source="#uv1-a" count="1" stride="2"><param name="S"/><param name="T"/></accessor>
</technique_common></source>"""
# stride 4 from offset 2, the second slot an unnamed param, the fourth no param's: items (1, 2), (3, 4)
ODD_ACCESSOR = """<source id="odd"><float_array id="odd-a" count="10">7 7 1 9 2 9 3 9 4 9</float_array>
<technique_common>
<accessor source="#odd-a" offset="2" count="2" stride="4"><param name="S"/><param/><param name="T"/></accessor>
</technique_common></source>"""


def VERTEX(offset=0):
    return f'<input semantic="VERTEX" source="#vs" offset="{offset}"/>'


MODEL_ROWS = [
    # (what, document, expected faces of the one geometry)
    ("strip parity: odd triangles turned",
     tiny("", f'<tristrips count="1">{VERTEX()}<p>0 1 2 3 4</p></tristrips>'),
     [F(0, 1, 2), F(2, 1, 3), F(2, 3, 4)]),
    ("fans around their first vertex; a fan of two gives nothing",
     tiny("", f'<trifans count="2">{VERTEX()}<p>0 1 2 3</p><p>4 3</p></trifans>'),
     [F(0, 1, 2), F(0, 2, 3)]),
    ("polylist faces of 3, 2, 1 and 0 corners",
     tiny("", f'<polylist count="4">{VERTEX()}<vcount>3 2 1 0</vcount><p>0 1 2 3 4 2</p></polylist>'),
     [F(0, 1, 2), ("l", [P(3), P(4)]), ("p", [P(2)])]),
    ("shared offset for NORMAL, lowest TEXCOORD set wins though listed second",
     tiny("", f'<triangles count="1">{VERTEX()}<input semantic="NORMAL" source="#n" offset="0"/>'
          '<input semantic="TEXCOORD" source="#uv1" offset="1" set="1"/>'
          '<input semantic="TEXCOORD" source="#uv0" offset="2"/><p>0 0 1 1 0 0 0 0 1</p></triangles>',
          extra_sources=NORMALS + UVS),
     [F((0, T(0.75, 1), T(0, 0, 1)), (1, T(0.25, 0.5), T(1, 0, 0)), (0, T(0.75, 1), T(0, 0, 1)))]),
    ("vertex-level normals by the vertex index; the accessor's offset, stride and unnamed param",
     tiny('<input semantic="NORMAL" source="#n"/>',
          f'<triangles count="1">{VERTEX()}<input semantic="TEXCOORD" source="#odd" offset="1"/>'
          "<p>1 1 0 0 1 0</p></triangles>", positions=2, extra_sources=NORMALS + ODD_ACCESSOR),
     [F((1, T(3, 4), T(1, 0, 0)), (0, T(1, 2), T(0, 0, 1)), (1, T(1, 2), T(1, 0, 0)))]),
    ("lines by pairs, a linestrip whole; other inputs ignored for them",
     tiny("", f'<lines count="2">{VERTEX(1)}<input semantic="NORMAL" source="#n" offset="0"/>'
          f'<p>0 0 1 1 0 2 1 3</p></lines><linestrips count="1">{VERTEX()}<p>4 3 2</p></linestrips>',
          extra_sources=NORMALS),
     [("l", [P(0), P(1)]), ("l", [P(2), P(3)]), ("l", [P(4), P(3), P(2)])]),
    ("no namespace, a <p> per polygon and the element after a damaged one still read",
     tiny("", f'<polygons count="2">{VERTEX()}<p>0 1 2 3</p><p>4 0</p></polygons>'
          f'<triangles count="2">{VERTEX()}<p>0 1 2</p></triangles>'
          f'<triangles count="1">{VERTEX()}<p>2 1 0</p></triangles>', namespace=""),
     [F(0, 1, 2, 3), ("l", [P(4), P(0)]), collada_meaning.GAP, F(2, 1, 0)]),
]


def model_rows():
    """The model itself against hand-written meanings: (what, difference or None)."""
    results = []
    for what, data, faces in MODEL_ROWS:
        meaning = collada_meaning.read(data)
        got = meaning.geometries[0].faces if meaning.geometries else None
        results.append((what, None if got == faces else f"the model reads {show(got)}, expected {show(faces)}"))
    prefixed = (b'<c:COLLADA xmlns:c="' + NAMESPACES["1.5"].encode() + b'"><c:library_geometries>'
                b'<c:geometry id="a b"><c:spline/></c:geometry><c:geometry name=""><c:mesh/></c:geometry>'
                b'<c:geometry name="x&#9;y"><c:mesh/></c:geometry></c:library_geometries></c:COLLADA>')
    names = [g.name for g in collada_meaning.read(prefixed).geometries]
    results.append(("prefixed 1.5 namespace; names from name, id or the number among all geometries",
                    None if names == [b"geometry2", b"x_y"] else f"names {names}"))
    # the <ph> check itself: a square with a square hole cut right, then with its last triangle
    # traded for one over the hole
    o = [((T(x, y, 0)), None, None) for x, y in ((0, 0), (4, 0), (4, 4), (0, 4))]
    h = [((T(x, y, 0)), None, None) for x, y in ((1, 1), (3, 1), (3, 3), (1, 3))]
    right = [("f", [o[k], o[(k + 1) % 4], h[(k + 1) % 4]]) for k in range(4)] + \
            [("f", [o[k], h[(k + 1) % 4], h[k]]) for k in range(4)]
    wrong = right[:-1] + [("f", [h[0], h[1], h[2]])]
    verdicts = (check_ph(("ph", o, [h]), right, random.Random(1)), check_ph(("ph", o, [h]), wrong, random.Random(1)))
    results.append(("the <ph> check passes a right triangulation and fails one over the hole",
                    None if verdicts[0] is None and verdicts[1] else f"verdicts {verdicts}"))
    foreign = collada_meaning.read(b'<COLLADA xmlns="http://example.com/x"/>').error
    results.append(("a COLLADA root in another namespace is refused",
                    None if foreign and foreign[0] == "root" else str(foreign)))
    return results


# ---------------------------------------------------------------- damaged documents

BASE = """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_geometries>
    <geometry id="first-mesh" name="first">
      <mesh>
        <source id="first-positions">
          <float_array id="first-positions-array" count="12">0 0 0 1 0 0 1 1 0 0 1 0</float_array>
          <technique_common>
            <accessor source="#first-positions-array" count="4" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <source id="first-normals">
          <float_array id="first-normals-array" count="3">0 0 1</float_array>
          <technique_common>
            <accessor source="#first-normals-array" count="1" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="first-vertices">
          <input semantic="POSITION" source="#first-positions"/>
        </vertices>
        <triangles count="2">
          <input semantic="VERTEX" source="#first-vertices" offset="0"/>
          <input semantic="NORMAL" source="#first-normals" offset="1"/>
          <p>0 0 1 0 2 0 0 0 2 0 3 0</p>
        </triangles>
        <polylist count="1">
          <input semantic="VERTEX" source="#first-vertices" offset="0"/>
          <vcount>4</vcount>
          <p>0 1 2 3</p>
        </polylist>
      </mesh>
    </geometry>
    <geometry id="second-mesh" name="second">
      <mesh>
        <source id="second-positions">
          <float_array id="second-positions-array" count="9">0 0 2 1 0 2 0 1 2.5</float_array>
          <technique_common>
            <accessor source="#second-positions-array" count="3" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="second-vertices">
          <input semantic="POSITION" source="#second-positions"/>
        </vertices>
        <triangles count="1">
          <input semantic="VERTEX" source="#second-vertices" offset="0"/>
          <p>0 1 2</p>
        </triangles>
      </mesh>
    </geometry>
  </library_geometries>
</COLLADA>
"""

# (what, the change, words of which the one stderr line must hold one). The change is made at
# the first place the text stands; the damage is in the first geometry, mostly in its
# <triangles>, so that the <polylist> after it and the second geometry must still be written.
DAMAGED = [
    ("a VERTEX input naming no <vertices>", ('source="#first-vertices"', 'source="#no-such-vertices"'),
     ["no-such-vertices"]),
    ("a NORMAL input naming no source", ('"#first-normals"', '"#no-such-normals"'), ["no-such-normals"]),
    ("a POSITION input naming no source: the geometry", ('"#first-positions"', '"#no-such-positions"'),
     ["no-such-positions"]),
    ("an accessor naming no array", ('source="#first-normals-array"', 'source="#no-such-array"'), ["no-such-array"]),
    ("a vertex index past the positions", ("<p>0 0 1 0 2 0", "<p>0 0 1 0 9 0"), ["triangles", "9"]),
    ("a normal index past its source", ("<p>0 0 1 0 2 0", "<p>0 0 1 1 2 0"), ["triangles", "first-normals"]),
    ("a float_array count one more than its numbers: the geometry", ('count="12"', 'count="13"'),
     ["float_array", "first-positions-array"]),
    ("a triangles count one more than its triangles", ('<triangles count="2">', '<triangles count="3">'),
     ["triangles"]),
    ("a polylist count that is not its vcount's", ('<polylist count="1">', '<polylist count="2">'),
     ["polylist", "vcount"]),
    ("an accessor count past its array",
     ('source="#first-normals-array" count="1"', 'source="#first-normals-array" count="2"'),
     ["accessor", "first-normals"]),
    ("an input url into another file", ('"#first-normals"', '"other.dae#first-normals"'), ["other.dae"]),
    ("an accessor url into another file",
     ('source="#first-normals-array"', 'source="shared/other.dae#first-normals-array"'), ["other.dae"]),
]

# (what, document bytes, expect): "xml" not well-formed (nothing written, expat's line and
# column), "root" not a COLLADA document
FATAL = [
    ("a mismatched end tag", BASE.replace("</vcount>", "</vcounts>").encode(), "xml"),
    ("the root left open: nothing is written though all geometries came before",
     BASE.replace("</COLLADA>", "").encode(), "xml"),
    ("an undefined entity in a number array",
     BASE.replace(" 0 1 0</float_array>", " 0 1 &zero;</float_array>").encode(), "xml"),
    ("a second root element", (BASE + "<COLLADA/>\n").encode(), "xml"),
    ("a binary file", bytes(random.Random(3).randrange(256) for _ in range(4096)), "xml"),
    ("an empty file", b"", "xml"),
    ("a root that is not COLLADA",
     BASE.replace("<COLLADA", "<scene").replace("</COLLADA>", "</scene>").encode(), "root"),
    ("a COLLADA root in another namespace", BASE.replace("2005/11/COLLADASchema", "example/other").encode(), "root"),
]


# ---------------------------------------------------------------- running the program

class Runner:
    def __init__(self, args, work):
        self.command = args.emulator.split() + [args.program]
        self.check = args.emulator.split() + [args.check] if args.check else None
        self.windows = args.program.endswith(".exe")
        self.work = work
        self.path = os.path.join(work, "doc.dae")

    def put(self, data):
        with open(self.path, "wb") as f:
            f.write(data)

    def run(self, arguments, data=None):
        run = subprocess.run(self.command + arguments, capture_output=True, input=data)
        out = run.stdout.replace(b"\r\n", b"\n") if self.windows else run.stdout
        return run.returncode, out, run.stderr.replace(b"\r\n", b"\n")

    def xml(self, flags):
        return self.run(["--xml", "--local"] + flags + [self.path])


def v_and_f(text):
    return [line for line in text.split(b"\n") if line.startswith((b"v ", b"f "))]


def check_output(runner, data, flags, rng):
    """Runs --xml --local with flags on a whole, sound document; the first difference or None."""
    status, out, err = runner.xml(flags)
    if status != 0 or err:
        return f"--xml --local {' '.join(flags)}: status {status}, stderr {err[:300]!r}"
    meaning = collada_meaning.read(data, normals="--no-normals" not in flags, uvs="--no-uvs" not in flags)
    groups, faults = obj_meaning.read(out)
    if faults:
        number, line, why = faults[0]
        return f"--xml --local {' '.join(flags)}: line {number} {line[:200]!r}: {why}"
    why = compare(meaning, groups, rng, absolute="--absolute" in flags)
    return f"--xml --local {' '.join(flags)}: {why}" if why else None


def two_modes(runner, data):
    """Where mirvek_check passes the document, the default mode's v and f lines are --xml's."""
    if not runner.check:
        return None
    if subprocess.run(runner.check + [runner.path], capture_output=True).returncode != 0:
        return None
    _, default, _ = runner.run([runner.path])
    _, xml, _ = runner.xml(["--no-normals", "--no-uvs"])
    a, b = v_and_f(default), v_and_f(xml)
    if a == b:
        return None
    k = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return (f"mirvek_check passes it, but v/f line {k + 1} of the default mode is "
            f"{a[k] if k < len(a) else 'absent'!r} and of --xml --local --no-normals --no-uvs "
            f"{b[k] if k < len(b) else 'absent'!r} ({len(a)} against {len(b)} lines)")


def sound_document(runner, data, rng, all_flags):
    meaning = collada_meaning.read(data)
    if meaning.error or meaning.problems:
        return f"the model finds the document unsound: {meaning.error or meaning.problems[0]}"
    runner.put(data)
    for flags in FLAG_SETS if all_flags else [[], rng.choice(FLAG_SETS[1:])]:
        why = check_output(runner, data, flags, rng)
        if why:
            return why
    return two_modes(runner, data)


def damaged_document(runner, data, words, rng):
    meaning = collada_meaning.read(data)
    if not meaning.problems:
        return "the model finds nothing wrong with the document (the row does not damage it)"
    runner.put(data)
    status, out, err = runner.xml([])
    lines = err.decode(errors="replace").splitlines()
    head = f"mirvek_obj: {runner.path}: "
    if status != 1 or len(lines) != 1 or not lines[0].startswith(head):
        return f"status {status} and stderr {err[:300]!r}, expected 1 and one line starting {head!r}"
    if not any(w in lines[0][len(head):] for w in words):
        return f"the message {lines[0]!r} names none of {words}"
    groups, faults = obj_meaning.read(out)
    if faults:
        return f"line {faults[0][0]} {faults[0][1][:200]!r}: {faults[0][2]}"
    return compare(meaning, groups, rng, damaged_ok=True)


def fatal_document(runner, data, expect):
    meaning = collada_meaning.read(data)
    if not meaning.error or meaning.error[0] != expect:
        return f"the model reads it as {meaning.error}, not as {expect}"
    runner.put(data)
    status, out, err = runner.xml([])
    text = err.decode(errors="replace")
    if status != 1 or not text.startswith(f"mirvek_obj: {runner.path}"):
        return f"status {status}, stderr {err[:300]!r}: expected 1 and a message on the document"
    if expect == "xml":
        if out:
            return f"{len(out)} bytes on stdout for a document that is not well-formed"
        line = meaning.error[1]
        if not re.search(rf"\bline {line}\b", text) or "column" not in text:
            return f"the message {text.strip()!r} does not give line {line} and a column"
    return None


# ---------------------------------------------------------------- the whole test

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("tests_dir")
    parser.add_argument("--check", default="")
    parser.add_argument("--cases", type=int, default=400)
    parser.add_argument("--seed", type=int, default=20261220)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--show", type=int, default=None)
    args = parser.parse_args()

    if args.show is not None:
        data, _ = generated(random.Random(f"{args.seed}/{args.show}"))
        sys.stdout.buffer.write(data)
        return 0

    tally = obj_meaning.Tally("xml_mode")
    outcome = tally.outcome

    for what, why in model_rows():
        outcome(f"model: {what}", why)

    samples = []
    for folder in ("samples",):
        path = os.path.join(args.tests_dir, folder)
        for name in sorted(os.listdir(path)):
            if name.endswith(".dae"):
                with open(os.path.join(path, name), "rb") as f:
                    samples.append((name, f.read()))
    examples = os.path.join(args.tests_dir, "..", "examples", "two_boxes.dae")
    with open(examples, "rb") as f:
        samples.append(("two_boxes.dae", f.read()))

    with tempfile.TemporaryDirectory() as work:
        runner = Runner(args, work)
        rng = random.Random(args.seed)
        for name, data in samples:
            outcome(name, sound_document(runner, data, rng, all_flags=True), data)
            crlf = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            outcome(f"{name} with CR LF line ends", sound_document(runner, crlf, rng, all_flags=False), crlf)
        # standard input as -
        name, data = samples[0]
        status, out, err = runner.run(["--xml", "--local", "-"], data)
        runner.put(data)
        outcome(f"{name} on standard input", None if (status, err) == (0, b"") and out == runner.xml([])[1]
                else f"status {status}, stderr {err[:200]!r}, output {'differs' if out else 'empty'}")

        exporter = [(n, d.decode()) for n, d in samples if n in EXPORTER_LAYOUT]
        for k in range(min(args.cases // 10, 60)):
            name, original = exporter[k % len(exporter)]
            data = exporter_like(random.Random(f"{args.seed}/exporter/{k}"), original)
            outcome(f"{name} with new values and indices (seed {args.seed}/exporter/{k})",
                    sound_document(runner, data, rng, all_flags=False), data)

        for case in range(args.cases):
            data, how = generated(random.Random(f"{args.seed}/{case}"))
            outcome(f"generated case {case} ({how}; --seed {args.seed} --show {case})",
                    sound_document(runner, data, rng, all_flags=False), data)

        for what, (old, new), words in DAMAGED:
            assert old in BASE, what
            outcome(f"damaged: {what}", damaged_document(runner, BASE.replace(old, new, 1).encode(), words, rng),
                    BASE.replace(old, new, 1).encode())
        for what, data, expect in FATAL:
            outcome(f"refused: {what}", fatal_document(runner, data, expect), data)

    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
