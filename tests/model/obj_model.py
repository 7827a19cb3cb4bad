"""An independent model of mirvek_obj, written plainly and slowly from its rules: the
document as delivered bytes, a token at a time, numbers through exact decimal arithmetic.
The differential test compares the real program with it, byte for byte."""
import math
import re
import sys
from decimal import ROUND_HALF_UP, Decimal, localcontext

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

WHITESPACE = b" \t\n\v\f\r"
DOUBLE_MAX = sys.float_info.max
NUMBER = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eEdD][+-]?[0-9]+)?")
INDEX = re.compile(rb"([+-]?)([0-9]*)")


def delivered(data):
    """Text-mode reading: the input ends before the first byte 26; CR LF becomes LF."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    return data.replace(b"\r\n", b"\n")


class Scanner:
    def __init__(self, data):
        self.data = delivered(data)
        self.pos = 0

    def read_token(self):
        d, p = self.data, self.pos
        while p < len(d) and d[p] in WHITESPACE:
            p += 1
        if p == len(d):
            self.pos = p
            return None
        start = p
        while p < len(d) and d[p] not in WHITESPACE:
            p += 1
        self.pos = p
        return d[start:p]

    def skip_line(self):
        budget = 254
        while budget > 0 and self.pos < len(self.data):
            c = self.data[self.pos]
            self.pos += 1
            budget -= 1
            if c == 10:
                break

    def skip_past_gt(self):
        i = self.data.find(b">", self.pos)
        if i < 0:
            self.pos = len(self.data)
            return False
        self.pos = i + 1
        return True


def parse_decimal(token):
    m = NUMBER.match(token)
    if not m:
        return 0.0
    text = m.group(0).replace(b"d", b"e").replace(b"D", b"e").decode()
    return float(text)  # correctly rounded; overflow gives inf, underflow 0


def fixed6(x):
    """The "%f" rule: 17 significant digits half up, then six decimals half up."""
    if math.isinf(x):
        x = math.copysign(DOUBLE_MAX, x)
    if x == 0:
        return b"0.000000"
    with localcontext() as context:
        context.prec = 2000
        exact = Decimal(abs(x))
        seventeen = exact.quantize(Decimal(1).scaleb(exact.adjusted() - 16), rounding=ROUND_HALF_UP)
        six = seventeen.quantize(Decimal("0.000001"), rounding=ROUND_HALF_UP)
        text = format(six, "f")
    return (b"-" if x < 0 else b"") + text.encode()


def to_int32(v):
    v %= 1 << 32
    return v - (1 << 32) if v >= 1 << 31 else v


def parse_index(token):
    sign, digits = INDEX.match(token).groups()
    value = int(digits) if digits else 0
    return -value if sign == b"-" else value


def text_of(token):
    nul = token.find(b"\0")
    return token if nul < 0 else token[:nul]


def positions(scanner, out):
    """The vertex lines begun, and whether the input ended inside the list."""
    for _ in range(3):
        scanner.skip_line()
    if not scanner.skip_past_gt():
        return 0, True  # the chosen behaviour when the input ends before the tag closes
    out.append(b"v ")
    lines, items = 1, 0
    while True:
        token = scanner.read_token()
        if token is None or token[:1] == b"<":
            return lines, token is None
        items += 1
        if items == 4:
            out.append(b"\nv ")
            lines += 1
            items = 1
        out.append(fixed6(parse_decimal(token)) + b" ")


def triangles(scanner, out, offset):
    """offset: added to each index, -V for relative indices, 1 + B for absolute ones. Returns
    whether the input ended inside the list."""
    for _ in range(4):
        scanner.skip_line()
    if not scanner.skip_past_gt():
        return True
    items = 3
    line_start = b"f "  # the first face line begins with the first index: no empty face line
    while True:
        token = scanner.read_token()
        if token is None or token[:1] == b"<":
            return token is None
        items += 1
        if items == 4:
            out.append(line_start)
            line_start = b"\nf "
            items = 1
        out.append(str(to_int32(parse_index(token) + offset)).encode() + b" ")
        scanner.read_token()
        scanner.read_token()


def run(data, absolute=False):
    """The output for the document, and whether the input ended inside a position or index
    list; absolute: --absolute's face lines."""
    scanner = Scanner(data)
    out = []
    geometry_count, state, vertex_lines, before = 0, "no_geometry", 0, 0
    cut = False
    while True:
        token = scanner.read_token()
        if token is None:
            return b"".join(out), cut
        if len(token) >= 9 and token[0:1] == b"<" and token[1:2] == b"g" and token[8:9] == b"y":
            state = "positions_done"
            geometry_count += 1
            out.append(b"\ng " + text_of(token) + str(to_int32(geometry_count)).encode() + b"\n")
            before += vertex_lines
            vertex_lines, ended = positions(scanner, out)
            cut = cut or ended
        # made on the same token whether or not it started a geometry
        if len(token) >= 4 and token[0:1] == b"<" and token[1:2] == b"t" and token[3:4] == b"i":
            if state == "positions_done":
                out.append(b"\n#" + text_of(token) + b"\n")
                cut = triangles(scanner, out, 1 + before if absolute else -vertex_lines) or cut
            state = "triangles_seen"


def convert(data, absolute=False):
    """The output for the document; absolute: --absolute's face lines."""
    return run(data, absolute)[0]


def verdict(data, path, cut=None):
    """The exit status and standard error of a run over the whole input: a document holds the
    bytes <COLLADA somewhere in what is delivered; anything else is named, by its first bytes
    where they show what it is. A document that ends inside a position or index list (cut, as
    run gives it) is said to be cut short."""
    text = delivered(data)
    if b"<COLLADA" in text:
        if cut is None:
            cut = run(data)[1]
        if cut:
            return 1, (f"mirvek_obj: {path} ends inside a list of positions or indices, and so does the "
                       "output: the document is cut short, or laid out otherwise (mirvek_check tells which)\n"
                       ).encode()
        return 0, b""
    head = text[:4]
    if not head:
        what = " (it is empty)"
    elif head[:2] == b"\x1f\x8b":
        what = " (it is gzip data: gunzip -c it first)"
    elif head[:2] in (b"\xff\xfe", b"\xfe\xff", b"\x00<", b"<\x00"):
        what = " (it is UTF-16 text, which mirvek_obj does not read: use --xml)"
    else:
        what = ""
    return 1, f"mirvek_obj: {path} is not a COLLADA document{what}\n".encode()


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        sys.stdout.buffer.write(convert(f.read()))
