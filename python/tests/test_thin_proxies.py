"""The build's rewrite of SWIG's proxies shares the pieces every class
repeats, and fails on a proxy whose pieces it does not recognise rather than
pass over it."""
import importlib.util
import os

import pytest

_spec = importlib.util.spec_from_file_location(
    "thin_proxies", os.path.join(os.path.dirname(__file__), "..", "thin_proxies.py"))
thin_proxies = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(thin_proxies)

HEAD = "import _zelk\n\ndef _swig_repr(self):\n    return ''\n\n"
PLAIN = "class Plain(object):\n" + thin_proxies.THISOWN + "    __repr__ = _swig_repr\n\n"
ABSTRACT = "class Abstract(object):\n" + thin_proxies.THISOWN + thin_proxies.NO_CONSTRUCTOR + "\n"


def test_every_class_shares_the_pieces_and_a_second_run_changes_nothing():
    thinned = thin_proxies.thin(HEAD + PLAIN + ABSTRACT)
    assert thinned.count(thin_proxies.THINNED) == 2
    assert "    __init__ = _swig_no_constructor\n" in thinned
    assert thin_proxies.THISOWN not in thinned and thin_proxies.NO_CONSTRUCTOR not in thinned
    assert thin_proxies.thin(thinned) == thinned
    namespace = {}
    exec(thinned.replace("import _zelk\n", ""), namespace)
    with pytest.raises(AttributeError, match="No constructor defined"):
        namespace["Abstract"]()


@pytest.mark.parametrize("text", [
    pytest.param(PLAIN + ABSTRACT, id="no _swig_repr"),
    pytest.param(HEAD, id="no proxy class"),
    pytest.param(HEAD + PLAIN + PLAIN.replace("Plain", "Other").replace("lambda x: x.this.own()", "lambda s: s.this.own()"),
                 id="thisown written otherwise"),
    pytest.param(HEAD + PLAIN + ABSTRACT.replace("*args, **kwargs", "*args"), id="constructor refusal written otherwise"),
])
def test_a_proxy_it_does_not_recognise_fails(text, tmp_path):
    with pytest.raises(thin_proxies.Unrecognised):
        thin_proxies.thin(text)
    proxy = tmp_path / "proxy.py"
    proxy.write_text(text)
    assert thin_proxies.main([str(proxy)]) == 1
    assert proxy.read_text() == text
