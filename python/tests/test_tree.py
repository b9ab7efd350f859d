"""The evaluated object tree as Python sees it: names, classes by downcast,
type lists, member values, owners and JSON."""
import json

import pytest
from conftest import BUNDLES, THROWN, api, tavrin

TREE = """\
Holder is Physics3D.System:
    count is Int: 3
    ratio is Real: 0.5
    label is String: "arm"
    flag is Bool: true
    numbers is Real[]: [1.0, 2.5]
    offset is Math.Vec3: Math.Vec3.from_xyz(1, 2, 3)
    plain is Gear
    body is Physics3D.Bodies.RigidBody:
        inertia.mass: 4.0
Gear:
    teeth is Int: 12
"""


@pytest.fixture(scope="module")
def holder():
    pair = api.parse_and_evaluate_string(BUNDLES, TREE, "Holder")
    assert pair.second == ()
    return pair.first


@pytest.mark.parametrize("member, cls, last_type", [
    (None, "Physics3D_System", "tavrin::Physics3D::System"),
    ("body", "Physics3D_Bodies_RigidBody", "tavrin::Physics3D::Bodies::RigidBody"),
    ("offset", "Math_Vec3", "tavrin::Math::Vec3"),
    ("plain", "Object", "tavrin::Core::Object"),
])
def test_objects_arrive_as_their_most_derived_class(holder, member, cls, last_type):
    obj = holder if member is None else getattr(holder, member)
    assert type(obj).__name__ == cls
    assert isinstance(obj, tavrin.Object)
    types = obj.getTypeList()
    assert isinstance(types, tuple) and types[0] == "tavrin::Core::Object" and types[-1] == last_type


def test_model_subclass_of_a_bundle_class_is_the_bundle_class():
    pair = api.parse_and_evaluate_string(BUNDLES, THROWN + "Heavy is Physics3D.Bodies.RigidBody\n", "Heavy")
    assert type(pair.first).__name__ == "Physics3D_Bodies_RigidBody"
    assert pair.first.getName() == "Heavy"


def test_members_read_as_python_values(holder):
    assert (holder.count, holder.ratio, holder.label, holder.flag) == (3, 0.5, "arm", True)
    assert isinstance(holder.count, int) and isinstance(holder.flag, bool)
    assert holder.numbers == [1.0, 2.5]
    assert (holder.offset.x, holder.offset.y, holder.offset.z) == (1.0, 2.0, 3.0)
    assert holder.plain.teeth == 12
    assert holder.body.inertia.mass == 4.0
    assert "count" in holder.getMemberNames()
    with pytest.raises(AttributeError):
        holder.no_such_member


def test_an_attribute_read_asks_the_object_once(holder, monkeypatch):
    # Not once whether the member is there and again for its value.
    def second_lookup(self, name):
        raise AssertionError("member looked up twice: " + name)
    monkeypatch.setattr(tavrin.Object, "hasMember", second_lookup)
    monkeypatch.setattr(tavrin.Object, "getMember", second_lookup)
    assert (holder.count, holder.body.inertia.mass, holder.plain.teeth) == (3, 4.0, 12)
    assert not hasattr(holder, "no_such_member")
    assert getattr(holder.body, "no_such_member", "absent") == "absent"


def test_owner_links_and_names(holder):
    assert holder.body.getOwner().getUuid() == holder.getUuid()
    assert holder.getOwner() is None
    assert holder.body.getName() == "Holder.body"


def test_json_of_an_object(holder):
    parsed = json.loads(holder.body.toJson(False))
    assert parsed["__uuid"] == holder.body.getUuid()
    assert parsed["__type_list"] == list(holder.body.getTypeList())
