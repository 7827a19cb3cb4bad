"""The scene a COLLADA document describes, read with Python's XML parser and nothing of
mirvek_obj's: the visual scene, its nodes depth first with their transforms, instanced nodes and
controllers, units and the up axis, and the materials bound to each primitive element with what
their effects give for the .mtl. scene_test.py holds the output of mirvek_obj --xml to it.

read(data, flags) (flags: the command-line options, of which --keep-units, --keep-axes,
--no-materials, --no-normals and --no-uvs matter) returns a Scene:
  error      None, or collada_meaning's error for a document that is not well-formed
  problems   collada_meaning's problems (a sound document has none)
  has_scene  False where the document has no <visual_scene>: then --xml writes what --local does
  groups     a list of Group, in output order
  unplaced   (geometry id, line of its start tag) for each geometry with a mesh no node places
  cycles     how many times an <instance_node> was not followed, its node being one it stands in
  unbound    the symbols written as they are (bound to nothing, or to what is no <material>)
  materials  a list of Material, for the .mtl: each bound and found one, in order of first use
  scene_url_missed  True where <scene>'s url names no visual scene (the first one is written)

A Group holds label (bytes), positions (expected v values: three floats, then the w text where
the source has four), items (in output order: ("usemtl", name, optional) where optional means the
element writes no line, so the program may leave the usemtl out; ("f", corners), ("l", positions),
("p", positions), ("ph", outer, holes, raw outer, raw holes)); a corner is (position, texcoord text
tuple or None, normal floats or None). vt_count and vn_count are collada_meaning's; mirrored: the
f corners are reversed (the determinant of the transform is negative)."""
import math
import os
import sys
import urllib.parse
import xml.parsers.expat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collada_meaning  # noqa: E402
from obj_model import NUMBER, fixed6, parse_decimal  # noqa: E402

