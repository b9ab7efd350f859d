"""The three modules import in any order onto one shared type table."""
import itertools

import pytest
from conftest import BUNDLES, THROWN, run_child

MODULES = ["zelk", "tavrin", "ZelkTavrinPyApi"]


@pytest.mark.parametrize("order", list(itertools.permutations(MODULES)), ids="-".join)
def test_any_import_order_shares_one_type_table(order):
    child = run_child("""
import sys
%s
import ZelkTavrinPyApi as api, zelk
assert "swig_runtime_data4" in sys.modules
assert hasattr(sys.modules["swig_runtime_data4"], "type_pointer_capsule")
api.set_log_level("off")
simulation = zelk.Simulation()
result = api.load_from_string(simulation, %r, %r)
assert type(result.scene()).__name__ == "Physics3D_System"
assert simulation.add(result.assembly())
listener = api.InputSignalListener(result.assembly(), api.InputSignalQueue.create())
assert simulation.add(listener, api.InputSignalListener_RECOMMENDED_PRIO)
assert len(simulation.getEventListeners()) == 1
print("ok")
""" % ("\n".join("import " + module for module in order), THROWN, BUNDLES))
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip().endswith("ok")
