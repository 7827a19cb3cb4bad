#!/usr/bin/env python3
"""Draws an OBJ file as three orthographic views side by side in one PNG, so that where each
object stands can be seen at a glance: front (looking down -Z, Y up), side (looking down -X,
Y up, -Z to the right) and top (looking down -Y, X to the right, -Z up). Faces are flat-shaded
by their normal; a face seen from its back (its corners clockwise on the screen) is drawn
darker and striped, so that a turned winding shows. Each group (g, or o, line) has its own
colour, named in a legend under the views; a dashed line marks the ground y = 0, a cross the
origin, faint lines a grid whose step the caption gives. All views share one scale.

usage: render_views.py IN.obj OUT.png [--z-up] [--title TEXT] [--size PIXELS]
--z-up reads the file as Z up (as a Z-up program writes its world) and draws it mapped to Y up:
(x, y, z) -> (x, z, -y). Pure Python (zlib and struct write the PNG).

As a module: read_obj(path) -> list of Group; map_z_up(groups); render(groups, path, title)."""
import argparse
import math
import struct
import sys
import zlib


# ---------------------------------------------------------------- reading an OBJ file

class Group:
    """name: the text after g or o; defined: the positions of the v lines written while the group
    was current; faces: each f line as a list of positions; lines: each l line likewise; points:
    the positions of p lines. referenced(): every position its f, l and p lines name."""

    def __init__(self, name):
        self.name = name
        self.defined = []
        self.faces = []
        self.lines = []
        self.points = []

    def referenced(self):
        return [p for face in self.faces for p in face] + [p for line in self.lines for p in line] + self.points


def read_obj(path):
    """Reads v, f, l, p, g and o lines of the OBJ file at path (others are skipped); indices may be
    absolute (from 1, over the whole file) or relative (negative, counting back from the last v
    line read). Returns the groups in file order; positions before any g or o line, or faces
    naming them, go to a group named "(none)", which is left out where it holds nothing."""
    vertices = []
    groups = [Group("(none)")]

    def position(token):
        index = int(token.split("/")[0])
        index = index - 1 if index > 0 else len(vertices) + index
        if not 0 <= index < len(vertices):
            raise ValueError("%s: index %s names no v line" % (path, token))
        return vertices[index]

    with open(path, encoding="utf-8", errors="replace") as stream:
        for line in stream:
            fields = line.split()
            if not fields:
                continue
            kind = fields[0]
            if kind == "v":
                vertex = tuple(float(x) for x in fields[1:4])
                vertices.append(vertex)
                groups[-1].defined.append(vertex)
            elif kind == "f":
                groups[-1].faces.append([position(t) for t in fields[1:]])
            elif kind == "l":
                groups[-1].lines.append([position(t) for t in fields[1:]])
            elif kind == "p":
                groups[-1].points.extend(position(t) for t in fields[1:])
            elif kind in ("g", "o"):
                groups.append(Group(line.strip()[len(kind):].strip() or "(unnamed)"))
    return [g for g in groups if g.defined or g.faces or g.lines or g.points or g.name != "(none)"]


def map_z_up(groups):
    """Maps every position of the groups from Z up to Y up, (x, y, z) -> (x, z, -y), in place."""
    def m(p):
        return (p[0], p[2], -p[1])
    for g in groups:
        g.defined = [m(p) for p in g.defined]
        g.faces = [[m(p) for p in face] for face in g.faces]
        g.lines = [[m(p) for p in line] for line in g.lines]
        g.points = [m(p) for p in g.points]


# ---------------------------------------------------------------- a 5 x 7 font