TRANSFORMS = ("matrix", "translate", "rotate", "scale", "lookat", "skew")
IDENTITY = [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
AXES = {"Z_UP": [[1, 0, 0, 0], [0, 0, 1, 0], [0, -1, 0, 0], [0, 0, 0, 1]],   # (x, y, z) -> (x, z, -y)
        "X_UP": [[0, -1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}   # (x, y, z) -> (-y, x, z)


# ---------------------------------------------------------------- matrices (lists of rows)

def product(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def normalised(v):
    length = math.sqrt(dot(v, v))
    return [x / length for x in v] if length > 0 else None


def with_translation(linear3, t):
    m = [list(row[:3]) + [t[r]] for r, row in enumerate(linear3)]
    return m + [[0.0, 0.0, 0.0, 1.0]]


def rotation(axis, degrees):
    a = normalised(axis)
    if a is None:
        return [row[:] for row in IDENTITY]
    x, y, z = a
    t = math.radians(degrees)
    c, s, k = math.cos(t), math.sin(t), 1 - math.cos(t)
    return with_translation([[c + x * x * k, x * y * k - z * s, x * z * k + y * s],
                             [y * x * k + z * s, c + y * y * k, y * z * k - x * s],
                             [z * x * k - y * s, z * y * k + x * s, c + z * z * k]], [0, 0, 0])


def lookat(eye, target, up):
    f = normalised([t - e for t, e in zip(target, eye)])
    s = normalised(cross(f, up)) if f else None
    if s is None:
        return with_translation([[1, 0, 0], [0, 1, 0], [0, 0, 1]], eye)
    u = cross(s, f)
    return with_translation([[s[r], u[r], -f[r]] for r in range(3)], eye)


def skew(degrees, r_axis, d_axis):
    t = normalised(d_axis)
    if t is None:
        return [row[:] for row in IDENTITY]
    along = dot(r_axis, t)
    r = normalised([a - along * b for a, b in zip(r_axis, t)])
    if r is None:
        return [row[:] for row in IDENTITY]
    k = math.tan(math.radians(degrees))
    return with_translation([[(1.0 if i == j else 0.0) + k * t[i] * r[j] for j in range(3)] for i in range(3)],
                            [0, 0, 0])


def transform_of(kind, numbers):
    """One transform element's matrix from its numbers (missing ones read as 0)."""
    n = list(numbers) + [0.0] * 16
    if kind == "matrix":
        return [n[4 * r:4 * r + 4] for r in range(4)]
    if kind == "translate":
        return with_translation([[1, 0, 0], [0, 1, 0], [0, 0, 1]], n[:3])
    if kind == "scale":
        return with_translation([[n[0], 0, 0], [0, n[1], 0], [0, 0, n[2]]], [0, 0, 0])
    if kind == "rotate":
        return rotation(n[:3], n[3])
    if kind == "lookat":
        return lookat(n[:3], n[3:6], n[6:9])
    return skew(n[0], n[1:4], n[4:7])


def linear(m):
    return [row[:3] for row in m[:3]]


def determinant(a):
    return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))


def inverse_transpose(a):
    det = determinant(a)
    cofactor = [[(a[(r + 1) % 3][(c + 1) % 3] * a[(r + 2) % 3][(c + 2) % 3]
                  - a[(r + 1) % 3][(c + 2) % 3] * a[(r + 2) % 3][(c + 1) % 3]) / det for c in range(3)]
                for r in range(3)]
    return cofactor  # the cofactor matrix over the determinant is the inverse's transpose


# ---------------------------------------------------------------- the scene

class Group:
    def __init__(self, label):
        self.label = label
        self.positions = []
        self.items = []
        self.vt_count = self.vn_count = None
        self.mirrored = False


class Material:
    """name: bytes; lines: (keyword bytes, floats) or (b"map_Kd", path bytes), in .mtl order."""

    def __init__(self, name, lines):
        self.name, self.lines = name, lines


class Scene:
    def __init__(self):
        self.error = None
        self.problems = []
        self.has_scene = False
        self.groups = []
        self.unplaced = []
        self.cycles = 0
        self.unbound = []
        self.materials = []
        self.material_ids = []  # beside materials: each one's id, its name where names are shared
        self.scene_url_missed = False  # a <scene> url that names no visual scene


def blanks_to_underscores(text):
    return "".join("_" if c in " \t\r\n" else c for c in text).encode()


def numbers_of(element):
    return [parse_decimal(t.encode()) for t in collada_meaning.tokens_of(element)]


def geometry_lines(data):
    """The line of each <geometry> start tag, in document order, as an XML parser counts them."""
    lines = []
    parser = xml.parsers.expat.ParserCreate()

    def start(name, attributes):
        if name.rpartition(":")[2] == "geometry":
            lines.append(parser.CurrentLineNumber)
    parser.StartElementHandler = start
    parser.Parse(data, True)
    return lines


class Reading:
    def __init__(self, meaning, flags, data):
        self.reader, self.root = meaning.reader, meaning.root
        self.flags = flags
        self.parents = {child: parent for parent in self.root.iter() for child in parent}
        self.by_id = {}
        for element in self.root.iter():
            if element.get("id") is not None:
                self.by_id.setdefault(element.get("id"), element)
        self.geometries = {id(g.element): g for g in meaning.geometries}
        self.placed = set()
        self.scene = Scene()
        self.material_index = {}
        self.lines = geometry_lines(data)

    def name(self, element):
        return self.reader.name(element)

    def child(self, element, name):
        return self.reader.child(element, name) if element is not None else None

    def target(self, url, kind=None):
        if not url or not url.startswith("#"):
            return None
        element = self.by_id.get(url[1:])
        return element if element is not None and (kind is None or self.name(element) == kind) else None

    def own_unit(self, element):
        """The meter of the element's own <asset><unit>: None without one, or where it is not a
        positive number (such a unit is passed over: the enclosing one applies)."""
        unit = self.child(self.child(element, "asset"), "unit")
        if unit is None:
            return None
        if "--keep-units" in self.flags:
            return 1.0
        text = (unit.get("meter") or "").strip()
        if not NUMBER.fullmatch(text.encode()):
            return None
        meter = float(text)
        return meter if meter > 0 and math.isfinite(meter) and meter <= 1e300 else None

    def unit_of(self, element):
        """The nearest unit of a node: its own, its ancestors' in the document, the root's."""
        while element is not None:
            meter = self.own_unit(element)
            if meter is not None:
                return meter
            element = self.parents.get(element)
        return 1.0

    def local_matrix(self, node):
        m = [row[:] for row in IDENTITY]
        for element in node:
            kind = self.name(element)
            if kind in TRANSFORMS:
                m = product(m, transform_of(kind, numbers_of(element)))
        u = self.unit_of(node)
        for r in range(3):
            m[r][3] *= u
        return m

    def axis_matrix(self):
        up = self.child(self.child(self.root, "asset"), "up_axis")
        text = collada_meaning.text_of(up).strip() if up is not None else "Y_UP"
        if "--keep-axes" in self.flags or text not in AXES:
            return [row[:] for row in IDENTITY]
        return [[float(x) for x in row] for row in AXES[text]]

    def visual_scene(self):
        scenes = [e for e in self.root.iter() if self.name(e) == "visual_scene"]
        if not scenes:
            return None
        instance = self.child(self.child(self.root, "scene"), "instance_visual_scene")
        chosen = self.target(instance.get("url"), "visual_scene") if instance is not None else None
        self.scene.scene_url_missed = instance is not None and chosen is None
        return chosen if chosen is not None else scenes[0]

    # -------------------------------------------------------- traversal

    def place(self, node, parent_world, stack, prefix=b""):
        """prefix: the labels of the nodes whose <instance_node>s led here, each with "_"."""
        world = product(parent_world, self.local_matrix(node))
        stack = stack + [node]
        for element in node:
            kind = self.name(element)
            if kind == "node":
                self.place(element, world, stack, prefix)
            elif kind == "instance_node":
                target = self.target(element.get("url"), "node")
                if target is None:
                    continue
                if any(target is s for s in stack):
                    self.scene.cycles += 1
                    continue
                holder = node.get("name") or node.get("id")
                self.place(target, world, stack, prefix + (blanks_to_underscores(holder) + b"_" if holder else b""))
            elif kind == "instance_geometry":
                geometry = self.target(element.get("url"), "geometry")
                if geometry is not None:
                    self.instance(node, element, geometry, world, [row[:] for row in IDENTITY], prefix)
            elif kind == "instance_controller":
                bind, geometry = [row[:] for row in IDENTITY], None
                controller = self.target(element.get("url"), "controller")
                for _ in range(64):  # a chain of controllers, outermost first
                    if controller is None:
                        break
                    skin = self.child(controller, "skin")
                    morph = self.child(controller, "morph")
                    body = skin if skin is not None else morph
                    if body is None:
                        break
                    if skin is not None:
                        shape = self.child(skin, "bind_shape_matrix")
                        if shape is not None:
                            bind = product(bind, transform_of("matrix", numbers_of(shape)))
                    source = self.target(body.get("source"))
                    if source is not None and self.name(source) == "geometry":
                        geometry = source
                        break
                    controller = source if source is not None and self.name(source) == "controller" else None
                if geometry is not None:
                    self.instance(node, element, geometry, world, bind, prefix)

    def instance(self, node, instance, element, world, bind, prefix=b""):
        geometry = self.geometries.get(id(element))
        if geometry is None:
            return
        self.placed.add(id(element))
        holder = node.get("name") or node.get("id")
        label = prefix + (blanks_to_underscores(holder) + b"_" + geometry.name if holder else geometry.name)
        group = Group(label)
        group.vt_count, group.vn_count = geometry.vt_count, geometry.vn_count
        u_geometry = self.own_unit(element)
        if u_geometry is None:
            u_geometry = self.unit_of(node)
        bind = [row[:] for row in bind]
        for r in range(3):
            bind[r][3] *= u_geometry
        axes_world_bind = product(product(self.axis_matrix(), world), bind)
        full = product(axes_world_bind, [[u_geometry if r == c and r < 3 else (1.0 if r == c else 0.0)
                                          for c in range(4)] for r in range(4)])
        # a linear part that only swaps axes and signs (the identity, an up-axis map) carries
        # normals as read, swapped; any other turns them and makes them unit length again
        turn = linear(axes_world_bind)
        swaps = all(sorted(abs(x) for x in row) == [0.0, 0.0, 1.0] for row in turn) and \
            all(sorted(abs(turn[r][c]) for r in range(3)) == [0.0, 0.0, 1.0] for c in range(3))
        mirrored = determinant(linear(full)) < 0
        group.mirrored = mirrored
        normal_matrix = None if swaps else inverse_transpose(linear(full))

        def position(p):
            xyz = [dot(full[r][:3], p[:3]) + full[r][3] for r in range(3)]
            return tuple(xyz) + ((fixed6(p[3]),) if len(p) > 3 else ())

        def normal(n):
            if n is None:
                return None
            if normal_matrix is None:
                return tuple(dot(row, n) + 0.0 for row in turn)
            turned = normalised([dot(row, n) for row in normal_matrix])
            return tuple(turned) if turned else (0.0, 0.0, 0.0)

        def corner(c):
            return (position(c[0]), tuple(fixed6(t) for t in c[1]) if c[1] is not None else None, normal(c[2]))

        group.positions = [position(p) for p in geometry.positions]
        bindings = self.bindings(instance)
        for symbol, first, end in geometry.runs:
            if symbol is not None and "--no-materials" not in self.flags:
                group.items.append(("usemtl", self.material_name(symbol, bindings), first == end))
            for face in geometry.faces[first:end]:
                if face[0] == "f":
                    corners = [corner(c) for c in face[1]]
                    group.items.append(("f", corners[::-1] if mirrored else corners))
                elif face[0] in ("l", "p"):
                    group.items.append((face[0], [position(p) for p in face[1]]))
                elif face[0] == "ph":
                    group.items.append(("ph", [corner(c) for c in face[1]], [[corner(c) for c in h] for h in face[2]],
                                        face[1], face[2]))
        self.scene.groups.append(group)

    # -------------------------------------------------------- materials

    def bindings(self, instance):
        found = {}
        common = self.child(self.child(instance, "bind_material"), "technique_common")
        for binding in self.reader.children(common, "instance_material") if common is not None else []:
            found.setdefault(binding.get("symbol"), binding.get("target"))
        return found

    def material_name(self, symbol, bindings):
        material = self.target(bindings.get(symbol), "material")
        if material is None:
            if symbol not in self.scene.unbound:
                self.scene.unbound.append(symbol)
            return symbol.encode()
        name = blanks_to_underscores(material.get("name") or material.get("id"))
        if id(material) not in self.material_index:
            self.material_index[id(material)] = name
            self.scene.materials.append(Material(name, self.effect_lines(material)))
            self.scene.material_ids.append(blanks_to_underscores(material.get("id") or ""))
        # a mark, made a name once every material used is known (materials that share a name
        # are written by their ids)
        return b"\0material %d" % list(self.material_index).index(id(material))

    def effect_lines(self, material):
        instance = self.child(material, "instance_effect")
        effect = self.target(instance.get("url") if instance is not None else None, "effect")
        profile = self.child(effect, "profile_COMMON")
        technique = self.child(profile, "technique")
        shading = None
        for element in technique if technique is not None else []:
            if self.name(element) in ("constant", "lambert", "phong", "blinn"):
                shading = element
                break
        if shading is None:
            return []
        lines = []

        def colour(name):
            c = self.child(self.child(shading, name), "color")
            return numbers_of(c) if c is not None else None

        def number(name):
            f = self.child(self.child(shading, name), "float")
            values = numbers_of(f) if f is not None else []
            return values[0] if values else None

        for keyword, name in ((b"Ka", "ambient"), (b"Kd", "diffuse"), (b"Ks", "specular")):
            c = colour(name)
            texture = self.child(self.child(shading, name), "texture")
            if c is not None:
                lines.append((keyword, (c + [0.0] * 3)[:3]))
            elif keyword == b"Kd" and texture is not None:
                lines.append((keyword, [1.0, 1.0, 1.0]))
        shininess = number("shininess")
        if shininess is not None:
            lines.append((b"Ns", [shininess]))
        transparent = self.child(shading, "transparent")
        rgba = colour("transparent")
        t = number("transparency")
        if rgba is not None or t is not None:
            t = 1.0 if t is None else t
            if rgba is not None:
                r, g, b, a = (rgba + [0.0] * 4)[:4]
                lum = 0.212671 * r + 0.715160 * g + 0.072169 * b
                mode = transparent.get("opaque", "A_ONE")
                d = {"A_ZERO": 1 - a * t, "RGB_ZERO": 1 - t * lum, "RGB_ONE": t * lum}.get(mode, a * t)
            else:
                d = t
            lines.append((b"d", [min(1.0, max(0.0, d))]))
        texture = self.child(self.child(shading, "diffuse"), "texture")
        if texture is not None:
            path = self.image_path(effect, profile, texture.get("texture") or "")
            if path is not None:
                lines.append((b"map_Kd", path))
        return lines

    def image_path(self, effect, profile, sid):
        params = [p for holder in (profile, effect) for p in self.reader.children(holder, "newparam")]

        def param(s, holding):
            for p in params:
                if p.get("sid") == s and self.child(p, holding) is not None:
                    return self.child(p, holding)
            return None

        image_id = sid
        sampler = param(sid, "sampler2D")
        if sampler is not None:
            source = self.child(sampler, "source")
            instance = self.child(sampler, "instance_image")
            if source is not None:
                surface = param(collada_meaning.text_of(source).strip(), "surface")
                image_id = collada_meaning.text_of(self.child(surface, "init_from")).strip()
            elif instance is not None:
                image_id = (instance.get("url") or "")[1:]
        image = self.by_id.get(image_id)
        if image is None or self.name(image) != "image":
            return None
        init = self.child(image, "init_from")
        if init is None:
            return None
        ref = self.child(init, "ref")
        text = collada_meaning.text_of(ref if ref is not None else init).strip()
        # a file: URI names a path of this machine: "file:///C:/x" names C:/x, "file:rel" rel
        if text.startswith("file://"):
            text = text[len("file://"):]
            if len(text) >= 3 and text[0] == "/" and text[2] == ":":
                text = text[1:]
        elif text.startswith("file:"):
            text = text[len("file:"):]
        return urllib.parse.unquote_to_bytes(text)


def read(data, flags=()):
    flags = list(flags)
    meaning = collada_meaning.read(data, normals="--no-normals" not in flags, uvs="--no-uvs" not in flags, raw=True)
    scene = Scene()
    scene.error, scene.problems = meaning.error, meaning.problems
    if meaning.error:
        return scene
    reading = Reading(meaning, flags, data)
    reading.scene = scene
    visual = reading.visual_scene()
    if visual is None:
        return scene
    scene.has_scene = True
    for node in visual:
        if reading.name(node) == "node":
            reading.place(node, [row[:] for row in IDENTITY], [])
    names = [m.name for m in scene.materials]
    for k, material in enumerate(scene.materials):
        if names.count(material.name) > 1:
            material.name = scene.material_ids[k]
    for group in scene.groups:
        group.items = [(item[0], scene.materials[int(item[1].split()[1])].name, item[2])
                       if item[0] == "usemtl" and item[1].startswith(b"\0material ") else item
                       for item in group.items]
    # a morph's targets (the ids of its IDREF_arrays) are blended shapes, not unplaced ones
    targets = set()
    for morph in meaning.root.iter():
        if reading.name(morph) == "morph":
            for source in reading.reader.children(morph, "source"):
                for array in reading.reader.children(source, "IDREF_array"):
                    targets.update(collada_meaning.text_of(array).split())
    number = 0
    for element in meaning.root.iter():
        if reading.name(element) != "geometry":
            continue
        number += 1
        if element.get("id") in targets:
            continue
        if id(element) in reading.geometries and id(element) not in reading.placed:
            scene.unplaced.append((element.get("id") or "", reading.lines[number - 1]))
    return scene
