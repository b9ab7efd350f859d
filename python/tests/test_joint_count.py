"""A joint counts from its first charge to its second as the model writes
them, whichever of them has a body. A model whose joints are written body
first and its twin, written world first with the charges swapped and every
value on them negated, stand every body in the same place at the load and
after steps, and each reads its own model's value; so does the export of
either, loaded again. A mate to Physics3D.Charges.World stands for a mate to
a connector fixed at the world's origin. A joint that stands outside an
enabled range when the load ends is warned at the load, each twin with its
own value."""
import math
import re

import pytest
from conftest import BUNDLES, api, engine_objects, zelk

TIME_STEP, STEPS = 0.1, 5
SIN, COS = math.sin(0.15), math.cos(0.15)  # half of the drawn crank's turn, 0.3 rad


def box(size="0.1, 0.1, 0.1"):
    return ("        inertia.mass: 1.0\n        shape is Physics3D.Charges.Box:\n"
            f"            size: Math.Vec3.from_xyz({size})\n")


def connector(name, main="X", normal="Y", position=None, indent=8):
    pad = " " * indent
    text = (f"{pad}{name} is Physics3D.Charges.MateConnector:\n{pad}    main_axis: Math.Vec3.{main}_AXIS()\n"
            f"{pad}    normal: Math.Vec3.{normal}_AXIS()\n")
    return text + (f"{pad}    position: Math.Vec3.from_xyz({position})\n" if position else "")


def interaction(name, kind, charges, *lines):
    return f"    {name} is Physics3D.Interactions.{kind}:\n        charges: {charges}\n" + "".join(
        f"        {line}\n" for line in lines)


# A block on a rail the system holds (no body), and a link turning about an
# axis the system holds, each to be joined body first.
BLOCK = connector("rail", indent=4) + "    block is Physics3D.Bodies.RigidBody:\n" + box() + connector("s")
LINK = ("    base is Physics3D.Charges.MateConnector\n    link is Physics3D.Bodies.RigidBody:\n"
        + box("0.1, 0.1, 1") + connector("h", "Z", "X", "0, 0.5, -0.5"))
SLEEVE = ("    shaft is Physics3D.Charges.MateConnector\n    sleeve is Physics3D.Bodies.RigidBody:\n"
          + box() + connector("c", "Z", "X", "0.3, 0, 0"))
# A link turning about the world, its connector 0.5 off its origin; `origin`
# is a connector of the system at the world's origin, which stands in for the
# world connector in a third variant of the model. The system stands at the
# world's origin, or turned a quarter turn about Z and moved to (1, 2, 3).
WORLD_LINK = ("Scene is Physics3D.System:\n    origin is Physics3D.Charges.MateConnector\n"
              "    link is Physics3D.Bodies.RigidBody:\n" + box("0.1, 0.1, 1") + connector("c", "Z", "X", "0, 0.5, 0"))
MOVED_WORLD_LINK = WORLD_LINK.replace(
    "    origin is Physics3D.Charges.MateConnector\n",
    f"    local_transform.position: Math.Vec3.from_xyz(1, 2, 3)\n"
    f"    local_transform.rotation: Math.Quat.from_xyzw(0, 0, {math.sqrt(0.5)!r}, {math.sqrt(0.5)!r})\n"
    + "    origin is Physics3D.Charges.MateConnector:\n        position: Math.Vec3.from_xyz(-2, 1, -3)\n"
    "        normal: Math.Vec3.from_xyz(0, -1, 0)\n")
# A block placed by hand 0.25 along a rail on a fixed body; a link turned by
# hand 0.2 rad about a fixed body's axis.
PLACED = ("    base is Physics3D.Bodies.RigidBody:\n        is_dynamic: false\n" + box("1, 0.1, 0.1")
          + connector("rail") + connector("pin", "Z", "X")
          + "    block is Physics3D.Bodies.RigidBody:\n"
          + "        kinematics.local_transform.position: Math.Vec3.from_xyz(0.25, 0, 0)\n" + box() + connector("s")
          + "    link is Physics3D.Bodies.RigidBody:\n"
          + f"        kinematics.local_transform.rotation: Math.Quat.from_xyzw(0, 0, {math.sin(0.1)!r}, "
          + f"{math.cos(0.1)!r})\n" + box() + connector("h", "Z", "X"))


