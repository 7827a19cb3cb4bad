"""What a COLLADA document says, read with Python's own XML parser and nothing of mirvek_obj's:
per geometry with a mesh, its group name, its position values and its faces, lines and points
in order, each corner resolved to the values it names. xml_mode_test.py holds the output of
mirvek_obj --xml to it.

read(data, normals=True, uvs=True, raw=False) returns a Meaning (raw: each value the float read,
not its six-decimal text, for scene_meaning.py to transform):
  error       None, or ("xml", line, column, message) for a document that is not well-formed,
              or ("root", message) for a root element that is not a COLLADA one
  geometries  a list of Geometry, one per <geometry> with a <mesh>, in document order
  problems    (geometry name, element, why) for each reference that does not resolve, index
              past its source, count that disagrees with the data, url into another file
  root, reader  the parsed document and its Reader, for readings that build on this one
Each value is the six-decimal text that mirvek_obj writes for the number (bytes)."""
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from obj_model import fixed6, parse_decimal  # noqa: E402

COLLADA_NAMESPACES = ("http://www.collada.org/2005/11/COLLADASchema",
                      "http://www.collada.org/2008/03/COLLADASchema", "")
FACE_KINDS = ("triangles", "polylist", "polygons", "tristrips", "trifans")
LINE_KINDS = ("lines", "linestrips")
ZERO = b"0.000000"
GAP = ("gap",)  # where a damaged element's faces would stand: anything, or nothing, may be there


class Problem(Exception):
    def __init__(self, element, why):
        super().__init__(f"<{element}>: {why}")
        self.element, self.why = element, why


class Geometry:
    """name: bytes. positions: a list of value-text tuples (3 or 4 texts). faces: in order,
    ("f", corners) with each corner (position, texcoord or None, normal or None), ("l", positions),
    ("p", positions), ("ph", outer corners, [hole corners, ...]) for a <ph> (its triangles are
    checked by area and containment), GAP where a damaged element stood. vt_count, vn_count: the
    number of vt and vn lines the group must have, None where the rules leave it open. damaged:
    True when the geometry as a whole cannot be compared (its positions did not read).
    element: the <geometry>. runs: (material attribute or None, first face, end) for each face
    or line element, its faces being faces[first:end]."""

    def __init__(self, name, element=None):
        self.name = name
        self.element = element
        self.runs = []
        self.positions = []
        self.faces = []
        self.vt_count = 0
        self.vn_count = 0
        self.damaged = False


class Meaning:
    def __init__(self):
        self.error = None
        self.geometries = []
        self.problems = []
        self.root = self.reader = None


def split_tag(tag):
    if tag[:1] == "{":
        namespace, _, name = tag[1:].partition("}")
        return namespace, name
    return "", tag


def text_of(element):
    # a comment or processing instruction inside the text is dropped, the pieces around it joined
    return "".join(element.itertext())


def tokens_of(element):
    return text_of(element).split()  # str.split() splits at the XML whitespace characters too


def whole_number(text, element):
    if not text.isdigit():  # unsigned decimal digits only, leading zeros allowed
        raise Problem(element, f"{text!r} is not an index")
    return int(text)


