#!/usr/bin/env python3
"""mirvek_check's verdicts against a reading of its own: every exporter document of the
repository, and variants of each that depart from the converter's layout in one way, are
converted by the real mirvek_obj; the output is read group by group and compared with the
document read by Python's XML parser: its vertices as the position source's accessor reads
them, and the faces of every face list. mirvek_check must give the same verdict for every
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
PLAIN_INDEX = re.compile(r"\+?[0-9]+")
FACE_KINDS = ("triangles", "tristrips", "trifans", "polylist", "polygons")
LINE_KINDS = ("lines", "linestrips")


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


def vertices(source, arrays):
    """The vertices of a source as the document says them: read through its accessor, each
    the six-decimal texts of its named values (at most four) padded with zeros to three; None
    when the accessor cannot be read or its array holds other than plain numbers."""
    accessors = [a for t in children(source, "technique_common") for a in children(t, "accessor")]
    if not accessors:
        return None
    accessor = accessors[0]
    ref = accessor.get("source", "")
    if "#" in ref and not ref.startswith("#"):
        return None  # another file
    own = children(source, "float_array")
    array = own[0] if own and own[0].get("id") == ref.lstrip("#") else arrays.get(ref.lstrip("#"))
    numbers = [accessor.get(k) for k in ("count", "offset", "stride")]
    if array is None or not all(n is None or PLAIN_INDEX.fullmatch(n) for n in numbers):
        return None
    count, offset, stride = (None if n is None else int(n) for n in numbers)
    offset = offset or 0
    stride = 1 if stride is None else stride
    names = [p.get("name", "") for p in children(accessor, "param")]
    named = [i for i, name in enumerate(names) if name][:4]
    if stride < len(names) or stride == 0 or not named:
        return None
    tokens = (array.text or "").split()
    if not all(PLAIN_DECIMAL.fullmatch(t) for t in tokens):
        return None
    held = (len(tokens) - offset - named[-1] - 1) // stride + 1 if len(tokens) > offset + named[-1] else 0
    items = held if count is None else min(count, held)
    return [[obj_model.fixed6(float(tokens[offset + k * stride + i])) for i in named] +
            [b"0.000000"] * (3 - len(named)) for k in range(items)]


def read_groups(obj):
    """Per group of the output: its vertex lines as lists of value texts and its faces as
    lists of written indices."""
    groups = []
    for line in obj.split(b"\n"):
        if line.startswith(b"g "):
            groups.append({"vertices": [], "faces": []})
        elif not groups:
            continue
        elif line.startswith(b"v "):
            groups[-1]["vertices"].append(line[2:].split())
        elif line.startswith(b"f "):
            indices = [int(t) for t in line[2:].split()]
            if indices:
                groups[-1]["faces"].append(indices)
    return groups


def geometry_ok(geometry, group, arrays):
    meshes = children(geometry, "mesh")
    if not meshes or group is None:
        return False
    mesh = meshes[0]
    sources = {s.get("id"): s for s in children(mesh, "source")}
    vertex_elements = children(mesh, "vertices")
    position = None
    for i in children(vertex_elements[0], "input") if vertex_elements else []:
        if i.get("semantic") == "POSITION":
            position = sources.get(i.get("source", "").lstrip("#"))
            break
    if position is None:
        return False
    expected = vertices(position, arrays)
    # a geometry of no vertices gets one empty vertex line
    if expected is None or group["vertices"] != (expected or [[]]):
        return False

    # every face of every face list; the output holds no lines
    if any(local(c.tag) in LINE_KINDS for c in mesh):
        return False
    faces = []
    for element in (c for c in mesh if local(c.tag) in FACE_KINDS):
        element_faces = expected_faces(element, local(element.tag))
        if element_faces is None:
            return False
        faces += element_faces
    if any(i >= len(expected) for f in faces for i in f):
        return False
    v = len(group["vertices"])
    written = [[v + r if r < 0 else None for r in f] for f in group["faces"]]
    return written == faces


def seen_by_converter(document):
    """Per <geometry> start tag, in document order, whether mirvek_obj sees it: its tokens are
    runs of bytes other than whitespace, and a start tag must begin one."""
    text = re.sub(rb"<!--.*?-->", b"", document, flags=re.S)
    return [m.start() == 0 or text[m.start() - 1] in b" \t\n\v\f\r"
            for m in re.finditer(rb"<geometry[\s/>]", text)]


def verdicts(document, obj):
    """The geometry verdicts and the exit status that a faithful check gives."""
    root = ET.fromstring(document)
    geometries = [g for lib in children(root, "library_geometries") for g in children(lib, "geometry")]
    groups = read_groups(obj)
    arrays = {a.get("id"): a for a in root.iter() if local(a.tag) == "float_array"}
    seen = seen_by_converter(document)
    oks = []
    k = 0  # the next group: a geometry whose start tag the converter does not see has none
    for n, g in enumerate(geometries):
        if n < len(seen) and not seen[n]:
            oks.append(False)
            continue
        oks.append(geometry_ok(g, groups[k] if k < len(groups) else None, arrays))
        k += 1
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


def second_face_list(data):
    """The first face list once more after itself: every face of it twice."""
    return first(r"(\n\s*<(triangles|polylist)\b.*?</\2>)", r"\1\1", data, re.S)


def lines_beside(data):
    m = re.search(r'<vertices id="([^"]+)"', data)
    lines = ('\n        <lines count="1"><input semantic="VERTEX" source="#%s" offset="0"/><p>0 1</p></lines>'
             % m.group(1)) if m else ""
    return first(r"(</(triangles|polylist)>)", lambda n: n.group(1) + lines, data)


def first_accessor(data, change):
    """The mesh's first accessor, which reads the positions in these documents, changed."""
    return first(r"<accessor [^>]*>", lambda m: change(m.group(0)), data)


def with_offset(tag):
    return re.sub(r' offset="\d+"', "", tag).replace("<accessor ", '<accessor offset="3" ')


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
    "<geometry> joined to <library_geometries>": lambda d: first(r"<library_geometries>\s*<geometry", "<library_geometries><geometry", d),
    "a <geometry> in a comment": lambda d: first(r"<library_geometries>", '<!-- <geometry id="c"> -->\n<library_geometries>', d),
    "a character reference in the positions": entity_in_array,
    "an index past the vertices": lambda d: first(r"<p>\d+", "<p>999999", d),
    "an index padded to 40 digits": lambda d: first(r"<p>(\d+)", lambda m: "<p>" + m.group(1).zfill(40), d),
    "an index past 2^32": lambda d: first(r"<p>(\d+)", lambda m: "<p>%d" % (int(m.group(1)) + 2 ** 32), d),
    "values one per line": lambda d: first(r"(<float_array[^>]*>)([^<]*)", lambda m: m.group(1) + m.group(2).replace(" ", "\n"), d),
    "the first face list twice": second_face_list,
    "a <lines> beside the faces": lines_beside,
    "positions four values a vertex": lambda d: first_accessor(d, lambda t: t.replace('stride="3"', 'stride="4"')),
    "positions with no stride": lambda d: first_accessor(d, lambda t: t.replace(' stride="3"', "")),
    "positions from the fourth value": lambda d: first_accessor(d, with_offset),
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
                converted = subprocess.run([mirvek_obj, path], capture_output=True)
                # status 1 where the conversion ran into the end inside a list (a variant on one
                # line, say): its output is what mirvek_check compares all the same
                if converted.returncode != 0 and b"ends inside a list" not in converted.stderr:
                    raise RuntimeError(f"mirvek_obj failed on {variant}: {converted.stderr.decode()}")
                obj = converted.stdout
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