def slider_crank(travel, drawn=False):
    """The snapping's slider-crank, its slide written body first with the
    range `travel`; `drawn`, its arm turned 0.3 rad and its block placed
    0.4451 along the rail by hand, the ball closed there."""
    cos, sin = COS * COS - SIN * SIN, 2 * SIN * COS
    target = (0.4451 * cos - 0.5 * sin, 0.4451 * sin + 0.5 * cos)  # the block's x, turned with the arm
    text = ("SliderCrank is Physics3D.System:\n    ground is Physics3D.Bodies.RigidBody:\n        is_dynamic: false\n"
            + box() + connector("o", "Z", "X")
            + connector("y", position=f"{target[0]!r}, {target[1]!r}, 0" if drawn else "1, 0, 0")
            + "    arm is Physics3D.System:\n"
            + (f"        local_transform.rotation: Math.Quat.from_xyzw(0, 0, {SIN!r}, {COS!r})\n" if drawn else "")
            + connector("h", "Z", "X") + connector("rail")
            + "        block is Physics3D.Bodies.RigidBody:\n"
            + ("            kinematics.local_transform.position: Math.Vec3.from_xyz(0.4451, 0, 0)\n" if drawn else "")
            + "".join("    " + line + "\n" for line in box().splitlines())
            + connector("s", indent=12) + connector("x", position="0, 0.5, 0", indent=12)
            + "        slide is Physics3D.Interactions.Prismatic:\n            charges: <<arm.block.s, arm.rail>>\n"
            + "        travel is Physics3D.Interactions.LinearRange:\n            charges: <<arm.block.s, arm.rail>>\n"
            + f"            limits: [[{travel[0]}, {travel[1]}]]\n"
            + interaction("hinge", "Hinge", "[ground.o, arm.h]")
            + interaction("ball", "Ball", "[arm.block.x, ground.y]"))
    return text


def robot(*lines):
    """The Robotics bundle's standard robot, its first joint mated to the world."""
    joint = "<<link1.start, Physics3D.Charges.World>>"
    return ("Cell is Robotics.Robots.SixAxisSerialManipulator:\n    origin is Physics3D.Charges.MateConnector\n"
            + "".join(f"    link{i} becomes Robotics.Links.RigidBoxLink\n" for i in range(1, 7))
            + "    link1.start.position: Math.Vec3.from_xyz(0, 0.5, 0)\n"
            "    link2.start.position: Math.Vec3.from_xyz(0, 0, -0.3)\n"
            + "".join(f"    joint1.{member}.charges: {joint}\n" for member in ("mate", "actuator", "range"))
            + "".join(f"    joint1.{line}\n" for line in lines))


