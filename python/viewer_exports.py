#!/usr/bin/python3
"""Writes what the main module's shared object must export for the viewer's
(the engine's, the language's and the integration's symbols that the viewer
part uses but does not define), as two files: a version script that exports
those and the modules' init functions and hides everything else, and a linker
script that makes the main module's link take them in from its libraries.

    viewer_exports.py NM VERSION_SCRIPT EXTERN_SCRIPT ARCHIVE...
"""
import re
import subprocess
import sys

# The viewer part's own libraries define nothing of these; everything else it
# needs comes from the system's shared libraries.
OURS = re.compile(r"zelk|tavrin|ztPy|Urdf")


def symbols(nm, path):
    """The external symbols the file defines and those it leaves undefined."""
    listing = subprocess.run([nm, "-P", "-g", path], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        (undefined if fields[1] in "Uvw" else defined).add(fields[0])
    return defined, undefined


def main(nm, version_script, extern_script, *archives):
    defined, undefined = set(), set()
    for archive in archives:
        own, missing = symbols(nm, archive)
        defined |= own
        undefined |= missing
    needed = sorted(name for name in undefined - defined if OURS.search(name))
    with open(version_script, "w") as out:
        out.write("{\n  global:\n    PyInit_*;\n")
        out.writelines(f"    {name};\n" for name in needed)
        out.write("  local: *;\n};\n")
    with open(extern_script, "w") as out:
        out.write("/* The symbols the viewer part takes from the main module. */\n")
        if needed:
            out.write("EXTERN(\n")
            out.writelines(f"  {name}\n" for name in needed)
            out.write(")\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
