#!/usr/bin/python3
"""Shares the two pieces that SWIG writes into every proxy class of a module
(the `thisown` property and, for a class Python cannot construct, the
`__init__` that says so) as one module-level object each, instead of four
new functions per class: the language module has some three hundred classes,
and compiling, unmarshalling and binding those functions is a good part of the
module's import time. The classes behave as before. Rewrites each given
proxy in place; a proxy already rewritten, or written differently, is left
as it is.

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


def thin(text):
    if "\n_swig_thisown = " in text or ANCHOR not in text:
        return text
    text = text.replace(THISOWN, "    thisown = _swig_thisown\n")
    text = text.replace(NO_CONSTRUCTOR, "    __init__ = _swig_no_constructor\n")
    return text.replace(ANCHOR, SHARED + ANCHOR, 1)


def main(paths):
    for path in paths:
        with open(path) as proxy:
            text = proxy.read()
        thinned = thin(text)
        if thinned != text:
            with open(path, "w") as proxy:
                proxy.write(thinned)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
