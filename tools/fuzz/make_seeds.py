#!/usr/bin/env python3
"""Seed corpora of the fuzz targets, made with the project's own archive writers.

usage: make_seeds.py HOST_BIN OUT_DIR

HOST_BIN holds lhapack and rarpack; OUT_DIR/<target>/ receives the seeds of each target, in the
input layouts the targets' sources describe.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

CONTROL = b"\0\0\0\0"  # fuzz_run.h: no fault, every question answered "no"


def sample_files(folder):
    """A few small files of different character: text, noise, runs, audio-like, empty."""
    rnd = random.Random(1995)
    words = [b"Datei", b"Archiv", b"und", b"der", b"Windows", b"Setup", b"\r\n", b"  "]
    files = {
        "text.txt": b" ".join(rnd.choice(words) for _ in range(3000)),
        "noise.bin": bytes(rnd.getrandbits(8) for _ in range(3000)),
        "runs.bin": b"".join(bytes([rnd.getrandbits(8)]) * rnd.randint(1, 300) for _ in range(60)),
        "audio.wav": bytes((128 + int(60 * ((i % 40) - 20) / 20)) & 0xFF for i in range(6000)),
        "empty.txt": b"",
        "sub/inner.txt": b"inner " * 200,
    }
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return files


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_seed(out, target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def lha_members(archive):
    """(method, unpacked size, packed data) of every level-2 member of an archive at offset 0."""
    at, members = 0, []
    while at + 21 <= len(archive) and archive[at] != 0:
        size = struct.unpack_from("<H", archive, at)[0]
        method = archive[at + 3:at + 6].decode("latin-1")
        packed, unpacked = struct.unpack_from("<II", archive, at + 7)
        members.append((method, unpacked, archive[at + size:at + size + packed]))
        at += size + packed
    return members


def rar_members(archive):
    """(flags, unpacked size, data CRC, packed data) of every file header of an archive at offset 0."""
    at = 7 + struct.unpack_from("<H", archive, 7 + 5)[0]
    members = []
    while at + 7 <= len(archive):
        kind, flags, size = struct.unpack_from("<BHH", archive, at + 2)
        added = struct.unpack_from("<I", archive, at + 7)[0] if flags & 0x8000 or kind == 0x74 else 0
        if kind == 0x74:
            unpacked = struct.unpack_from("<I", archive, at + 11)[0]
            crc = struct.unpack_from("<I", archive, at + 16)[0]
            members.append((flags, unpacked, crc, archive[at + size:at + size + added]))
        at += size + added
    return members


LHA_DECODERS = {"fuzz_lh1": ["lh1"], "fuzz_lh_static": ["lh4", "lh5", "lh6"],
                "fuzz_lzs": ["lzs"], "fuzz_lz5": ["lz5"]}


def lha_seeds(host, work, files, out):
    pack = os.path.join(host, "lhapack")
    stub = os.path.join(work, "stub512")
    with open(stub, "wb") as f:
        f.write(b"\0" * 512)
    for method in ["lh0", "lz4", "lh1", "lh4", "lh5", "lh6", "lzs", "lz5"]:
        for level in [0, 1, 2]:
            archive = os.path.join(work, "%s-%d.lzh" % (method, level))
            run([pack, archive, "--method", method, "--level", str(level), "--threads", "1",
                 os.path.join(work, "files")])
            write_seed(out, "fuzz_lha_archive", "%s-%d" % (method, level), CONTROL + read(archive))
    # Behind the zero stub, with a first member named "!"; one with small blocks and odd codes.
    archive = os.path.join(work, "stub.exe")
    run([pack, "--stub", stub, archive, "--threads", "1", "--name", "!",
         os.path.join(work, "files", "empty.txt"), os.path.join(work, "files", "text.txt")])
    write_seed(out, "fuzz_lha_archive", "stub", CONTROL + read(archive))
    archive = os.path.join(work, "blocks.lzh")
    run([pack, archive, "--threads", "1", "--method", "lh5", "--block-size", "50", "--one-symbol",
         "length1", os.path.join(work, "files", "runs.bin"), "--zero-block-size",
         os.path.join(work, "files", "text.txt")])
    write_seed(out, "fuzz_lha_archive", "blocks", CONTROL + read(archive))

    for target, methods in LHA_DECODERS.items():
        for index, method in enumerate(methods):
            archive = os.path.join(work, "%s-2.lzh" % method)
            for n, (m, unpacked, packed) in enumerate(lha_members(read(archive))):
                if m != method or unpacked > 0x3FFFF:
                    continue
                seed = bytes([index]) + struct.pack("<I", unpacked)[:3] + packed
                write_seed(out, target, "%s-%d" % (method, n), seed)


def rar_seeds(host, work, files, out):
    pack = os.path.join(host, "rarpack")
    variants = []
    for version in ["15", "20"]:
        for method in ["0", "3", "5"]:
            variants.append((version, method, []))
            variants.append((version, method, ["--solid"]))
    variants.append(("20", "3", ["--multimedia", "2"]))
    variants.append(("20", "3", ["--solid", "--multimedia", "auto"]))
    variants.append(("20", "3", ["--comment-block", "--end-block", "--main-extra", "3"]))
    decoders = {"15": "fuzz_rar15", "20": "fuzz_rar20"}
    for version, method, extra in variants:
        name = "v%s-m%s%s" % (version, method, "".join(e.strip("-") for e in extra))
        archive = os.path.join(work, name + ".rar")
        run([pack, "--version", version, "--method", method] + extra +
            [archive, os.path.join(work, "files")])
        data = read(archive)
        write_seed(out, "fuzz_rar_archive", name, CONTROL + data)
        if method == "0":
            continue
        solid = "--solid" in extra
        seed = bytes([1 if solid else 0])
        for flags, unpacked, crc, packed in rar_members(data)[:4]:
            if flags & 0xE0 == 0xE0 or unpacked > 0x3FFFF or len(packed) > 0xFFFF:
                continue
            seed += bytes([1 if flags & 0x10 else 0]) + struct.pack("<I", unpacked)[:3]
            seed += struct.pack("<IH", crc, len(packed)) + packed
        write_seed(out, decoders[version], name, seed)


def window_seeds(out):
    rnd = random.Random(20)
    for n in range(8):
        size = rnd.choice([0, 1, 1000, 65536, 65537, 200000, 0x100000 + 7])
        start = rnd.choice([0, 0xF8000, 0xFFFFF, rnd.getrandbits(20)]) | (0x800000 if n % 2 else 0)
        items = bytearray()
        for _ in range(200):
            if rnd.random() < 0.5:
                items.append(rnd.getrandbits(8) % 0xC0)
            else:
                items.append(0xC0 | rnd.getrandbits(6))
                items += struct.pack("<I", rnd.choice([1, 2, 3, 100, 0xFFFFF, rnd.getrandbits(20)]))[:3]
        write_seed(out, "fuzz_rar_window", "w%d" % n, struct.pack("<I", size)[:3] + struct.pack("<I", start)[:3] + items)


def roundtrip_seeds(files, out):
    """The sample files behind control bytes that pick each method (fuzz_*_roundtrip.cpp)."""
    for n, (name, data) in enumerate(sorted(files.items())):
        base = os.path.basename(name)
        for method in range(6):
            write_seed(out, "fuzz_lha_roundtrip", "%s-%d" % (base, method),
                       bytes([method, (n * 3 + method) % 10 | (n % 8) << 5]) + data[:20000])
        for version in (0, 1):
            for solid in (0, 2):
                control = version | solid | (n % 5) << 2 | (n % 6) << 5
                write_seed(out, "fuzz_rar_roundtrip", "%s-%d" % (base, control),
                           bytes([control, 100]) + data[:20000])


def path_seeds(out):
    """Stored paths with the awkward parts: dots, empty components, devices, reserved bytes."""
    paths = [b"a/b/text.txt", b"a/b/", b"../x", b"./x", b"a//b", b"/x", b"name. .", b"   ", b"d:x?y",
             b"", b"CON", b"lpt1.txt/com9 .log", b"\x81ber/\x84.txt", b"a\\b", b"x" * 300]
    for n, p in enumerate(paths):
        write_seed(out, "fuzz_output_path", "p%d" % n, bytes([n & 1]) + p)


def main():
    host, out = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        files = sample_files(os.path.join(work, "files"))
        lha_seeds(host, work, files, out)
        rar_seeds(host, work, files, out)
        window_seeds(out)
        roundtrip_seeds(files, out)
        path_seeds(out)


if __name__ == "__main__":
    main()