# Each row: the model written body first, with <<a, b>> for charges that its
# twin swaps, ~x for values that its twin negates and [[a, b]] for a range's
# limits, which its twin gives as [-b, -a]; the readings of the model (joint,
# kind, at the load, after the steps), which its twin reads negated; the
# warnings of its load, written as the model is.
ROWS = {
    "slide, initial position": (
        "Scene is Physics3D.System:\n" + BLOCK
        + interaction("slide", "Prismatic", "<<block.s, rail>>", "initial_position: ~0.3"),
        [("Scene.slide", "position", 0.3, 0.3)], []),
    "slide, a range and no initial position": (
        "Scene is Physics3D.System:\n" + BLOCK + interaction("slide", "Prismatic", "<<block.s, rail>>")
        + interaction("r", "LinearRange", "<<block.s, rail>>", "limits: [[0.2, 0.5]]"),
        [("Scene.slide", "position", 0.2, 0.2)], []),
    "hinge, initial angle, range, speed motor": (
        "Scene is Physics3D.System:\n" + LINK
        + interaction("hinge", "Hinge", "<<link.h, base>>", "initial_angle: ~0.5")
        + interaction("r", "RotationalRange", "<<link.h, base>>", "limits: [[0.3, 1.0]]")
        + interaction("m", "RotationalVelocityMotor", "<<link.h, base>>", "target_speed: ~0.2"),
        [("Scene.hinge", "angle", 0.5, 0.6)], []),
    "cylindrical, initial values, linear motor, torsion spring": (
        "Scene is Physics3D.System:\n" + SLEEVE
        + interaction("c", "Cylindrical", "<<sleeve.c, shaft>>", "initial_angle: ~0.4", "initial_position: ~0.2")
        + interaction("m", "LinearVelocityMotor", "<<sleeve.c, shaft>>", "target_speed: ~0.1")
        + interaction("k", "TorsionSpring", "<<sleeve.c, shaft>>", "angle: ~0.7"),
        [("Scene.c", "turn", 0.4, 0.7), ("Scene.c", "slide", 0.2, 0.25)], []),
    "slider-crank, slide in a range": (
        slider_crank((-0.9, -0.8)), [("SliderCrank.arm.slide", "position", -math.sqrt(0.75), -math.sqrt(0.75))],
        []),
    "hinge to the world, initial angle": (
        WORLD_LINK + interaction("hinge", "Hinge", "<<link.c, Physics3D.Charges.World>>", "initial_angle: ~0.5"),
        [("Scene.hinge", "angle", 0.5, 0.5)], []),
    "hinge to the world from a moved system, initial angle": (
        MOVED_WORLD_LINK + interaction("hinge", "Hinge", "<<link.c, Physics3D.Charges.World>>", "initial_angle: ~0.5"),
        [("Scene.hinge", "angle", 0.5, 0.5)], []),
    "hinge to the world, a range and no initial angle": (
        WORLD_LINK + interaction("hinge", "Hinge", "<<link.c, Physics3D.Charges.World>>")
        + interaction("r", "RotationalRange", "<<link.c, Physics3D.Charges.World>>", "limits: [[0.3, 1.0]]"),
        [("Scene.hinge", "angle", 0.3, 0.3)], []),
    "standard robot, initial angle": (
        robot("mate.initial_angle: ~0.5"), [("Cell.joint1.mate", "angle", 0.5, 0.5)], []),
    "standard robot, a range and no initial angle": (
        robot("range.limits: [[0.3, 1.0]]"), [("Cell.joint1.mate", "angle", 0.3, 0.3)], []),
    "slide and hinge placed outside their ranges": (
        "Scene is Physics3D.System:\n" + PLACED
        + interaction("slide", "Prismatic", "<<block.s, base.rail>>")
        + interaction("r", "LinearRange", "<<block.s, base.rail>>", "limits: [[-0.5, -0.3]]")
        + interaction("hinge", "Hinge", "<<link.h, base.pin>>")
        + interaction("q", "RotationalRange", "<<link.h, base.pin>>", "limits: [[-1, -0.3]]"),
        [("Scene.slide", "position", -0.25, -0.3), ("Scene.hinge", "angle", -0.2, -0.3)],
        ["The position ~-0.25 at which Scene.slide stands lies outside its linear range Scene.r [[-0.5, -0.3]]",
         "The angle ~-0.2 at which Scene.hinge stands lies outside its rotational range Scene.q [[-1, -0.3]]"]),
    "slider-crank drawn outside its stroke": (
        slider_crank((-0.5, -0.46), drawn=True), [("SliderCrank.arm.slide", "position", -0.4451, -0.46)],
        ["The position ~-0.4451 at which SliderCrank.arm.slide stands lies outside its linear range "
         "SliderCrank.arm.travel [[-0.5, -0.46]]"]),
}


def negated(text):
    return text[1:] if text.startswith("-") else "-" + text


def written(template, twin):
    """The model (`twin` False) or its twin."""
    def swapped(match):
        return "[{1}, {0}]".format(*match.groups()) if twin else "[{0}, {1}]".format(*match.groups())

    def limits(match):
        start, end = match.groups()
        return f"[{negated(end)}, {negated(start)}]" if twin else f"[{start}, {end}]"

    text = re.sub(r"<<([^,>]+), ([^>]+)>>", swapped, template)
    text = re.sub(r"\[\[(\S+), (\S+)\]\]", limits, text)
    text = re.sub(r"^( *\S*?)limits: \[(\S+), (\S+)\]", r"\1start: \2\n\1end: \3", text, flags=re.M)
    return re.sub(r"~(-?[\d.]+)", lambda m: negated(m.group(1)) if twin else m.group(1), text)