FONT = {
    "A": "0E11111F111111", "B": "1E11111E11111E", "C": "0E11101010110E", "D": "1C12111111121C",
    "E": "1F10101E10101F", "F": "1F10101E101010", "G": "0E11101711110F", "H": "1111111F111111",
    "I": "0E04040404040E", "J": "0702020202120C", "K": "11121418141211", "L": "1010101010101F",
    "M": "111B1515111111", "N": "11111915131111", "O": "0E11111111110E", "P": "1E11111E101010",
    "Q": "0E11111115120D", "R": "1E11111E141211", "S": "0F10100E01011E", "T": "1F040404040404",
    "U": "1111111111110E", "V": "11111111110A04", "W": "1111111515150A", "X": "11110A040A1111",
    "Y": "11110A04040404", "Z": "1F01020408101F", "0": "0E11131519110E", "1": "040C040404040E",
    "2": "0E11010204081F", "3": "1F02040201110E", "4": "02060A121F0202", "5": "1F101E0101110E",
    "6": "0608101E11110E", "7": "1F010204080808", "8": "0E11110E11110E", "9": "0E11110F01020C",
    "-": "0000001F000000", "_": "0000000000001F", ".": "00000000000C0C", "(": "02040808080402",
    ")": "08040202020408", "=": "00001F001F0000", "+": "0004041F040400", ":": "000C0C000C0C00",
    "/": "00010204081000", ",": "00000000040408", " ": "00000000000000", "?": "0E110102040004",
}


def draw_text(image, x, y, text, colour):
    """Writes text (upper case; unknown characters as '?') with its top left corner at (x, y);
    each character 6 pixels wide. Returns the x after the last character."""
    for ch in text.upper():
        rows = FONT.get(ch, FONT["?"])
        for r in range(7):
            bits = int(rows[2 * r:2 * r + 2], 16)
            for c in range(5):
                if bits & (0x10 >> c):
                    image.put(x + c, y + r, colour)
        x += 6
    return x


# ---------------------------------------------------------------- an RGB picture and its PNG

