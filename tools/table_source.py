"""What the table generators share: reading UnicodeData.txt, turning code
points into ranges, laying out C++ initialisers, and the command line."""

import argparse
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def unicode_data(path):
    """Yields (first, last, fields) for each entry of UnicodeData.txt; a
    "<..., First>"/"<..., Last>" pair comes as one range with the Last line's
    fields."""
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            name = fields[1]
            if name.endswith(", First>"):
                first = cp
                continue
            start = first if name.endswith(", Last>") else cp
            first = None
            yield start, cp, fields


def ranges_above_ascii(points):
    """The maximal [first, last] ranges of the ascending code points above U+007F."""
    ranges = []
    for cp in points:
        if cp < 0x80:
            continue
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def wrap(items, indent="    ", width=100):
    lines, line = [], indent
    for item in items:
        piece = item + ","
        if len(line) + len(piece) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += piece + " "
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines)


def pair_array(name, pairs):
    """A constexpr uint32_t array of {a, b} pairs, in hexadecimal."""
    return (f"constexpr uint32_t {name}[{len(pairs)}][2] = {{\n" +
            wrap([f"{{0x{a:05x}, 0x{b:05x}}}" for a, b in pairs]) + "\n};\n")


def arguments(description, unicode_input=True):
    """--out-dir (src/foundation by default) and, for the Unicode tables, --data-dir."""
    ap = argparse.ArgumentParser(description=description)
    if unicode_input:
        ap.add_argument("--data-dir", default="/usr/share/unicode")
    ap.add_argument("--out-dir", default=os.path.join(HERE, "..", "src", "foundation"))
    return ap.parse_args()


def write(out_dir, name, text):
    with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
        f.write(text)