class Reader:
    def __init__(self, root, namespace, raw=False):
        self.namespace = namespace
        self.root = root
        self.raw = raw
        self.zero = 0.0 if raw else ZERO

    def value(self, token):
        number = parse_decimal(token.encode())
        return number if self.raw else fixed6(number)

    def name(self, element):
        namespace, name = split_tag(element.tag) if isinstance(element.tag, str) else (None, None)
        return name if namespace == self.namespace else None  # foreign elements match nothing

    def children(self, element, name):
        return [c for c in element if self.name(c) == name]

    def child(self, element, name):
        found = self.children(element, name)
        return found[0] if found else None

    def resolve(self, scope, url, element):
        """The element with id url[1:] inside scope, for a url '#id'."""
        if url is None:
            raise Problem(element, "has no source")
        if not url.startswith("#"):
            raise Problem(element, f"{url} points into another file")
        for candidate in scope.iter():
            if candidate.get("id") == url[1:]:
                return candidate
        raise Problem(element, f"{url} does not resolve")

    def source_values(self, mesh, source, keep):
        """The accessor's items of a <source>, each the tuple of its named components' texts
        (at most keep of them)."""
        accessor = None
        common = self.child(source, "technique_common")
        if common is not None:
            accessor = self.child(common, "accessor")
        if accessor is None:
            raise Problem("source", f"{source.get('id')} has no accessor")
        array = self.resolve(mesh, accessor.get("source"), "accessor")
        tokens = tokens_of(array)
        count_text = array.get("count")
        if count_text is not None and int(count_text) != len(tokens):
            raise Problem(self.name(array), f"count {count_text} but {len(tokens)} values")
        offset = int(accessor.get("offset", "0"))
        stride = int(accessor.get("stride", "1"))
        count = int(accessor.get("count"))
        slots = [j for j, param in enumerate(self.children(accessor, "param")) if param.get("name")]
        values = []
        for i in range(count):
            item = []
            for j in slots[:keep]:
                at = offset + i * stride + j
                if at >= len(tokens):
                    raise Problem("accessor", f"item {i} lies past the {len(tokens)} values of its array")
                item.append(self.value(tokens[at]))
            values.append(tuple(item))
        return values

    def geometry(self, element, number):
        name = element.get("name") or element.get("id") or f"geometry{number}"
        name = "".join("_" if c in " \t\n\r\v\f" else c for c in name).encode()
        return Geometry(name, element)


class Mesh:
    """One mesh's sources, read on demand, and the values its elements use."""

    def __init__(self, reader, mesh, geometry):
        self.reader, self.mesh, self.geometry = reader, mesh, geometry
        self.cache = {}
        self.vertices = reader.child(mesh, "vertices")
        if self.vertices is None:
            raise Problem("mesh", "has no <vertices>")
        position = None
        self.vertex_level = {}  # semantic: source element, for the inputs of <vertices> beside POSITION
        for put in reader.children(self.vertices, "input"):
            semantic = put.get("semantic")
            if semantic == "POSITION" and position is None:
                position = reader.resolve(mesh, put.get("source"), "input")
            elif semantic in ("NORMAL", "TEXCOORD") and semantic not in self.vertex_level:
                self.vertex_level[semantic] = reader.resolve(mesh, put.get("source"), "input")
        if position is None:
            raise Problem("vertices", "has no POSITION input")
        geometry.positions = [p + (reader.zero,) * (3 - len(p)) for p in self.values(position, 4)]
        self.used = {"vt": {}, "vn": {}}  # source id: item count, for elements that write f lines
        self.referenced = {"vt": set(), "vn": set()}

    def values(self, source, keep):
        key = (id(source), keep)
        if key not in self.cache:
            self.cache[key] = self.reader.source_values(self.mesh, source, keep)
        return self.cache[key]


