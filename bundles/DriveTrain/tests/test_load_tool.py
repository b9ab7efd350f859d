"""A drive train through the load tool: it evaluates without a diagnostic,
every object has the type list of its class and lists its members in byte
order, and every connector a mate names is the input or output of a shaft; the
converter's tables are the model's pairs."""

import json
import os
import subprocess

CAR = """Car is Physics3D.System:
    engine_shaft is DriveTrain.Shaft
    converter_shaft is DriveTrain.Shaft
    gear_shaft is DriveTrain.Shaft
    drive is DriveTrain.Shaft
    left_axle is DriveTrain.Shaft
    right_axle is DriveTrain.Shaft
    engine is DriveTrain.CombustionEngine:
        charges: [engine_shaft.input]
    stall is DriveTrain.VelocityRatioTorqueMultiplicationPair:
        multiplier: 2.2
    coupling is DriveTrain.VelocityRatioTorqueMultiplicationPair:
        velocity_ratio: 0.85
    capacity is DriveTrain.VelocityRatioGeometryFactorPair:
        geometry_factor: 0.003
    converter is DriveTrain.EmpiricalTorqueConverter:
        charges: [engine_shaft.output, converter_shaft.input]
        velocity_ratio_torque_multiplier_list: [stall, coupling]
        velocity_ratio_geometry_factor_list: [capacity]
    clutch is DriveTrain.AutomaticClutch:
        charges: [converter_shaft.output, gear_shaft.input]
    gear_box is DriveTrain.GearBox:
        charges: [gear_shaft.output, drive.input]
        reverse_gears: [3.0]
        forward_gears: [4.0, 2.5, 1.5, 1.0]
    differential is DriveTrain.Differential:
        drive_shaft: drive
        left_axle_shaft: left_axle
        right_axle_shaft: right_axle
"""

OBJECT = "tavrin::Core::Object"
MATE = [OBJECT, "tavrin::Physics::Interactions::Interaction", "tavrin::Physics1D::Interactions::Mate"]
TYPE_LISTS = {
    "Car.engine_shaft": [OBJECT, "tavrin::Physics::Bodies::Body", "tavrin::Physics1D::Bodies::Body",
                         "tavrin::Physics1D::Bodies::RotationalBody", "tavrin::DriveTrain::Shaft"],
    "Car.engine_shaft.input": [OBJECT, "tavrin::Physics::Charges::Charge",
                               "tavrin::Physics1D::Charges::MateConnector"],
    "Car.engine_shaft.inertia": [OBJECT, "tavrin::Physics::Bodies::Inertia", "tavrin::Physics1D::Bodies::Inertia"],
    "Car.engine_shaft.kinematics": [OBJECT, "tavrin::Physics::Bodies::Kinematics",
                                    "tavrin::Physics1D::Bodies::Kinematics",
                                    "tavrin::Physics1D::Bodies::RotationalKinematics"],
    "Car.engine": [OBJECT, "tavrin::Physics::Interactions::Interaction",
                   "tavrin::Physics::Interactions::Interaction1DOF", "tavrin::DriveTrain::CombustionEngine"],
    "Car.converter": MATE + ["tavrin::DriveTrain::EmpiricalTorqueConverter"],
    "Car.converter.factor_pair1": [OBJECT, "tavrin::DriveTrain::VelocityRatioGeometryFactorPair"],
    "Car.converter.mult_pair1": [OBJECT, "tavrin::DriveTrain::VelocityRatioTorqueMultiplicationPair"],
    "Car.converter.lock_up_input": [OBJECT, "tavrin::Physics::Signals::Input", "tavrin::Physics::Signals::BoolInput",
                                    "tavrin::DriveTrain::Signals::TorqueConverterLockUpInput"],
    "Car.converter.locked_up_output": [OBJECT, "tavrin::Physics::Signals::Output",
                                       "tavrin::Physics::Signals::BoolOutput",
                                       "tavrin::DriveTrain::Signals::TorqueConverterLockedUpOutput"],
    "Car.clutch": MATE + ["tavrin::DriveTrain::ManualClutch", "tavrin::DriveTrain::AutomaticClutch"],
    "Car.gear_box": MATE + ["tavrin::DriveTrain::GearBox"],
    "Car.differential": MATE + ["tavrin::DriveTrain::Differential"],
}


def load(tmp_path):
    model = tmp_path / "Car.tavrin"
    model.write_text(CAR)
    bundles = os.environ["TAVRIN_BUNDLES_DIR"]
    path = ":".join(os.path.join(bundles, name) for name in ["Math", "Physics", "Physics1D", "Physics3D", "DriveTrain"])
    done = subprocess.run([os.environ["TAVRIN_LOAD"], "-b", path, "--json", str(model)],
                          capture_output=True, text=True, timeout=60, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    objects = json.loads(done.stdout)["objects"].values()
    return {entry["__name"]: entry for entry in objects}


def test_type_lists_and_entry_order(tmp_path):
    objects = load(tmp_path)
    for name, types in TYPE_LISTS.items():
        assert objects[name]["__type_list"] == types, name
    for name, entry in objects.items():
        types = entry["__type_list"]
        assert types[0] == OBJECT, name
        if any(t.startswith(("tavrin::DriveTrain::", "tavrin::Physics1D::")) for t in types):
            members = [key for key in entry if not key.startswith("__")]
            assert members == sorted(members, key=lambda key: key.encode()), name


def test_charges_are_connectors_of_shafts(tmp_path):
    objects = load(tmp_path)
    mates = {"Car.engine": 1, "Car.converter": 2, "Car.clutch": 2, "Car.gear_box": 2, "Car.differential": 3}
    for name, count in mates.items():
        charges = objects[name]["charges"]
        assert len(charges) == count, name
        for charge in charges:
            shaft_name, side = charge["__name"].rsplit(".", 1)
            shaft = objects[shaft_name]
            assert shaft["__type_list"][-1] == "tavrin::DriveTrain::Shaft", charge["__name"]
            assert side in ("input", "output")
            assert shaft[side]["__uuid"] == charge["__uuid"], charge["__name"]


def test_converter_tables_are_the_models_pairs(tmp_path):
    objects = load(tmp_path)
    converter = objects["Car.converter"]
    multipliers = [pair["__name"] for pair in converter["velocity_ratio_torque_multiplier_list"]]
    factors = [pair["__name"] for pair in converter["velocity_ratio_geometry_factor_list"]]
    assert multipliers == ["Car.stall", "Car.coupling"]
    assert factors == ["Car.capacity"]
    assert objects["Car.stall"]["multiplier"] == 2.2
    assert objects["Car.coupling"]["velocity_ratio"] == 0.85
    assert objects["Car.coupling"]["multiplier"] == 1
