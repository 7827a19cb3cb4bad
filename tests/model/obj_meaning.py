"""What an OBJ text as mirvek_obj --xml writes it says: its groups, each with its v lines and its
f, l and p lines, every index (relative, or absolute from 1) resolved to the value texts it names,
in the same form as collada_meaning's geometries, so that the two compare directly.

read(text) returns (groups, faults): groups a list of Group, faults a list of
(line number, line, what is wrong) for each line not in the form --xml writes."""
import re

VALUE = rb"-?[0-9]+\.[0-9]{6}"
LINE_FORMS = {
    b"v": re.compile(rb"v((?: " + VALUE + rb"){3,4}) \n"),
    b"vt": re.compile(rb"vt((?: " + VALUE + rb"){1,3}) \n"),
    b"vn": re.compile(rb"vn((?: " + VALUE + rb"){3}) \n"),
    b"f": re.compile(rb"f((?: -?[0-9]+(?:/-?[0-9]+|//-?[0-9]+|/-?[0-9]+/-?[0-9]+)?){3,}) \n"),
    b"l": re.compile(rb"l((?: -?[0-9]+){2,}) \n"),
    b"p": re.compile(rb"p( -?[0-9]+) \n"),
}
GROUP = re.compile(rb"g ([^\s]+)\n")
ORDER = {b"g": 0, b"v": 1, b"vt": 2, b"vn": 2, b"f": 3, b"l": 3, b"p": 3}


class Group:
    """name: bytes; positions: value-text tuples; faces: ("f", [(position, texcoord or None,
    normal or None), ...]), ("l", [position, ...]), ("p", [position]); vt_count, vn_count: the
    number of vt and vn lines in the group; absolute: whether any index was absolute."""

    def __init__(self, name):
        self.name = name
        self.positions = []
        self.faces = []
        self.vt_count = 0
        self.vn_count = 0
        self.absolute = False


def read(text):
    groups, faults = [], []
    v, vt, vn = [], [], []  # every line of each kind so far, for the indices
    group, stage = None, 0
    lines = text.split(b"\n")
    if lines[-1] != b"":
        faults.append((len(lines), lines[-1], "the text does not end with a line end"))
    for number, body in enumerate(lines[:-1], 1):
        line = body + b"\n"
        keyword = body.split(b" ", 1)[0]
        if keyword == b"g":
            m = GROUP.fullmatch(line)
            if not m:
                faults.append((number, body, "not a group line"))
                continue
            group, stage = Group(m.group(1)), 0
            groups.append(group)
            continue
        form = LINE_FORMS.get(keyword)
        m = form.fullmatch(line) if form else None
        if not m:
            faults.append((number, body, "not a line of the form --xml writes"))
            continue
        if group is None:
            faults.append((number, body, "a line before the first group"))
            continue
        if ORDER[keyword] < stage:
            faults.append((number, body, "out of the order g, v, vt/vn, f/l/p"))
        stage = max(stage, ORDER[keyword])
        try:
            item = take_line(keyword, m.group(1).split(), v, vt, vn, group)
            if item:
                group.faces.append(item)
        except IndexError as e:
            faults.append((number, body, str(e)))
    return groups, faults


def take_line(keyword, fields, v, vt, vn, group):
    """One v, vt, vn, f, l or p line's fields, in a group: a value line is added to its kind's
    list (v, vt, vn: every line of the kind so far) and to the group, and gives None; a face,
    line or point line gives its item, ("f", corners) or ("l"/"p", positions), its indices
    resolved. IndexError for an index past its lines."""
    if keyword == b"v":
        v.append(tuple(fields))
        group.positions.append(tuple(fields))
    elif keyword == b"vt":
        vt.append(tuple(fields))
        group.vt_count += 1
    elif keyword == b"vn":
        vn.append(tuple(fields))
        group.vn_count += 1
    elif keyword == b"f":
        corners = []
        for field in fields:
            parts = field.split(b"/")
            parts += [b""] * (3 - len(parts))
            corners.append((look_up(v, parts[0], group), look_up(vt, parts[1], group) if parts[1] else None,
                            look_up(vn, parts[2], group) if parts[2] else None))
        return ("f", corners)
    else:
        return (keyword.decode(), [look_up(v, f, group) for f in fields])
    return None


def look_up(items, field, group):
    i = int(field)
    if i < 0 and -i <= len(items):
        return items[len(items) + i]
    if 0 < i <= len(items):
        group.absolute = True
        return items[i - 1]
    raise IndexError(f"index {i} with {len(items)} lines of its kind")


class Tally:
    """The passes and failures of a test run: each failure printed as "FAIL WHAT: WHY", its
    document kept in the working directory as PREFIX_failure_K.dae; finish() prints
    "N passed, M failed" and gives the exit status (1 for a failure, or for nothing passed)."""

    def __init__(self, prefix):
        self.prefix, self.passed, self.failed = prefix, 0, 0

    def outcome(self, what, why, data=None):
        if why is None:
            self.passed += 1
            return
        self.failed += 1
        kept = ""
        if data is not None:
            kept = f" (kept as {self.prefix}_failure_{self.failed}.dae)"
            with open(f"{self.prefix}_failure_{self.failed}.dae", "wb") as f:
                f.write(data)
        print(f"FAIL {what}{kept}: {why}")

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed or self.passed == 0 else 0