class Layout:
    """How one element's indices give its corners."""

    def __init__(self, mesh, element, normals, uvs):
        reader = mesh.reader
        self.mesh, self.kind = mesh, reader.name(element)
        inputs = reader.children(element, "input")
        if not inputs:
            raise Problem(self.kind, "has no inputs")
        self.stride = max(int(put.get("offset", "0")) for put in inputs) + 1
        self.vertex = self.texcoord = self.normal = None  # (offset or None for vertex-level, values, key)
        texcoords = []
        for put in inputs:
            semantic, offset = put.get("semantic"), int(put.get("offset", "0"))
            if semantic == "VERTEX" and self.vertex is None:
                target = reader.resolve(mesh.mesh, put.get("source"), "input")
                if target is not mesh.vertices:
                    raise Problem("input", f"VERTEX {put.get('source')} is not the mesh's <vertices>")
                self.vertex = offset
            elif semantic == "NORMAL" and self.normal is None:
                self.normal = (offset, reader.resolve(mesh.mesh, put.get("source"), "input"))
            elif semantic == "TEXCOORD":
                texcoords.append((int(put.get("set", "0")), offset, put))
        if self.vertex is None:
            raise Problem(self.kind, "has no VERTEX input")
        if texcoords:
            _, offset, put = min(texcoords, key=lambda t: t[0])  # min keeps the first of equal sets
            self.texcoord = (offset, reader.resolve(mesh.mesh, put.get("source"), "input"))
        for semantic, attribute in (("TEXCOORD", "texcoord"), ("NORMAL", "normal")):
            if getattr(self, attribute) is None and semantic in mesh.vertex_level:
                setattr(self, attribute, (None, mesh.vertex_level[semantic]))
        if not uvs:
            self.texcoord = None
        if not normals:
            self.normal = None
        self.texcoord_values = self.normal_values = None
        if self.texcoord is not None:
            self.texcoord_values = [t + (reader.zero,) * (2 - len(t)) for t in mesh.values(self.texcoord[1], 3)]
            mesh.referenced["vt"].add(id(self.texcoord[1]))
        if self.normal is not None:
            self.normal_values = [n + (reader.zero,) * (3 - len(n)) for n in mesh.values(self.normal[1], 3)]
            mesh.referenced["vn"].add(id(self.normal[1]))
        self.writes_faces = False

    def corners(self, indices):
        """The corners of a run of indices (whole corners only), resolved."""
        if len(indices) % self.stride:
            raise Problem(self.kind, f"{len(indices)} indices are not whole corners of {self.stride}")
        positions = self.mesh.geometry.positions
        out = []
        for at in range(0, len(indices), self.stride):
            corner = indices[at:at + self.stride]
            v = corner[self.vertex]
            if v >= len(positions):
                raise Problem(self.kind, f"vertex index {v} past the {len(positions)} positions")
            resolved = [positions[v]]
            for which, values in ((self.texcoord, self.texcoord_values), (self.normal, self.normal_values)):
                if which is None:
                    resolved.append(None)
                    continue
                i = v if which[0] is None else corner[which[0]]
                if i >= len(values):
                    raise Problem(self.kind, f"index {i} past the {len(values)} items of {which[1].get('id')}")
                resolved.append(values[i])
            out.append(tuple(resolved))
        return out

    def face(self, corners):
        """A face of a polylist or polygons: f, l, p or nothing by its number of corners."""
        if len(corners) >= 3:
            self.writes_faces = True
            return [("f", corners)]
        if len(corners) >= 1:
            return [("l" if len(corners) == 2 else "p", [c[0] for c in corners])]
        return []

    def triangle(self, a, b, c):
        self.writes_faces = True
        return ("f", [a, b, c])


def indices_of(reader, element, kind):
    return [whole_number(t, kind) for t in tokens_of(element)]


def count_of(element, kind):
    text = element.get("count")
    if text is None:
        raise Problem(kind, "has no count")
    return int(text)


