#pragma once

// Scenes built in code for the exporter. ExportScene has every kind of
// content the exporter writes: static, kinematic and dynamic bodies with
// every shape kind, a body-less geometry, the five joint kinds with motors,
// springs, ranges and regularization, an observer frame, materials and
// contact materials with every friction model, and collision groups with
// disabled pairs. NestedScene has three levels of assemblies and joints
// within and across them.

#include <zelk/ContactMaterial.h>
#include <zelk/Joints.h>
#include <zelk/ObserverFrame.h>
#include <zelkCollide/Geometry.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/Simulation.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <numbers>

namespace zelktavrin::testing {

inline zelk::FrameRef frameAt(const zelk::Vec3& position, const zelk::Quat& rotation = {}) {
  zelk::FrameRef frame = new zelk::Frame();
  frame->setLocalTranslate(position);
  frame->setLocalRotate(rotation);
  return frame;
}

/// A frame on `body` (or in the world) that stands at `world` in the world.
inline zelk::FrameRef attachAt(const zelk::RigidBodyRef& body, const zelk::AffineMatrix4x4& world) {
  zelk::FrameRef frame = new zelk::Frame();
  frame->setLocalMatrix(body ? world * body->getFrame()->getMatrix().inverse() : world);
  return frame;
}

inline zelk::AffineMatrix4x4 placed(const zelk::Vec3& position, const zelk::Quat& rotation = {}) {
  zelk::AffineMatrix4x4 m;
  m.setRotate(rotation);
  m.setTranslate(position);
  return m;
}

/// A flat mesh of `triangles` triangles in strips of 100 quads.
inline zelk::ref_ptr<zelkCollide::Trimesh> gridMesh(std::size_t triangles) {
  zelk::VectorPOD<zelk::Vec3> vertices;
  zelk::VectorPOD<std::uint32_t> indices;
  const std::size_t quads = (triangles + 1) / 2;
  const std::size_t columns = 100;
  const std::size_t rows = (quads + columns - 1) / columns;
  for (std::size_t r = 0; r <= rows; ++r)
    for (std::size_t c = 0; c <= columns; ++c) vertices.emplace_back(0.25 * c, 0.5 * r, 0.001 * ((r * 7 + c) % 13));
  auto at = [&](std::size_t r, std::size_t c) { return static_cast<std::uint32_t>(r * (columns + 1) + c); };
  for (std::size_t q = 0; q < quads && indices.size() / 3 < triangles; ++q) {
    const std::size_t r = q / columns, c = q % columns;
    indices.insert(indices.end(), {at(r, c), at(r, c + 1), at(r + 1, c + 1)});
    if (indices.size() / 3 < triangles) indices.insert(indices.end(), {at(r, c), at(r + 1, c + 1), at(r + 1, c)});
  }
  return zelkUtil::TrimeshReaderWriter::createTrimesh(vertices, indices);
}

/// The hinge "door": iterative, each row regularized apart, its motor
/// driving at 1.5 within ±10.
inline void setUpDoor(zelk::Hinge& hinge) {
  hinge.setName("door");
  hinge.setSolveType(zelk::Constraint::ITERATIVE);
  for (unsigned row = 0; row < 5; ++row) {
    hinge.setCompliance(1e-4 * (row + 1), row);
    hinge.setDamping(0.05, row);
  }
  hinge.getMotor1D()->setEnable(true);
  hinge.getMotor1D()->setSpeed(1.5);
  hinge.getMotor1D()->setForceRange(-10, 10);
}

struct ExportScene {
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("scene.main");
  zelk::MaterialRef steel = new zelk::Material("steel");
  zelk::MaterialRef rubber = new zelk::Material("rubber");
  zelk::RigidBodyRef base = new zelk::RigidBody("base");
  zelk::RigidBodyRef arm = new zelk::RigidBody("arm");
  zelk::RigidBodyRef slider = new zelk::RigidBody("slider");
  zelk::RigidBodyRef shapes = new zelk::RigidBody("shapes");
  zelkCollide::GeometryRef ground;
  zelkCollide::GeometryRef armBox, armSpheres;
  zelk::ref_ptr<zelk::Hinge> hinge;
  zelk::ref_ptr<zelk::Prismatic> prismatic;
  zelk::ref_ptr<zelk::CylindricalJoint> cylindrical;
  zelk::ref_ptr<zelk::LockJoint> lock;
  zelk::ref_ptr<zelk::BallJoint> ball;

