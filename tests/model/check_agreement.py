#!/usr/bin/env python3
"""mirvek_check's verdicts against a reading of its own: every exporter document of the
repository, and variants of each that depart from the converter's layout in one way, are
converted by the real mirvek_obj; the output is read group by group and compared with the
document read by Python's XML parser. mirvek_check must give the same verdict for every
geometry, and the same exit status.

usage: check_agreement.py MIRVEK_OBJ MIRVEK_CHECK TESTS_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import obj_model

PLAIN_DECIMAL = re.compile(r"[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?")
PLAIN_INDEX = re.compile(r"\+?[0-9]{1,18}")
FACE_KINDS = ("triangles", "tristrips", "trifans", "polylist", "polygons")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def children(element, name):
    return [c for c in element if local(c.tag) == name]


def expected_faces(element, kind):
    """The faces of a face element as lists of VERTEX indices, or None when its index
    lists are not whole corners of plain indices."""
    inputs = children(element, "input")
    offsets = [int(i.get("offset", "0")) for i in inputs]
    stride = max(offsets) + 1 if offsets else 1
    vertex = [int(i.get("offset", "0")) for i in inputs if i.get("semantic") == "VERTEX"]
    if not vertex:
        return None
    lists = children(element, "p") + [p for ph in children(element, "ph") for p in children(ph, "p")]
    corner_lists = []
    for p in lists:
        tokens = (p.text or "").split()
        if not all(PLAIN_INDEX.fullmatch(t) for t in tokens) or len(tokens) % stride:
            return None
        corner_lists.append([int(t) for t in tokens[vertex[0]::stride]])
    faces = []
    if kind == "triangles":
        corners = [c for cl in corner_lists for c in cl]
        if len(corners) % 3:
            return None
        faces = [corners[i:i + 3] for i in range(0, len(corners), 3)]
    elif kind == "polygons":
        faces = corner_lists
    elif kind == "polylist":
        vcount = children(element, "vcount")
        sizes = [int(t) for t in (vcount[0].text or "").split()] if vcount else []
        corners = [c for cl in corner_lists for c in cl]
        at = 0
        for n in sizes:
            faces.append(corners[at:at + n])
            at += n
    else:
        for c in corner_lists:
            for k in range(2, len(c)):
                if kind == "trifans":
                    faces.append([c[0], c[k - 1], c[k]])
                elif (k - 2) % 2 == 0:
                    faces.append([c[k - 2], c[k - 1], c[k]])
                else:
                    faces.append([c[k - 1], c[k - 2], c[k]])
    return faces


def read_groups(obj):
    """Per group of the output: its vertex values as text, its vertex line count and its
    faces as lists of written indices."""
    groups = []
    for line in obj.split(b"\n"):
        if line.startswith(b"g "):
            groups.append({"values": [], "lines": 0, "faces": []})
        elif not groups:
            continue
        elif line.startswith(b"v "):
            groups[-1]["lines"] += 1
            groups[-1]["values"] += line[2:].split()
        elif line.startswith(b"f "):
            indices = [int(t) for t in line[2:].split()]
            if indices:
                groups[-1]["faces"].append(indices)
    return groups


def geometry_ok(geometry, group):
    meshes = children(geometry, "mesh")
    if not meshes or group is None:
        return False
    mesh = meshes[0]
    sources = {s.get("id"): s for s in children(mesh, "source")}
    vertices = children(mesh, "vertices")
    position = None
    for i in children(vertices[0], "input") if vertices else []:
        if i.get("semantic") == "POSITION":
            position = sources.get(i.get("source", "").lstrip("#"))
            break
    if position is None or not children(position, "float_array"):
        return False
    tokens = (children(position, "float_array")[0].text or "").split()
    if not all(PLAIN_DECIMAL.fullmatch(t) for t in tokens) or len(tokens) % 3:
        return False
    if [obj_model.fixed6(float(t)) for t in tokens] != group["values"]:
        return False
    if group["lines"] != max(1, len(tokens) // 3):
        return False

    elements = [c for c in mesh if local(c.tag) in FACE_KINDS]
    if not elements:
        return group["faces"] == []
    faces = expected_faces(elements[0], local(elements[0].tag))
    if faces is None or any(i >= len(tokens) // 3 for f in faces for i in f):
        return False
    v = group["lines"]
    written = [[v + r if r < 0 else None for r in f] for f in group["faces"]]
    return written == faces


def verdicts(document, obj):
    """The geometry verdicts and the exit status that a faithful check gives."""
    root = ET.fromstring(document)
    geometries = [g for lib in children(root, "library_geometries") for g in children(lib, "geometry")]
    groups = read_groups(obj)
    oks = [geometry_ok(g, groups[k] if k < len(groups) else None) for k, g in enumerate(geometries)]
    status = 0 if geometries and all(oks) and len(groups) <= len(geometries) else 1
    return oks, status


def first(pattern, replace, data, flags=0):
    return re.sub(pattern, replace, data, count=1, flags=flags)


def to_polylist(data):
    m = re.search(r'<triangles( material="[^"]*")? count="(\d+)"', data)
    if not m:
        return data
    count = int(m.group(2))
    data = data.replace(m.group(0), m.group(0).replace("<triangles", "<polylist"), 1)
    data = first(r"</triangles>", "</polylist>", data)
    return first(r"(\n\s*)<p>", r"\1<vcount>" + " ".join(["3"] * count) + r"</vcount>\1<p>", data)


def swap_first_sources(data):
    m = re.search(r"(<source .*?</source>)(\s*)(<source .*?</source>)", data, re.S)
    return data if not m else data[:m.start()] + m.group(3) + m.group(2) + m.group(1) + data[m.end():]


def entity_in_array(data):
    return first(r"(<float_array[^>]*>)([0-9])", lambda m: m.group(1) + "&#%d;" % ord(m.group(2)), data)


# Each variant departs from the layout in one way; some keep it, and must still be ok.
VARIANTS = {
    "as exported": lambda d: d,
    "CR LF line ends": lambda d: d.replace("\n", "\r\n"),
    "<mesh> joined to <geometry>": lambda d: first(r"\n\s*<mesh>", " <mesh>", d),
    "<source> joined to <mesh>": lambda d: first(r"<mesh>\n\s*<source", "<mesh> <source", d),
    "<float_array> joined to <source>": lambda d: first(r"(<source [^>]*>)\n\s*<float_array", r"\1 <float_array", d),
    "a blank line after <mesh>": lambda d: first(r"<mesh>\n", "<mesh>\n\n", d),
    "a blank line before <p>": lambda d: first(r"(\n\s*)<p>", r"\n\1<p>", d),
    "a 300-character <geometry> line": lambda d: first(r"<geometry ", '<geometry pad="' + "x" * 300 + '" ', d),
    "a NORMAL input less": lambda d: first(r"\n\s*<input semantic=\"NORMAL\"[^>]*offset=[^>]*>", "", d),
    "a fourth input": lambda d: first(r"(\n\s*<input semantic=\"TEXCOORD\"[^>]*>)", r"\1\1", d),
    "VERTEX and NORMAL offsets swapped": lambda d: first(
        r'(semantic="VERTEX"[^>]*offset=")0("[^>]*>\s*<input semantic="NORMAL"[^>]*offset=")1"', r'\g<1>1\g<2>0"', d),
    "<tristrips>": lambda d: first(r"</triangles>", "</tristrips>", first(r"<triangles", "<tristrips", d)),
    "<trifans>": lambda d: first(r"</triangles>", "</trifans>", first(r"<triangles", "<trifans", d)),
    "<polylist> of triangles": to_polylist,
    "a position value less": lambda d: first(r"\s[^\s<>]+</float_array>", "</float_array>", d),
    "positions in the second source": swap_first_sources,
    "the whole document on one line": lambda d: d.replace("\n", " "),
    "a <geometry> in a comment": lambda d: first(r"<library_geometries>", '<!-- <geometry id="c"> -->\n<library_geometries>', d),
    "a character reference in the positions": entity_in_array,
    "an index past the vertices": lambda d: first(r"<p>\d+", "<p>999999", d),
    "values one per line": lambda d: first(r"(<float_array[^>]*>)([^<]*)", lambda m: m.group(1) + m.group(2).replace(" ", "\n"), d),
}


def main():
    mirvek_obj, mirvek_check, tests = sys.argv[1:4]
    documents = []
    for folder in ("samples", "golden"):
        for name in sorted(os.listdir(os.path.join(tests, folder))):
            if name.endswith(".dae"):
                with open(os.path.join(tests, folder, name), encoding="utf-8", newline="") as f:
                    documents.append((name, f.read()))
    examples = os.path.join(tests, "..", "examples", "two_boxes.dae")
    with open(examples, encoding="utf-8", newline="") as f:
        documents.append(("two_boxes.dae", f.read()))

    passed = failed = 0
    kinds = {"ok": 0, "differs": 0}
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "doc.dae")
        for name, original in documents:
            for variant, change in VARIANTS.items():
                data = change(original)
                if variant != "as exported" and data == original:
                    continue  # the variant does not apply to this document
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(data)
                obj = subprocess.run([mirvek_obj, path], capture_output=True, check=True).stdout
                oks, status = verdicts(data.encode(), obj)
                check = subprocess.run([mirvek_check, path], capture_output=True)
                lines = [l for l in check.stdout.decode().splitlines() if l.startswith(("ok ", "differs "))]
                said = [l.startswith("ok ") for l in lines if not l.startswith("differs  the output has")]
                if check.returncode == status and said == oks:
                    passed += 1
                    for ok in oks:
                        kinds["ok" if ok else "differs"] += 1
                    continue
                failed += 1
                print(f"FAIL {name}, {variant}: expected status {status} and {oks}, "
                      f"mirvek_check gave {check.returncode}:\n{check.stdout.decode()}{check.stderr.decode()}")
    print(f"verdicts compared: {kinds['ok']} geometries ok, {kinds['differs']} differing")
    print(f"check agreement: {passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