def element_faces(reader, layout, element):
    kind = layout.kind
    count = count_of(element, kind)
    ps = reader.children(element, "p")
    out = []
    if kind in ("triangles", "lines"):
        indices = [i for p in ps for i in indices_of(reader, p, kind)]
        corners = layout.corners(indices)
        per = 3 if kind == "triangles" else 2
        if len(corners) != count * per:
            raise Problem(kind, f"count {count} but {len(corners)} corners")
        for at in range(0, len(corners), per):
            if kind == "triangles":
                out.append(layout.triangle(*corners[at:at + 3]))
            else:
                out.append(("l", [c[0] for c in corners[at:at + 2]]))
    elif kind == "polylist":
        vcount_element = reader.child(element, "vcount")
        vcount = indices_of(reader, vcount_element, "vcount") if vcount_element is not None else []
        if len(vcount) != count:
            raise Problem(kind, f"count {count} but {len(vcount)} <vcount> numbers")
        corners = layout.corners([i for p in ps for i in indices_of(reader, p, kind)])
        if sum(vcount) != len(corners):
            raise Problem(kind, f"<vcount> adds up to {sum(vcount)} but <p> has {len(corners)} corners")
        at = 0
        for n in vcount:
            out += layout.face(corners[at:at + n])
            at += n
    elif kind == "polygons":
        phs = reader.children(element, "ph")
        if len(ps) + len(phs) != count:
            raise Problem(kind, f"count {count} but {len(ps) + len(phs)} <p> and <ph>")
        for face in element:  # <p> and <ph> in document order
            if reader.name(face) == "p":
                out += layout.face(layout.corners(indices_of(reader, face, kind)))
            elif reader.name(face) == "ph":
                outer = layout.corners(indices_of(reader, reader.child(face, "p"), kind))
                holes = [layout.corners(indices_of(reader, h, kind)) for h in reader.children(face, "h")]
                layout.writes_faces = True
                out.append(("ph", outer, holes))
    else:  # tristrips, trifans, linestrips: one <p> a strip
        if len(ps) != count:
            raise Problem(kind, f"count {count} but {len(ps)} <p>")
        for p in ps:
            c = layout.corners(indices_of(reader, p, kind))
            if kind == "linestrips":
                if c:
                    out.append(("l", [corner[0] for corner in c]))
            elif kind == "tristrips":
                for k in range(len(c) - 2):
                    out.append(layout.triangle(c[k], c[k + 1], c[k + 2]) if k % 2 == 0
                               else layout.triangle(c[k + 1], c[k], c[k + 2]))
            else:
                for k in range(2, len(c)):
                    out.append(layout.triangle(c[0], c[k - 1], c[k]))
    return out


def read_mesh(reader, mesh_element, geometry, problems, normals, uvs):
    try:
        mesh = Mesh(reader, mesh_element, geometry)
    except Problem as p:
        problems.append((geometry.name, p.element, p.why))
        geometry.damaged = True
        return
    uncertain = {"vt": False, "vn": False}
    for element in mesh_element:
        kind = reader.name(element)
        if kind not in FACE_KINDS + LINE_KINDS:
            continue
        first = len(geometry.faces)
        try:
            layout = Layout(mesh, element, normals, uvs)
            faces = element_faces(reader, layout, element)
        except Problem as p:
            problems.append((geometry.name, p.element, p.why))
            geometry.faces.append(GAP)
            geometry.runs.append((element.get("material"), first, len(geometry.faces)))
            uncertain = {"vt": True, "vn": True}
            continue
        geometry.faces += faces
        geometry.runs.append((element.get("material"), first, len(geometry.faces)))
        for key, which, values in (("vt", layout.texcoord, layout.texcoord_values),
                                   ("vn", layout.normal, layout.normal_values)):
            if which is not None and layout.writes_faces:
                mesh.used[key][id(which[1])] = len(values)
    # A source that only lines, points or empty elements refer to may or may not be written.
    for key in ("vt", "vn"):
        if uncertain[key] or mesh.referenced[key] - set(mesh.used[key]):
            setattr(geometry, key + "_count", None)
        else:
            setattr(geometry, key + "_count", sum(mesh.used[key].values()))


def read(data, normals=True, uvs=True, raw=False):
    meaning = Meaning()
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        line, column = e.position
        meaning.error = ("xml", line, column, str(e))
        return meaning
    namespace, name = split_tag(root.tag)
    if name != "COLLADA" or namespace not in COLLADA_NAMESPACES:
        meaning.error = ("root", f"the root element is {root.tag}")
        return meaning
    reader = Reader(root, namespace, raw)
    meaning.root, meaning.reader = root, reader
    number = 0
    for element in root.iter():
        if reader.name(element) != "geometry":
            continue
        number += 1
        mesh = reader.child(element, "mesh")
        if mesh is None:
            continue
        geometry = reader.geometry(element, number)
        meaning.geometries.append(geometry)
        read_mesh(reader, mesh, geometry, meaning.problems, normals, uvs)
    return meaning
