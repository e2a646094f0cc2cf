#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus/<name>/.

Run from anywhere: python3 fuzz/make_seeds.py. Seeds that come from files of the repository (the
test fixtures, the project documents) are copied; the rest are built here, small on purpose.
glslc and cwebp (both in the build's packages) make the SPIR-V and WebP seeds.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def put(target, name, data):
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(w, h, depth, colour, rows, interlace=0, extra=b""):
    header = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_seeds():
    for name in ("png-wide-1000000x1.png", "png-header-1000000x500.png", "png-text-chunk-2g.png"):
        shutil.copy(os.path.join(ROOT, "tests", "runtime", "fixtures", name), os.path.join(CORPUS, "png", name))
    put("png", "grey-3x2.png", png(3, 2, 8, 0, b"\x00\x10\x20\x30\x01\x05\x05\x05"))
    put("png", "rgba-2x2.png", png(2, 2, 8, 6, b"\x00" + bytes(range(8)) + b"\x02" + bytes(range(8, 16))))
    put("png", "rgb16-1x1.png", png(1, 1, 16, 2, b"\x00\xff\xff\x00\x00\x80\x80"))
    put("png", "palette-4x1.png", png(4, 1, 2, 3, b"\x00\x1b", extra=chunk(b"PLTE", bytes(range(12))) +
                                      chunk(b"tRNS", b"\x00\x80")))
    put("png", "interlaced-5x5.png", png(5, 5, 8, 4, bytes(100), interlace=1))
    put("png", "grey1-9x3.png", png(9, 3, 1, 0, b"\x00\xaa\x80\x00\x55\x00\x00\xff\x80"))


def spirv_seeds():
    shutil.copy(os.path.join(ROOT, "tests", "gpu", "fixtures", "spirv-matrix-columns.spv"),
                os.path.join(CORPUS, "spirv", "matrix-columns.spv"))
    shaders = os.path.join(ROOT, "tests", "gpu", "shaders")
    for name in ("instanced.vert", "triangle.vert", "sample_array.frag"):
        out = os.path.join(CORPUS, "spirv", name + ".spv")
        subprocess.run(["glslc", "-o", out, os.path.join(shaders, name)], check=True)


def option_seeds():
    lists = {
        "capture": ["portfolio", "--capture", "a.png", "--size", "320x200", "--scale", "1", "--at", "0"],
        "bench": ["portfolio", "--bench", "30", "--warmup", "+5", "--json", "r.json", "--fps", "1e-310"],
        "move": ["portfolio", "--move", " 1, 2 ,3,x,4", "--pointer", "5 x 6", "--tolerance", "-1"],
        "numbers": ["inf", "-Infinity", "NaN", "4294967295", "4294967296", "+", "1e", ".5", "5.", "0x10",
                    "1e400", "2e-324", "1.17549435e-38", "3.4028236e38", "00000000000000000012"],
        "present": ["portfolio", "--present", "mailbox", "--latency", "3", "--fullscreen", "--orbit"],
    }
    for name, args in lists.items():
        put("options", name, "\0".join(args))


def projects_seeds():
    utils = os.path.join(ROOT, "src", "utils")
    with open(os.path.join(utils, "projects.json"), "rb") as f:
        projects = f.read()
    with open(os.path.join(utils, "project-media.json"), "rb") as f:
        media = f.read()
    put("projects", "shipped", projects + b"\0" + media)
    put("projects", "small", '[{"client":"c","date":"2020","id":"a","name":"n",'
                             '"url":"https://web.archive.org/web/2019/http://www.x.example/"}]'
                             '\0{"a":{"image":"././i.webp","video":"v.mp4"}}')
    put("projects", "offline", '[{"client":"c","date":"","id":"b","name":"n"}]\0{}')
    put("projects", "bad", '[{"client":1}]\0{"a":[]}')


def table(tag, data):
    return tag, data + b"\0" * (-len(data) % 4)


def font(weight, italic=False, width=5):
    """A TrueType font with glyphs .notdef and 'A' (a triangle)."""
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                       0, 0, 600, 700, 2 if italic else 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 600, 1, 0, 0,
                       0, 0, 0, 0, 0, 2)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 3, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    selection = 0x01 if italic else 0x40
    os2 = struct.pack(">HhHHH", 4, 500, weight, width, 0) + bytes(52) + \
        struct.pack(">HHHhhhHH", selection, 0x20, 0x41, 800, -200, 0, 800, 200) + bytes(18)
    hmtx = struct.pack(">HhHh", 600, 0, 600, 0)
    subtable = struct.pack(">HHHHHHH", 4, 32, 0, 4, 4, 1, 0) + struct.pack(">HH", 0x41, 0xFFFF) + \
        b"\0\0" + struct.pack(">HH", 0x41, 0xFFFF) + struct.pack(">hh", -0x40, 1) + struct.pack(">HH", 0, 0)
    subtable = subtable[:2] + struct.pack(">H", len(subtable)) + subtable[4:]
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable
    glyph = struct.pack(">hhhhh", 1, 0, 0, 600, 700) + struct.pack(">H", 2) + b"\0\0" + \
        b"\x01\x01\x01" + struct.pack(">hhh", 0, 300, 300) + struct.pack(">hhh", 0, 700, -700)
    glyph += b"\0" * (-len(glyph) % 4)
    glyf = glyph
    loca = struct.pack(">HHH", 0, 0, len(glyph) // 2)
    post = struct.pack(">IihhIIIII", 0x00030000, (-12 << 16) if italic else 0, 0, 0, 0, 0, 0, 0, 0)
    name_text = "Seed".encode("utf-16-be")
    name = struct.pack(">HHH", 0, 1, 18) + struct.pack(">HHHHHH", 3, 1, 0x409, 1, len(name_text), 0) + name_text
    tables = sorted([table(b"head", head), table(b"hhea", hhea), table(b"maxp", maxp), table(b"OS/2", os2),
                     table(b"hmtx", hmtx), table(b"cmap", cmap), table(b"glyf", glyf), table(b"loca", loca),
                     table(b"post", post), table(b"name", name)])
    return tables


def sfnt(tables, base=0):
    count = len(tables)
    out = struct.pack(">IHHHH", 0x00010000, count, 128, 3, count * 16 - 128)
    offset = base + 12 + 16 * count
    directory, body = b"", b""
    for tag, data in tables:
        directory += tag + struct.pack(">III", 0, offset + len(body), len(data))
        body += data
    return out + directory + body


def collection(fonts):
    header_size = 12 + 4 * len(fonts)
    out, offsets, body = b"ttcf" + struct.pack(">HHI", 1, 0, len(fonts)), [], b""
    for tables in fonts:
        offsets.append(header_size + len(body))
        body += sfnt(tables, header_size + len(body))
    return out + b"".join(struct.pack(">I", o) for o in offsets) + body


def font_seeds():
    put("fonts", "regular.ttf", sfnt(font(400)))
    put("fonts", "collection.ttc", collection([font(300), font(400, italic=True), font(700), font(400, width=3)]))
    put("fonts", "huge-count.ttc", b"ttcf\0\1\0\0\xff\xff\xff\xff" + b"\0\0\0\x10" + sfnt(font(500)))


def label_seeds():
    with tempfile.TemporaryDirectory() as tmp:
        rows = b"".join(b"\x00" + b"".join(bytes((x * 40 % 256, y * 60 % 256, 128, 255 - x * 30)) for x in range(5))
                        for y in range(3))
        source = os.path.join(tmp, "in.png")
        with open(source, "wb") as f:
            f.write(png(5, 3, 8, 6, rows))
        for name, options in (("lossless-5x3.webp", ["-lossless"]), ("lossy-5x3.webp", ["-q", "50"])):
            out = os.path.join(CORPUS, "labels", name)
            os.makedirs(os.path.dirname(out), exist_ok=True)
            subprocess.run(["cwebp", "-quiet", *options, source, "-o", out], check=True)
    # A lossless header declaring 16383 x 16383 pixels, with nothing after it.
    bits = (16383 - 1) | ((16383 - 1) << 14) | (1 << 28)
    vp8l = b"\x2f" + struct.pack("<I", bits)
    put("labels", "huge-header.webp", b"RIFF" + struct.pack("<I", 4 + 8 + len(vp8l) + 1) + b"WEBPVP8L" +
        struct.pack("<I", len(vp8l)) + vp8l + b"\0")


def text_seeds():
    put("text", "ascii", "Halden Ceramics")
    put("text", "latin", "Fjällström Ateljé straße ǆ ŉ")
    put("text", "greek-armenian", "ΐ ﬀ և ᾳ ﬃ")
    put("text", "invalid", b"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82 \xff\x80")
    put("text", "controls", "a\tb\x7f\xc2\x85c")


def device_seeds():
    def join(*pieces):
        return "\0".join(pieces)
    put("device_info", "v2-quota", join("30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw",
                                        "0::/app", "MemTotal:        1048576 kB\nMemFree: 1 kB\n",
                                        "max 100000", "250000 100000"))
    put("device_info", "v2-zero-period", join("", "0::/app", "MemTotal: lots kB", "", "100000 0"))
    put("device_info", "v1-quota", join("", "4:cpu,cpuacct:/app\n3:memory:/app", "MemTotal: 99999999999999999999 kB",
                                        "", "", "300000", "100000", "-1", "100000"))
    put("device_info", "v1-mount", join("40 30 0:33 /app /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct",
                                        "4:cpu,cpuacct:/app", "", "", "", "1", "1000000", "50000", "100000"))


if __name__ == "__main__":
    png_seeds()
    spirv_seeds()
    option_seeds()
    projects_seeds()
    font_seeds()
    label_seeds()
    text_seeds()
    device_seeds()