class Image:
    def __init__(self, width, height, background):
        self.width = width
        self.height = height
        self.rows = [bytearray(bytes(background) * width) for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            i = 3 * x
            self.rows[y][i:i + 3] = bytes(colour)

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.put(x, y, colour)

    def png(self):
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        raw = b"".join(b"\x00" + bytes(row) for row in self.rows)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


# ---------------------------------------------------------------- drawing the views

PALETTE = [(228, 88, 62), (62, 128, 228), (84, 178, 76), (236, 176, 40), (156, 92, 208), (36, 182, 184),
           (226, 104, 168), (140, 138, 54), (120, 120, 120), (196, 120, 70)]
BACKGROUND = (250, 250, 248)
INK = (40, 40, 40)
GRID = (228, 228, 224)
GROUND = (150, 110, 60)

# name, caption, and how a world position (x, y, z) becomes (right, up, toward the viewer)
VIEWS = [
    ("front", "FRONT: LOOKING DOWN -Z", ("X", "Y"), lambda p: (p[0], p[1], p[2])),
    ("side", "SIDE: LOOKING DOWN -X", ("-Z", "Y"), lambda p: (-p[2], p[1], p[0])),
    ("top", "TOP: LOOKING DOWN -Y", ("X", "-Z"), lambda p: (p[0], -p[2], p[1])),
]


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot3(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def nice_step(extent):
    """A grid step of 1, 2 or 5 times a power of ten, giving some 4 to 10 lines over extent."""
    if extent <= 0:
        return 1.0
    raw = extent / 6
    power = 10 ** math.floor(math.log10(raw))
    for m in (1, 2, 5, 10):
        if m * power >= raw:
            return m * power
    return 10 * power


def shade(colour, k):
    return tuple(max(0, min(255, int(c * k))) for c in colour)


def draw_view(image, ox, oy, size, groups, project, scale, centre, labels, caption, step):
    """Draws one view into the square of side size at (ox, oy) of image."""
    half = size / 2

    def to_screen(p):
        r, u, d = project(p)
        return (ox + half + (r - centre[0]) * scale, oy + half - (u - centre[1]) * scale, d)

    depth = [[-math.inf] * size for _ in range(size)]
    # the grid, and the ground y = 0 where the view shows heights
    lo_r = centre[0] - half / scale
    lo_u = centre[1] - half / scale
    k = math.ceil(lo_r / step)
    while k * step < centre[0] + half / scale:
        x = int(round(ox + half + (k * step - centre[0]) * scale))
        for y in range(oy, oy + size):
            image.put(x, y, GRID)
        k += 1
    k = math.ceil(lo_u / step)
    while k * step < centre[1] + half / scale:
        y = int(round(oy + half - (k * step - centre[1]) * scale))
        for x in range(ox, ox + size):
            image.put(x, y, GRID)
        k += 1
    if labels[1] == "Y":
        y = int(round(oy + half - (0 - centre[1]) * scale))
        if oy <= y < oy + size:
            for x in range(ox, ox + size):
                if (x // 4) % 2 == 0:
                    image.put(x, y, GROUND)
            draw_text(image, ox + 4, y + 3, "Y=0", GROUND)
    origin = to_screen((0.0, 0.0, 0.0))
    for t in range(-4, 5):
        image.put(int(origin[0]) + t, int(origin[1]), INK)
        image.put(int(origin[0]), int(origin[1]) + t, INK)

    edges = []
    light = (-0.35, 0.55, 0.76)  # in view coordinates: from the upper left, toward the viewer
    for index, group in enumerate(groups):
        colour = PALETTE[index % len(PALETTE)]
        for face in group.faces:
            if len(face) < 3:
                continue
            corners = [to_screen(p) for p in face]
            # the face's normal in view coordinates (Newell's method), screen y pointing down
            view = [project(p) for p in face]
            n = [0.0, 0.0, 0.0]
            for a, b in zip(view, view[1:] + view[:1]):
                n[0] += (a[1] - b[1]) * (a[2] + b[2])
                n[1] += (a[2] - b[2]) * (a[0] + b[0])
                n[2] += (a[0] - b[0]) * (a[1] + b[1])
            length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
            if length == 0:
                continue
            n = [c / length for c in n]
            back = n[2] < 0
            # partly a light from the viewer, so that no face toward the viewer is dark
            lit = 0.5 * abs(n[2]) + 0.5 * abs(n[0] * light[0] + n[1] * light[1] + n[2] * light[2])
            k = 0.35 + 0.65 * lit
            fill = shade(colour, k * (0.55 if back else 1.0))
            for i in range(1, len(corners) - 1):
                fill_triangle(image, depth, ox, oy, size, corners[0], corners[i], corners[i + 1], fill, back)
        edges.append((shade(colour, 0.6), [[to_screen(p) for p in face] for face in group.faces]))
        for line in group.lines:
            pts = [to_screen(p) for p in line]
            for a, b in zip(pts, pts[1:]):
                draw_segment(image, ox, oy, size, a, b, shade(colour, 0.7))
        for p in group.points:
            s = to_screen(p)
            image.fill(int(s[0]) - 1, int(s[1]) - 1, int(s[0]) + 2, int(s[1]) + 2, shade(colour, 0.7))

    # the faces' edges, where they are not behind what is drawn (so that how faces are cut up
    # shows, and with it a turn of a symmetric object)
    near = 0.01 * max(size / scale, 1e-12)
    for colour, faces in edges:
        for corners in faces:
            for a, b in zip(corners, corners[1:] + corners[:1]):
                draw_segment(image, ox, oy, size, a, b, colour, depth, near)

    # frame, caption and axis arrows
    for x in range(ox, ox + size):
        image.put(x, oy, INK)
        image.put(x, oy + size - 1, INK)
    for y in range(oy, oy + size):
        image.put(ox, y, INK)
        image.put(ox + size - 1, y, INK)
    draw_text(image, ox + 4, oy + 4, caption, INK)
    ax, ay = ox + 10, oy + size - 10
    for t in range(22):
        image.put(ax + t, ay, INK)
        image.put(ax, ay - t, INK)
    for t in range(1, 4):
        image.put(ax + 21 - t, ay - t, INK)
        image.put(ax + 21 - t, ay + t, INK)
        image.put(ax - t, ay - 21 + t, INK)
        image.put(ax + t, ay - 21 + t, INK)
    draw_text(image, ax + 25, ay - 3, labels[0], INK)
    draw_text(image, ax - 3, ay - 31, labels[1], INK)


def fill_triangle(image, depth, ox, oy, size, a, b, c, colour, striped):
    """Fills the screen triangle a b c (x, y, depth) where it is nearer than what is drawn."""
    area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])
    if abs(area) < 1e-12:
        return
    # depth as a plane over the screen: d = a[2] + dx (x - a[0]) + dy (y - a[1])
    dx = ((b[2] - a[2]) * (c[1] - a[1]) - (c[2] - a[2]) * (b[1] - a[1])) / area
    dy = ((c[2] - a[2]) * (b[0] - a[0]) - (b[2] - a[2]) * (c[0] - a[0])) / area
    y0 = max(oy, int(math.ceil(min(a[1], b[1], c[1]) - 0.5)))
    y1 = min(oy + size - 1, int(math.floor(max(a[1], b[1], c[1]) - 0.5)))
    edges = [(a, b), (b, c), (c, a)]
    for y in range(y0, y1 + 1):
        yc = y + 0.5
        xs = []
        for p, q in edges:
            if (p[1] <= yc < q[1]) or (q[1] <= yc < p[1]):
                xs.append(p[0] + (yc - p[1]) * (q[0] - p[0]) / (q[1] - p[1]))
        if len(xs) < 2:
            continue
        x0 = max(ox, int(math.ceil(min(xs) - 0.5)))
        x1 = min(ox + size - 1, int(math.floor(max(xs) - 0.5)))
        row = depth[y - oy]
        pixels = image.rows[y]
        base = a[2] + dy * (yc - a[1])
        for x in range(x0, x1 + 1):
            d = base + dx * (x + 0.5 - a[0])
            if d > row[x - ox]:
                row[x - ox] = d
                pixel = colour if not (striped and (x + y) % 4 == 0) else (255, 255, 255)
                pixels[3 * x:3 * x + 3] = bytes(pixel)


def draw_segment(image, ox, oy, size, a, b, colour, depth=None, near=0.0):
    """Draws the screen segment a b; with depth, only where it is no more than near behind what
    is drawn there."""
    steps = int(max(abs(b[0] - a[0]), abs(b[1] - a[1]))) + 1
    for i in range(steps + 1):
        t = i / steps
        x, y = int(a[0] + (b[0] - a[0]) * t), int(a[1] + (b[1] - a[1]) * t)
        if ox <= x < ox + size and oy <= y < oy + size:
            if depth is None or a[2] + (b[2] - a[2]) * t >= depth[y - oy][x - ox] - near:
                image.put(x, y, colour)


def render(groups, path, title, size=240):
    """Writes the three views of groups (in Y-up coordinates) as a PNG at path, title above them
    and a legend of the groups' colours below."""
    every = [p for g in groups for p in g.defined + g.referenced()]
    if every:
        lo = [min(p[i] for p in every) for i in range(3)]
        hi = [max(p[i] for p in every) for i in range(3)]
    else:
        lo, hi = [-1.0] * 3, [1.0] * 3
    extent = max(max(h - l for h, l in zip(hi, lo)), 1e-9)
    scale = (size - 40) / extent
    mid = [(h + l) / 2 for h, l in zip(hi, lo)]
    step = nice_step(extent)

    legend_rows = []
    x = 4
    row = []
    for index, g in enumerate(groups):
        width = 14 + 6 * len(g.name) + 12
        if row and x + width > 3 * size:
            legend_rows.append(row)
            row, x = [], 4
        row.append((index, g.name))
        x += width
    if row:
        legend_rows.append(row)
    legend_rows = legend_rows[:4]
    top = 14
    height = top + size + 6 + 11 * len(legend_rows) + 2
    image = Image(3 * size, height, BACKGROUND)
    draw_text(image, 4, 3, "%s   GRID %g   EXTENT %.4g" % (title, step, extent), INK)
    for k, (_, caption, labels, project) in enumerate(VIEWS):
        centre = project(mid)
        draw_view(image, k * size, top, size, groups, project, scale, centre, labels, caption, step)
    y = top + size + 5
    for row in legend_rows:
        x = 4
        for index, name in row:
            image.fill(x, y, x + 9, y + 8, PALETTE[index % len(PALETTE)])
            x = draw_text(image, x + 13, y, name, INK) + 12
        y += 11
    with open(path, "wb") as stream:
        stream.write(image.png())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("obj")
    parser.add_argument("png")
    parser.add_argument("--z-up", action="store_true", help="map (x, y, z) -> (x, z, -y) before drawing")
    parser.add_argument("--title", default=None)
    parser.add_argument("--size", type=int, default=240, help="the side of each view in pixels")
    args = parser.parse_args()
    groups = read_obj(args.obj)
    if args.z_up:
        map_z_up(groups)
    render(groups, args.png, args.title if args.title is not None else args.obj.rsplit("/", 1)[-1], args.size)
    return 0


if __name__ == "__main__":
    sys.exit(main())