  ExportScene() {
    steel->getBulkMaterial()->setDensity(7800);
    steel->getBulkMaterial()->setYoungsModulus(2e11);
    simulation->getMaterialManager()->add(steel);
    simulation->getMaterialManager()->add(rubber);
    simulation->add(assembly);
    assembly->getFrame()->setLocalTranslate(zelk::Vec3(1, 2, 3));

    // A body-less geometry: the ground plate.
    ground = new zelkCollide::Geometry("ground");
    ground->add(new zelkCollide::Box(5, 5, 0.5));
    ground->setMaterial(steel);
    ground->addGroup("ground.plate");
    assembly->add(ground);

    base->setMotionControl(zelk::RigidBody::STATIC);
    base->add(new zelkCollide::Geometry(new zelkCollide::Cylinder(0.2, 1.0)));
    assembly->add(base);

    arm->getMassProperties()->setMass(2.5);
    arm->getMassProperties()->setInertiaTensor(zelk::SPDMatrix3x3(zelk::Vec3(1, 2, 3)));
    arm->setVelocity(zelk::Vec3(0.5, 0, 0));
    arm->setLocalPosition(zelk::Vec3(0, 0, 1));
    armBox = new zelkCollide::Geometry("arm.box");
    armBox->add(new zelkCollide::Box(0.5, 1, 2));
    armBox->setMaterial(rubber);
    armBox->setEnableCollisions(false);
    armBox->addGroup(7);
    armSpheres = new zelkCollide::Geometry("spheres");
    zelk::ref_ptr<zelkCollide::Group> group = new zelkCollide::Group();
    group->addChild(new zelkCollide::Sphere(0.1), zelk::AffineMatrix4x4::translate(0, 0.3, 0));
    group->addChild(new zelkCollide::Sphere(0.2));
    armSpheres->add(group);
    armSpheres->addGroup(3);
    armSpheres->addGroup("ground_plate");
    arm->add(armBox);
    arm->add(armSpheres);
    assembly->add(arm);

    slider->setMotionControl(zelk::RigidBody::KINEMATICS);
    assembly->add(slider);

    auto* capsule = new zelkCollide::Geometry("capsule");
    capsule->add(new zelkCollide::Capsule(0.1, 0.4));
    shapes->add(capsule);
    auto* convex = new zelkCollide::Geometry("convex");
    convex->add(zelkUtil::ConvexReaderWriter::createConvex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    shapes->add(convex);
    assembly->add(shapes);

    const double half = std::numbers::pi / 2;
    hinge =
        new zelk::Hinge(arm, frameAt({0, 0, 0.5}, zelk::Quat(half, zelk::Vec3::Z_AXIS())), base, frameAt({0, 0, 1}));
    setUpDoor(*hinge);
    hinge->getMotor1D()->setCompliance(1e-4);
    hinge->getLock1D()->setEnable(true);
    hinge->getLock1D()->setPosition(0.25);
    hinge->getLock1D()->setCompliance(1e-4);
    hinge->getLock1D()->setDamping(0.05);
    hinge->getRange1D()->setEnable(true);
    hinge->getRange1D()->setRange(-1.5, 2);
    assembly->add(hinge);

    prismatic = new zelk::Prismatic(slider, frameAt({0, 0, 0}, zelk::Quat(half, zelk::Vec3::X_AXIS())));
    prismatic->setName("rail");
    prismatic->setSolveType(zelk::Constraint::DIRECT_AND_ITERATIVE);
    prismatic->getMotor1D()->setEnable(true);
    prismatic->getMotor1D()->setLockedAtZeroSpeed(true);
    prismatic->getRange1D()->setEnable(true);  // unbounded: written as the infinities
    assembly->add(prismatic);

    cylindrical = new zelk::CylindricalJoint(shapes, frameAt({}), arm, frameAt({}));
    cylindrical->setName("cyl");
    for (int dof : {0, 1}) {
      cylindrical->getMotor1D(dof)->setEnable(true);
      cylindrical->getLock1D(dof)->setEnable(true);
      cylindrical->getRange1D(dof)->setEnable(true);
    }
    assembly->add(cylindrical);

    // Both attachments on one body, and a rigid row without damping.
    lock = new zelk::LockJoint(shapes, frameAt({1, 0, 0}), shapes, frameAt({0, 1, 0}));
    lock->setName("weld");
    lock->setCompliance(0, 5);
    lock->setDamping(0, 5);
    assembly->add(lock);

    ball = new zelk::BallJoint(nullptr, frameAt({}), nullptr, frameAt({}));
    ball->setName("socket");
    assembly->add(ball);

    auto* tip = new zelk::ObserverFrame(arm, zelk::AffineMatrix4x4::translate(0, 0, 2));
    tip->setName("arm.tip");
    assembly->add(tip);

    zelk::ContactMaterial* contact = simulation->getMaterialManager()->getOrCreateContactMaterial(steel, rubber);
    contact->setFrictionCoefficient(0.3, zelk::ContactMaterial::PRIMARY_DIRECTION);
    contact->setFrictionCoefficient(0.6, zelk::ContactMaterial::SECONDARY_DIRECTION);
    contact->setYoungsModulus(2e8);
    contact->setDamping(0.1);
    contact->setAdhesion(0, 0.01);
    contact->setFrictionModel(new zelk::OrientedBoxFrictionModel(arm->getFrame(), zelk::Vec3(1, 0, 0)));

    simulation->getSpace()->setEnablePair(3, 7, false);
    simulation->getSpace()->setEnablePair("ground.plate", "ground_plate", false);
  }
};

/// Three levels, each placed in its parent: the root "outer" holds the body
/// "c" and the assembly "inner"; "inner" holds a body-less plate, the body
/// "a", a fixed observer frame "mark" and the assembly "deep"; "deep" holds
/// the body "b" with the observer frame "tip". The hinge "hip" of the root
/// joins c to b with its motor on, "elbow" of inner joins a to b within a
/// range, "knee" of deep holds b to the world. Every joint is assembled: its
/// two attachment frames coincide in the world.
struct NestedScene {
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef outer = new zelkSDK::Assembly("outer");
  zelkSDK::AssemblyRef inner = new zelkSDK::Assembly("inner");
  zelkSDK::AssemblyRef deep = new zelkSDK::Assembly("deep");
  zelk::RigidBodyRef a, b, c;
  zelk::ref_ptr<zelk::Hinge> hip, elbow, knee;

