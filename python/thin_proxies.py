#!/usr/bin/python3
"""Shares the two pieces that SWIG writes into every proxy class of a module
(the `thisown` property and, for a class Python cannot construct, the
`__init__` that says so) as one module-level object each, instead of four
new functions per class: the language module has some three hundred classes,
and compiling, unmarshalling and binding those functions is a good part of the
module's import time. The classes behave as before. Rewrites each given
proxy in place; a proxy already rewritten is left as it is.

The pieces are found by their exact text. A proxy where they are written
otherwise (another SWIG may write them so) is not passed over: the script
names the proxy and what it did not find, and exits non-zero, which fails the
build rather than leave every class with its own functions again.

    thin_proxies.py PROXY.py...
"""
import sys

THISOWN = '    thisown = property(lambda x: x.this.own(), lambda x, v: x.this.own(v), doc="The membership flag")\n'
NO_CONSTRUCTOR = '    def __init__(self, *args, **kwargs):\n        raise AttributeError("No constructor defined")\n'
ANCHOR = "\ndef _swig_repr(self):"
SHARED = '''
_swig_thisown = property(lambda x: x.this.own(), lambda x, v: x.this.own(v), doc="The membership flag")


def _swig_no_constructor(self, *args, **kwargs):
    raise AttributeError("No constructor defined")

'''
THINNED = "    thisown = _swig_thisown\n"


class Unrecognised(Exception):
    """A proxy that does not hold the pieces as the script knows them."""


def thin(text):
    """The proxy with its classes sharing the pieces; raises Unrecognised for
    a proxy without a class to rewrite or with a piece left written in a way
    the script does not know."""
    if "\n_swig_thisown = " not in text:
        if ANCHOR not in text:
            raise Unrecognised("no %r to put the shared pieces before" % ANCHOR.strip())
        text = text.replace(THISOWN, THINNED)
        text = text.replace(NO_CONSTRUCTOR, "    __init__ = _swig_no_constructor\n")
        text = text.replace(ANCHOR, SHARED + ANCHOR, 1)
    if THINNED not in text:
        raise Unrecognised("no proxy class with the thisown property %r" % THISOWN.strip())
    own = text.replace(SHARED, "", 1)
    for line in own.splitlines():
        if line.lstrip().startswith("thisown = ") and line + "\n" != THINNED:
            raise Unrecognised("a thisown property written otherwise: %r" % line.strip())
        if 'raise AttributeError("No constructor defined")' in line:
            raise Unrecognised("a constructor refusal written otherwise: %r" % line.strip())
    return text


def main(paths):
    for path in paths:
        with open(path) as proxy:
            text = proxy.read()
        try:
            thinned = thin(text)
        except Unrecognised as e:
            print("thin_proxies.py: %s: %s" % (path, e), file=sys.stderr)
            return 1
        if thinned != text:
            with open(path, "w") as proxy:
                proxy.write(thinned)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