def placement(body):
    """The body's origin and the tips of its X and Y axes in the world."""
    p, q = body.getPosition(), body.getRotation()
    u, w = (q.x(), q.y(), q.z()), q.w()
    cross = lambda a, b: (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    points = []
    for point in ((0, 0, 0), (1, 0, 0), (0, 1, 0)):
        t = [2 * c for c in cross(u, point)]
        points += [o + v + w * a + b for o, v, a, b in zip((p.x(), p.y(), p.z()), point, t, cross(u, t))]
    return points


class Scene:
    """A load of `text` in a simulation of its own, with what it logged; an
    export's load (`exported`) names the engine's objects after the model's."""

    def __init__(self, text, capfd, exported=False):
        capfd.readouterr()
        self.exported = exported
        self.simulation = zelk.Simulation()
        self.simulation.setTimeStep(TIME_STEP)
        self.result = api.load_from_string(self.simulation, text, BUNDLES)
        self.log = "".join(capfd.readouterr())  # the module logs to its standard output
        assert list(api.get_error_strings(self.result.errors())) == [], text
        self.simulation.add(self.result.assembly())
        self.outputs = api.OutputSignalQueue.create()
        self.reader = api.OutputSignalListener(self.result.assembly(), self.result.scene(), self.outputs)
        self.simulation.add(self.reader, api.OutputSignalListener_RECOMMENDED_PRIO)
        self.joints, self.bodies = engine_objects(self.result.assembly())

    def name(self, model_name):
        """The name of the model's engine object `model_name` in this load."""
        if not self.exported:
            return model_name
        parts = model_name.split(".")
        return ".".join([parts[0]] + ["_".join(parts[:k + 1]) for k in range(1, len(parts))])

    def reading(self, joint, kind):
        """A hinge's angle or a slide's position as its output reads it; a
        cylindrical joint's turn or slide as the engine counts it."""
        if kind in ("turn", "slide"):
            return self.joints[self.name(joint)].getAngle(1 if kind == "turn" else 0)
        self.reader.post(self.simulation.getTimeStamp())
        name = f"{self.name(joint)}.{kind}_output"
        [value] = [s.value().value() for s in self.outputs.popSignals() if s.source().getName() == name]
        return value

    def placements(self, bodies):
        """The placements of the model's `bodies`, by their names."""
        return {name: placement(self.bodies[self.name(name)]) for name in bodies}

    def export(self, capfd):
        """The export of the load, loaded again."""
        text = api.ZelkToTavrinMapper(self.simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17).assemblyToTavrin(
            self.result.assembly())
        return Scene(text, capfd, exported=True)


@pytest.mark.parametrize("row", sorted(ROWS))
def test_a_body_first_model_and_its_world_first_twin_count_alike(row, capfd):
    template, readings, warnings = ROWS[row]
    variants = {"model": written(template, False), "twin": written(template, True)}
    if "Physics3D.Charges.World" in template:
        variants["origin"] = variants["model"].replace("Physics3D.Charges.World", "origin")
    scenes = {name: Scene(text, capfd) for name, text in variants.items()}
    for name, scene in scenes.items():
        said = [line for line in scene.log.splitlines() if "lies outside" in line]
        expected = [written(warning, name == "twin") for warning in warnings]
        assert len(said) == len(expected) and all(any(w in line for line in said) for w in expected), (name, said)
        assert "Excluding mate" not in scene.log, name
    for name in ("model", "twin"):
        scenes[name + " exported"] = scenes[name].export(capfd)
        assert scenes[name + " exported"].log.count("lies outside") == len(warnings), name
    bodies = sorted(scenes["model"].bodies)
    for step in range(STEPS + 1):
        if step:
            for scene in scenes.values():
                scene.simulation.stepForward()
        expected = scenes["model"].placements(bodies)
        for name, scene in scenes.items():
            for body, points in scene.placements(bodies).items():
                assert points == pytest.approx(expected[body], abs=1e-9), (name, body, step)
            for joint, kind, at_load, after in readings:
                value = {0: at_load, STEPS: after}.get(step)
                if value is not None:
                    sign = -1 if name.startswith("twin") else 1
                    assert scene.reading(joint, kind) == pytest.approx(sign * value, abs=1e-9), (name, joint, step)