  NestedScene() {
    const double half = std::numbers::pi / 2;
    outer->getFrame()->setLocalTranslate(zelk::Vec3(0, 0, 1));
    inner->getFrame()->setLocalTranslate(zelk::Vec3(0, 1, 0));
    // A third of a turn about (1, 1, 1), which six decimals carry exactly.
    deep->getFrame()->setLocalMatrix(placed({1, 0, 0}, zelk::Quat(0.5, 0.5, 0.5, 0.5)));
    outer->add(inner);
    inner->add(deep);
    simulation->add(outer);

    auto body = [](const char* name, zelkSDK::Assembly& assembly, const zelk::Vec3& at) {
      zelk::RigidBodyRef body = new zelk::RigidBody(name);
      auto* box = new zelkCollide::Geometry(std::string(name) + "_box");
      box->add(new zelkCollide::Box(0.1, 0.2, 0.3));
      body->add(box);
      body->getMassProperties()->setMass(2);
      body->getMassProperties()->setInertiaTensor(zelk::SPDMatrix3x3(zelk::Vec3(1, 1, 1)));
      assembly.add(body);
      body->setLocalPosition(at);
      return body;
    };
    c = body("c", *outer, {1, 0, 0});
    a = body("a", *inner, {0, 0, 1});
    b = body("b", *deep, {0, 1, 0});
    auto* plate = new zelkCollide::Geometry("plate");
    plate->add(new zelkCollide::Box(2, 2, 0.1));
    inner->add(plate);

    const zelk::AffineMatrix4x4 hipAt = placed({1, 1, 1}, zelk::Quat(half, zelk::Vec3::X_AXIS()));
    hip = new zelk::Hinge(c, attachAt(c, hipAt), b, attachAt(b, hipAt));
    hip->setName("hip");
    hip->getMotor1D()->setEnable(true);
    hip->getMotor1D()->setSpeed(0.5);
    hip->getMotor1D()->setForceRange(-20, 20);
    outer->add(hip);
    const zelk::AffineMatrix4x4 elbowAt = placed({0, 1, 2});
    elbow = new zelk::Hinge(a, attachAt(a, elbowAt), b, attachAt(b, elbowAt));
    elbow->setName("elbow");
    elbow->getRange1D()->setEnable(true);
    elbow->getRange1D()->setRange(-0.5, 1);
    inner->add(elbow);
    const zelk::AffineMatrix4x4 kneeAt = placed({1, 2, 1}, zelk::Quat(half, zelk::Vec3::Y_AXIS()));
    knee = new zelk::Hinge(b, attachAt(b, kneeAt), nullptr, attachAt(nullptr, kneeAt));
    knee->setName("knee");
    deep->add(knee);

    auto* mark = new zelk::ObserverFrame(nullptr, placed({2, 2, 2}));
    mark->setName("mark");
    inner->add(mark);
    auto* tip = new zelk::ObserverFrame(b, placed({0, 0, 0.5}));
    tip->setName("tip");
    deep->add(tip);
  }
};

}  // namespace zelktavrin::testing
