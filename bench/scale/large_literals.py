#!/usr/bin/python3
"""Whole-process time and peak memory of the tools on models that hold large
literal lists: the export of a mesh of N triangles written into the model text
(with the tool's check that the save loads again), a load of that save, and a
load of a model of one list of M numbers.

    bench/scale/large_literals.py [--tools build/release/tools] [--bundles bundles]
                                  [--triangles 100000,1000000] [--numbers 3000000] [--trials 3]

The scene is one static body holding a binary STL of N triangles, a ribbon of
one row of quads (N + 2 distinct corners). Each figure is the median over the
trials of a fresh process: its wall time and its peak resident memory, both as
GNU time gives them ("Maximum resident set size" of /usr/bin/time -v). Rows:

  load N        zelktavrin-load of the scene (the STL read by the engine)
  export N      zelktavrin-load --export of it, the check of the save included
  save N        tavrin-load of the save (the language's load of its text)
  save+map N    zelktavrin-load of the save (loaded and mapped)
  list M        tavrin-load of `values is Real[]: [...]` holding M numbers

The export should cost no more than the larger of its two loads (the scene's
and the save's), and everything should grow in proportion to N and M.
"""
import argparse
import math
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile


def ribbon(path, triangles):
    quads = triangles // 2
    record = struct.Struct("<12fH")

    def corner(i, j):
        return (i / quads, 0.05 * j, 0.01 * math.sin(i * 0.37 + j))

    with open(path, "wb") as out:
        out.write(bytes(80) + struct.pack("<I", 2 * quads))
        for i in range(quads):
            a, b, c, d = corner(i, 0), corner(i + 1, 0), corner(i, 1), corner(i + 1, 1)
            out.write(record.pack(0, 0, 1, *a, *b, *c, 0) + record.pack(0, 0, 1, *b, *d, *c, 0))


def number_list(path, count):
    rng = random.Random(149)
    with open(path, "w") as out:
        out.write("Terrain:\n    values is Real[]: [")
        out.write(", ".join("%.7f" % rng.uniform(-5, 5) for _ in range(count)))
        out.write("]\n")


def run(arguments):
    """Wall seconds and peak resident MB of one fresh process, as GNU time
    accounts them (a child's own accounting would count the pages of this
    interpreter it was forked from); fails on a status other than 0."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M", *arguments], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, arguments))} failed ({result.returncode}):\n{result.stderr}")
    seconds, kilobytes = result.stderr.split()[-2:]
    return float(seconds), int(kilobytes) / 1024.0


def measure(label, arguments, trials):
    runs = [run(arguments) for _ in range(trials)]
    seconds = statistics.median(r[0] for r in runs)
    peak = statistics.median(r[1] for r in runs)
    print(f"{label:<22} {seconds:8.2f} s {peak:9.0f} MB", flush=True)
    return seconds, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tools", default=os.path.join("build", "release", "tools"))
    parser.add_argument("--bundles", default="bundles")
    parser.add_argument("--triangles", default="100000,1000000")
    parser.add_argument("--numbers", default="3000000")
    parser.add_argument("--trials", type=int, default=3)
    options = parser.parse_args()
    load = os.path.join(options.tools, "zelktavrin-load")
    language = os.path.join(options.tools, "tavrin-load")
    bundles = os.path.abspath(options.bundles)

    with tempfile.TemporaryDirectory(prefix="large-literals-") as folder:
        print(f"{'case':<22} {'time':>10} {'peak':>12}")
        for triangles in (int(n) for n in options.triangles.split(",")):
            mesh = os.path.join(folder, f"ribbon{triangles}.stl")
            scene = os.path.join(folder, f"Scene{triangles}.tavrin")
            save = os.path.join(folder, f"save{triangles}.tavrin")
            ribbon(mesh, triangles)
            with open(scene, "w") as out:
                out.write("Scene is Physics3D.System:\n    ground is Physics3D.Bodies.RigidBody:\n"
                          "        is_dynamic: false\n        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
                          f"            path: \"{mesh}\"\n")
            measure(f"load {triangles}", [load, "-b", bundles, scene], options.trials)
            measure(f"export {triangles}", [load, "-b", bundles, "--export", save, scene], options.trials)
            print(f"{'  (save of ' + str(os.path.getsize(save) >> 20) + ' MB)':<22}")
            measure(f"save {triangles}", [language, "-b", bundles, save], options.trials)
            measure(f"save+map {triangles}", [load, "-b", bundles, save], options.trials)
            os.remove(mesh)
        for count in (int(n) for n in options.numbers.split(",")):
            listed = os.path.join(folder, f"List{count}.tavrin")
            number_list(listed, count)
            print(f"{'  (list of ' + str(os.path.getsize(listed) >> 20) + ' MB)':<22}")
            measure(f"list {count}", [language, "-b", bundles, listed], options.trials)


if __name__ == "__main__":
    main()
