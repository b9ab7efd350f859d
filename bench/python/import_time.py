#!/usr/bin/python3
"""Whole-process timing of `import ZelkTavrinPyApi` against the bare
interpreter: each trial starts a fresh Debian interpreter, once with `pass`
and once with the import, in alternation so that both see the same machine.
Prints the median of each, their ratio, and what the import loaded (shared
objects mapped, viewer libraries among them) with the symbols the module
exports.

    bench/python/import_time.py [--python-dir build/release/python] [--trials 30] [--no-bytecode]

With --no-bytecode the proxy modules are compiled on every start (no cache
read or written), as in a folder the interpreter cannot write to. The main
figure is without it: the interpreter's bytecode cache warmed by a first
import. Run it pinned off the cores a timed run uses, e.g. `taskset -c 2-7`.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"
# Loaded only on first use: the viewer part's libraries; and Assimp, which the
# engine does not load at all.
VIEWER_LIBRARIES = ("libosg", "libOpenThreads", "libGL", "libX11", "libzmq", "libassimp")

# What the import leaves mapped, read from inside the importing process.
REPORT = """
import ZelkTavrinPyApi
libraries = set()
with open("/proc/self/maps") as maps:
    for line in maps:
        path = line.split()[-1]
        if ".so" in path:
            libraries.add(path)
print(len(libraries))
print("\\n".join(sorted(libraries)))
"""


def timed(arguments, environment):
    start = time.perf_counter()
    subprocess.run(arguments, env=environment, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--python-dir", default=os.path.join("build", "release", "python"))
    parser.add_argument("--trials", type=int, default=30)
    parser.add_argument("--no-bytecode", action="store_true")
    options = parser.parse_args()

    environment = dict(os.environ, PYTHONPATH=os.path.abspath(options.python_dir))
    if options.no_bytecode:
        environment["PYTHONDONTWRITEBYTECODE"] = "1"
        # An empty cache prefix: nothing cached is read either.
        environment["PYTHONPYCACHEPREFIX"] = tempfile.mkdtemp(prefix="zt-import-")
    else:
        environment.pop("PYTHONDONTWRITEBYTECODE", None)
        subprocess.run([PYTHON, "-c", "import ZelkTavrinPyApi"], env=environment, check=True)  # warm the cache

    bare, imported = [], []
    for _ in range(options.trials):
        bare.append(timed([PYTHON, "-c", "pass"], environment))
        imported.append(timed([PYTHON, "-c", "import ZelkTavrinPyApi"], environment))
    bare_ms, import_ms = statistics.median(bare) * 1000, statistics.median(imported) * 1000

    report = subprocess.run([PYTHON, "-c", REPORT], env=environment, check=True, capture_output=True, text=True)
    count, *libraries = report.stdout.splitlines()
    viewer = sorted({os.path.basename(path) for path in libraries
                     if os.path.basename(path).startswith(VIEWER_LIBRARIES)})

    print(f"bare interpreter      {bare_ms:8.1f} ms (median of {options.trials})")
    print(f"import ZelkTavrinPyApi {import_ms:7.1f} ms (median of {options.trials})")
    print(f"ratio                 {import_ms / bare_ms:8.2f}")
    print(f"shared objects mapped {int(count):8d}; libraries loaded on first use: {', '.join(viewer) or 'none'}")
    for path in libraries:
        if os.path.basename(path).startswith("_ZelkTavrinPyApi"):
            symbols = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True).stdout
            print(f"symbols exported      {len(symbols.splitlines()):8d} by {os.path.basename(path)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
