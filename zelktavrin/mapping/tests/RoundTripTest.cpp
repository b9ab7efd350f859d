// The export and load loop: a scene built in the engine is exported, loaded
// and mapped as the load tool does, exported again, and so on. The second
// and third texts agree (a fixpoint), and the first mapped scene holds every
// value the exporter writes of the scene it came from.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <typeinfo>
#include <numbers>
#include <regex>
#include <sstream>
#include <unordered_map>

#include <gmock/gmock.h>

#include <zelk/ContactMaterial.h>
#include <zelk/FrictionModel.h>
#include <zelk/Joints.h>
#include <zelk/ObserverFrame.h>
#include <zelkCollide/Geometry.h>
#include <zelkUtil/TrimeshReaderWriter.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include "ExportScene.h"
#include "LogCapture.h"
#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using zelk::Vec3;

using zelktavrin::testing::attachAt;
using zelktavrin::testing::placed;

/// The scene S1: every motion control and shape kind, the five joint kinds
/// with controllers and regularization, each joint assembled (its two
/// attachment frames coincide in the world), a body-fixed and a static
/// observer frame, two materials with a contact material and its friction
/// model, and named collision groups with a disabled pair.
struct LoopScene {
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("world");

  explicit LoopScene(const zelk::AffineMatrix4x4& rootPose) {
    simulation->add(assembly);
    assembly->getFrame()->setLocalMatrix(rootPose);
    const zelk::AffineMatrix4x4 root = assembly->getFrame()->getMatrix();
    auto world = [&](const Vec3& p, const zelk::Quat& q = {}) { return placed(p, q) * root; };

    zelk::MaterialRef steel = new zelk::Material("steel");
    steel->getBulkMaterial()->setDensity(7800);
    zelk::MaterialRef rubber = new zelk::Material("rubber");
    rubber->getBulkMaterial()->setDensity(1100);
    simulation->getMaterialManager()->add(steel);
    simulation->getMaterialManager()->add(rubber);
    zelk::ContactMaterial* contact = simulation->getMaterialManager()->getOrCreateContactMaterial(steel, rubber);
    contact->setFrictionModel(new zelk::IterativeProjectedConeFriction());
    contact->setFrictionCoefficient(0.3);
    contact->setRestitution(0.2);

    auto body = [&](const char* name, zelk::RigidBody::MotionControl control, const Vec3& at) {
      zelk::RigidBodyRef b = new zelk::RigidBody(name);
      b->setMotionControl(control);
      assembly->add(b);
      b->setLocalPosition(at);
      return b;
    };
    auto geometry = [&](const zelk::RigidBodyRef& b, const char* name, zelkCollide::Shape* shape,
                        const zelk::MaterialRef& material, const char* group) {
      zelkCollide::GeometryRef g = new zelkCollide::Geometry(name);
      g->add(shape);
      g->setMaterial(material);
      if (group) g->addGroup(group);
      b->add(g);
      return g;
    };

    zelk::RigidBodyRef base = body("base", zelk::RigidBody::STATIC, {0, 0, 0});
    geometry(base, "post", new zelkCollide::Cylinder(0.2, 1.0), steel, "fixed");
    zelk::RigidBodyRef arm = body("arm", zelk::RigidBody::DYNAMICS, {0, 0, 1});
    geometry(arm, "plate", new zelkCollide::Box(0.5, 1, 0.1), rubber, "moving");
    geometry(arm, "knob", new zelkCollide::Sphere(0.1), rubber, "moving");
    arm->getMassProperties()->setMass(2.5);
    arm->getMassProperties()->setInertiaTensor(zelk::SPDMatrix3x3(Vec3(1, 2, 3)));
    arm->setVelocity(Vec3(0.5, 0, 0));
    arm->setAngularVelocity(Vec3(0, 0, 0.25));
    zelk::RigidBodyRef slider = body("slider", zelk::RigidBody::KINEMATICS, {2, 0, 0});
    geometry(slider, "pill", new zelkCollide::Capsule(0.1, 0.4), steel, nullptr);
    zelk::RigidBodyRef shapes = body("shapes", zelk::RigidBody::DYNAMICS, {0, 2, 0});
    geometry(shapes, "hull",
             zelkUtil::ConvexReaderWriter::createConvex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), steel,
             "moving");
    geometry(shapes, "floor", zelktavrin::testing::gridMesh(4).get(), steel, nullptr);
    shapes->getMassProperties()->setMass(4);
    shapes->getMassProperties()->setInertiaTensor(zelk::SPDMatrix3x3(Vec3(2, 2, 2)));

    const double half = std::numbers::pi / 2;
    auto hingeAt = world({0, 0, 1}, zelk::Quat(half, Vec3::X_AXIS()));
    zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(arm, attachAt(arm, hingeAt), base, attachAt(base, hingeAt));
    zelktavrin::testing::setUpDoor(*hinge);
    hinge->getLock1D()->setEnable(true);
    hinge->getLock1D()->setPosition(0.25);
    hinge->getLock1D()->setCompliance(1e-4);
    hinge->getRange1D()->setEnable(true);
    hinge->getRange1D()->setRange(-1.5, 2);
    assembly->add(hinge);

    auto railAt = world({2, 0, 0}, zelk::Quat(half, Vec3::Y_AXIS()));
    zelk::ref_ptr<zelk::Prismatic> rail = new zelk::Prismatic(slider, attachAt(slider, railAt), nullptr,
                                                              attachAt(nullptr, railAt));
    rail->setName("rail");
    rail->setSolveType(zelk::Constraint::DIRECT_AND_ITERATIVE);
    rail->getRange1D()->setEnable(true);
    rail->getRange1D()->setRange(-1, 1);
    assembly->add(rail);

    auto axleAt = world({0, 2, 0.5});
    zelk::ref_ptr<zelk::CylindricalJoint> axle =
        new zelk::CylindricalJoint(shapes, attachAt(shapes, axleAt), base, attachAt(base, axleAt));
    axle->setName("axle");
    axle->getMotor1D(zelk::Constraint2DOF::FIRST)->setEnable(true);
    axle->getMotor1D(zelk::Constraint2DOF::FIRST)->setSpeed(0.1);
    axle->getRange1D(zelk::Constraint2DOF::SECOND)->setEnable(true);
    axle->getRange1D(zelk::Constraint2DOF::SECOND)->setRange(-0.5, 0.5);
    assembly->add(axle);

    auto weldAt = world({1, 1, 0});
    zelk::ref_ptr<zelk::LockJoint> weld = new zelk::LockJoint(arm, attachAt(arm, weldAt), shapes, attachAt(shapes, weldAt));
    weld->setName("weld");
    weld->setCompliance(1e-6, 5);
    assembly->add(weld);

    auto socketAt = world({0, 0, 2});
    zelk::ref_ptr<zelk::BallJoint> socket =
        new zelk::BallJoint(arm, attachAt(arm, socketAt), nullptr, attachAt(nullptr, socketAt));
    socket->setName("socket");
    assembly->add(socket);

    auto* tip = new zelk::ObserverFrame(arm, placed({0, 0, 0.5}));
    tip->setName("tip");
    assembly->add(tip);
    auto* camera = new zelk::ObserverFrame(nullptr, world({3, 3, 3}, zelk::Quat(half, Vec3::Z_AXIS())));
    camera->setName("camera");
    assembly->add(camera);

    simulation->getSpace()->setEnablePair("fixed", "moving", false);
  }
};

// --- What the exporter writes, object by object -------------------------------

/// The last dotted segment: the mapping names engine objects after their
/// full member paths, so a name gains the root's name on every cycle.
std::string key(const std::string& name) {
  std::string last = name.substr(name.rfind('.') + 1);
  // Collision groups come back as members named after the engine name.
  const std::string prefix = "collision_group_name_";
  if (last.rfind(prefix, 0) == 0) last = last.substr(prefix.size());
  return last;
}

std::string number(double value) {
  if (std::abs(value) < 1e-5) value = 0;  // below what six decimals carry
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

std::string vec(const Vec3& v) { return number(v.x()) + " " + number(v.y()) + " " + number(v.z()); }

std::string pose(const zelk::AffineMatrix4x4& m) {
  const zelk::Quat q = m.getRotate();
  return "at " + vec(m.getTranslate()) + " x " + vec(q.rotate(Vec3::X_AXIS())) + " y " +
         vec(q.rotate(Vec3::Y_AXIS())) + " z " + vec(q.rotate(Vec3::Z_AXIS()));
}

std::string shapeText(const zelkCollide::Shape* shape) {
  std::string text = shape->getTypeName();
  if (auto* box = dynamic_cast<const zelkCollide::Box*>(shape)) text += " " + vec(box->getHalfExtents());
  if (auto* sphere = dynamic_cast<const zelkCollide::Sphere*>(shape)) text += " " + number(sphere->getRadius());
  if (auto* cylinder = dynamic_cast<const zelkCollide::Cylinder*>(shape))
    text += " " + number(cylinder->getRadius()) + " " + number(cylinder->getHeight());
  if (auto* capsule = dynamic_cast<const zelkCollide::Capsule*>(shape))
    text += " " + number(capsule->getRadius()) + " " + number(capsule->getHeight());
  if (auto* convex = dynamic_cast<const zelkCollide::Convex*>(shape))
    text += " " + std::to_string(convex->getVertices().size()) + " vertices";
  if (auto* mesh = dynamic_cast<const zelkCollide::Trimesh*>(shape))
    text += " " + std::to_string(mesh->getVertices().size()) + " vertices " + std::to_string(mesh->getNumTriangles()) +
            " triangles";
  return text;
}

std::string jointKind(const zelk::Constraint* joint) {
  auto slack = [](const char* kind, const auto& along, std::size_t count, double angle) {
    std::string text = std::string("slack ") + kind + " along";
    for (std::size_t i = 0; i < count; ++i) text += " " + number(along[i]);
    return text + " around " + number(angle);
  };
  if (auto* s = dynamic_cast<const zelk::SlackHingeJoint*>(joint))
    return slack("hinge", s->getSlackAlong(), 3, s->getSlackAngle());
  if (auto* s = dynamic_cast<const zelk::SlackPrismaticJoint*>(joint))
    return slack("prismatic", s->getSlackAlong(), 2, s->getSlackAngle());
  if (auto* s = dynamic_cast<const zelk::SlackCylindricalJoint*>(joint))
    return slack("cylindrical", s->getSlackAlong(), 2, s->getSlackAngle());
  if (auto* s = dynamic_cast<const zelk::SlackLockJoint*>(joint))
    return slack("lock", s->getSlackAlong(), 3, s->getSlackAngle());
  if (dynamic_cast<const zelk::Hinge*>(joint)) return "hinge";
  if (dynamic_cast<const zelk::Prismatic*>(joint)) return "prismatic";
  if (dynamic_cast<const zelk::CylindricalJoint*>(joint)) return "cylindrical";
  if (dynamic_cast<const zelk::LockJoint*>(joint)) return "lock";
  if (dynamic_cast<const zelk::BallJoint*>(joint)) return "ball";
  return "other";
}

std::string controllerText(const zelk::ElementaryConstraint* constraint) {
  std::string text;
  if (auto* motor = dynamic_cast<const zelk::TargetSpeedController*>(constraint))
    text += " speed " + number(motor->getSpeed()) + (motor->getLockedAtZeroSpeed() ? " locked at zero" : "");
  if (auto* lock = dynamic_cast<const zelk::LockController*>(constraint))
    text += " position " + number(lock->getPosition());
  if (auto* range = dynamic_cast<const zelk::RangeController*>(constraint))
    text += " range " + number(range->getRange().lower()) + " " + number(range->getRange().upper());
  const auto force = constraint->getForceRange();
  return text + " force " + number(force.lower()) + " " + number(force.upper()) + " compliance " +
         number(constraint->getCompliance()) + " damping " + number(constraint->getDamping());
}

/// Names the bodies, joints, observer frames and assemblies of a scene in
/// `describe`.
using KeyOf = std::function<std::string(const zelk::Object&)>;

std::string nameKey(const zelk::Object& object) { return key(object.getName().str()); }

/// Keys by position in the walk of `describe` ("body 0", "joint 1", ...), for
/// scenes whose names change on the way.
KeyOf orderKeys(const zelkSDK::Assembly& root) {
  auto keys = std::make_shared<std::unordered_map<const zelk::Object*, std::string>>();
  std::map<std::string, int> counts;
  auto add = [&](const zelk::Object& object, const std::string& kind) {
    keys->emplace(&object, std::to_string(counts[kind]++));
  };
  std::function<void(const zelkSDK::Assembly&)> walk = [&](const zelkSDK::Assembly& assembly) {
    for (const auto& body : assembly.getRigidBodies()) add(*body, "body");
    for (const auto& joint : assembly.getConstraints()) add(*joint, "joint");
    for (const auto& frame : assembly.getObserverFrames()) add(*frame, "observer");
    for (const auto& sub : assembly.getAssemblies()) {
      add(*sub, "assembly");
      walk(*sub);
    }
  };
  walk(root);
  return [keys](const zelk::Object& object) {
    auto found = keys->find(&object);
    return found == keys->end() ? std::string("unknown") : found->second;
  };
}

using Description = std::map<std::string, std::vector<std::string>>;

/// The bodies, joints and observer frames of one assembly and, in turn, of
/// its plain sub-assemblies, each with the assembly it is in.
void describeLevel(const zelkSDK::Assembly& assembly, const std::string& where, const KeyOf& keyOf,
                   Description& out) {
  for (const auto& body : assembly.getRigidBodies()) {
    auto& lines = out["body " + keyOf(*body)];
    lines.push_back("in " + where);
    lines.push_back("control " + std::to_string(body->getMotionControl()) + " " + pose(body->getFrame()->getMatrix()));
    lines.push_back("velocity " + vec(body->getVelocity()) + " angular " + vec(body->getAngularVelocity()));
    const auto* mass = body->getMassProperties();
    std::string tensor;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) tensor += " " + number(mass->getInertiaTensor().at(i, j));
    lines.push_back("mass " + number(mass->getMass()) + " tensor" + tensor);
    // A body's geometries in any order: a load lists a body's members in an
    // order of its own.
    std::vector<std::string> geometries;
    for (const auto& geometry : body->getGeometries()) {
      std::string groups;
      for (const auto& name : geometry->getGroupsSet().getNames()) groups += " " + key(name.str());
      std::string text = "geometry " + pose(geometry->getLocalTransform()) + " collides " +
                         std::to_string(geometry->getEnableCollisions()) + " material " +
                         (geometry->hasDefaultMaterial() ? "default" : key(geometry->getMaterial()->getName().str())) +
                         " groups" + groups;
      for (const auto& shape : geometry->getShapes()) text += "; shape " + shapeText(shape.get());
      geometries.push_back(text);
    }
    std::sort(geometries.begin(), geometries.end());
    lines.insert(lines.end(), geometries.begin(), geometries.end());
  }
  for (const auto& joint : assembly.getConstraints()) {
    auto& lines = out["joint " + keyOf(*joint)];
    lines.push_back("in " + where);
    auto bodyKey = [&](const zelk::RigidBody* body) { return body ? keyOf(*body) : std::string("world"); };
    lines.push_back(jointKind(joint.get()) + " " + bodyKey(joint->getBodyAt(0)) + " " + bodyKey(joint->getBodyAt(1)) +
                    " enabled " + std::to_string(joint->getEnable()) + " solve " +
                    std::to_string(joint->getSolveType()));
    const auto* pair = joint->getAttachmentPair();
    lines.push_back("first " + pose(pair->getAttachment1()->getFrame()->getMatrix()));
    lines.push_back("second " + pose(pair->getAttachment2()->getFrame()->getMatrix()));
    for (unsigned row = 0; row < joint->getNumRows(); ++row)
      lines.push_back("row " + std::to_string(row) + " compliance " + number(joint->getCompliance(row)) + " damping " +
                      number(joint->getDamping(row)));
    std::vector<std::string> controllers;
    for (std::size_t i = 0; i < joint->getNumElementaryConstraints(); ++i)
      if (auto* c = joint->getElementaryConstraint(i); c->asController() && c->getEnable())
        controllers.push_back(controllerText(c));
    for (std::size_t i = 0; i < joint->getNumSecondaryConstraints(); ++i)
      if (auto* c = joint->getSecondaryConstraint(i); c->getEnable()) controllers.push_back(controllerText(c));
    std::sort(controllers.begin(), controllers.end());
    lines.insert(lines.end(), controllers.begin(), controllers.end());
  }
  for (const auto& frame : assembly.getObserverFrames())
    out["observer " + keyOf(*frame)].push_back(
        "in " + where + " " + (frame->getRigidBody() ? keyOf(*frame->getRigidBody()) : std::string("static")) + " " +
        pose(frame->getMatrix()));
  // A drive train's power line has no model form; the mapping adds one to
  // every scene.
  for (const auto& sub : assembly.getAssemblies()) {
    const zelkSDK::Assembly& held = *sub;
    if (typeid(held) != typeid(zelkSDK::Assembly)) continue;
    out["assembly " + keyOf(*sub)].push_back("in " + where + " " + pose(sub->getFrame()->getMatrix()));
    describeLevel(*sub, keyOf(*sub), keyOf, out);
  }
}

/// Every value the exporter writes of the scene, by object key.
Description describe(zelkSDK::Simulation& simulation, const zelkSDK::Assembly& assembly,
                     const KeyOf& keyOf = nameKey) {
  Description out;
  for (const auto& material : simulation.getMaterialManager()->getMaterialVector())
    out["material " + key(material->getName().str())].push_back("density " +
                                                                number(material->getBulkMaterial()->getDensity()));
  for (const auto& contact : simulation.getMaterialManager()->getContactMaterialVector()) {
    auto& lines = out["contact " + key(contact->getMaterial1()->getName().str()) + " " +
                      key(contact->getMaterial2()->getName().str())];
    lines.push_back("friction " + number(contact->getFrictionCoefficient()) + " restitution " +
                    number(contact->getRestitution()));
    const auto* friction = contact->getFrictionModel();
    lines.push_back(std::string("model ") + (friction ? typeid(*friction).name() : "none"));
  }
  describeLevel(assembly, "root", keyOf, out);
  const auto state = simulation.getSpace()->findDisabledCollisionsState();
  for (const auto& [a, b] : state.getDisabledNames())
    out["disabled " + key(a.str()) + " " + key(b.str())].push_back("pair");
  return out;
}

std::vector<std::string> keysOf(const Description& description) {
  std::vector<std::string> keys;
  for (const auto& [name, values] : description) keys.push_back(name);
  return keys;
}

/// The text with every UUID, every identifier made from an engine name and
/// every number renamed or rounded, so that texts of equal content compare
/// equal: UUIDs and names in order of first appearance, numbers to nine
/// significant digits.
std::string canonical(const std::string& input) {
  // UUIDs first: they also stand inside identifiers and back-quoted names.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::unordered_map<std::string, std::string> uuids;
  std::string text;
  std::size_t last = 0;
  for (auto it = std::sregex_iterator(input.begin(), input.end(), uuid); it != std::sregex_iterator(); ++it) {
    text.append(input, last, static_cast<std::size_t>(it->position()) - last);
    last = static_cast<std::size_t>(it->position() + it->length());
    text += uuids.try_emplace(it->str(), "U" + std::to_string(uuids.size())).first->second;
  }
  text.append(input, last, std::string::npos);

  static const std::regex token(R"([A-Za-z_][A-Za-z0-9_]*|-?[0-9]+\.?[0-9]*(e[-+]?[0-9]+)?)");
  std::unordered_map<std::string, std::string> names;
  std::string out;
  last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), token); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.append(text, last, static_cast<std::size_t>(m.position()) - last);
    last = static_cast<std::size_t>(m.position() + m.length());
    std::string word = m.str();
    if (!std::isdigit(static_cast<unsigned char>(word.front())) && word.front() != '-') {
      out += names.try_emplace(word, "N" + std::to_string(names.size())).first->second;
      continue;
    }
    double value = std::stod(word);
    if (std::abs(value) < 1e-12) value = 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    out += buffer;
  }
  out.append(text, last, std::string::npos);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string exported(zelkSDK::Simulation* simulation, const zelkSDK::AssemblyRef& assembly) {
  ZelkToTavrinMapper exporter(simulation, ZelkToTavrinTrimeshMode::INLINE);
  return exporter.assemblyToTavrin(assembly);
}

/// Loads and maps `text` as the load tool does (a fresh material manager),
/// adds the assembly to the simulation and exports it again.
std::string cycle(MappedLoad& load, const std::string& text) {
  load.manager = std::make_shared<TavrinMaterialManager>();
  auto assembly = load.map(text);
  for (const auto& line : load.diagnostics()) ADD_FAILURE() << line;
  load.simulation->add(assembly.get());
  return exported(load.simulation.get(), assembly);
}

MappedLoad simulationLoad() { return MappedLoad({(fs::path(TAVRIN_BUNDLES_DIR) / "Simulation").string()}); }

void expectSameContent(const Description& actual, const Description& expected) {
  EXPECT_EQ(keysOf(actual), keysOf(expected));
  for (const auto& [name, values] : expected) {
    if (actual.contains(name)) {
      EXPECT_EQ(actual.at(name), values) << name;
    }
  }
}

class RoundTripTest : public ::testing::TestWithParam<zelk::AffineMatrix4x4> {};

TEST_P(RoundTripTest, LoopReachesAFixpointAndLosesNothing) {
  zelk::AutoInit engine;
  LoopScene s1(GetParam());
  const std::string t1 = exported(s1.simulation.get(), s1.assembly);
  MappedLoad second = simulationLoad();
  const std::string t2 = cycle(second, t1);
  // Nothing lost: the first mapped scene holds every value the exporter
  // wrote of the scene it came from (objects paired by name, since the walk
  // meets a system's reference body first).
  auto expected = describe(*s1.simulation, *s1.assembly);
  // The one value the model language has no place for: a body is dynamic or
  // not, so a static body comes back kinematic.
  auto& base = expected["body base"][1];
  ASSERT_EQ(base.rfind("control 1 ", 0), 0u) << base;
  base.replace(0, 9, "control 2");
  expectSameContent(describe(*second.simulation, *second.assembly), expected);
  MappedLoad third = simulationLoad();
  const std::string t3 = cycle(third, t2);

  EXPECT_EQ(lines(canonical(t3)), lines(canonical(t2))) << "T2:\n" << t2 << "\nT3:\n" << t3;
}

// The turned root: a third of a turn about (1, 1, 1), whose quaternion the
// exporter's six decimals carry exactly, so that rounding does not drift it.
INSTANTIATE_TEST_SUITE_P(RoundTrip, RoundTripTest,
                         ::testing::Values(zelk::AffineMatrix4x4(),
                                           placed({1, -2, 3}, zelk::Quat(0.5, 0.5, 0.5, 0.5))),
                         [](const auto& info) { return info.index == 0 ? "AtTheOrigin" : "MovedAndTurned"; });

// Three levels of assemblies with joints within and across them: every
// body, joint, controller and observer frame comes back in its assembly at
// its pose, and the second export is the first again.
TEST(NestedRoundTripTest, LoopReachesAFixpointAndLosesNothing) {
  zelk::AutoInit engine;
  zelktavrin::testing::NestedScene s1;
  const std::string t1 = exported(s1.simulation.get(), s1.outer);
  MappedLoad second = simulationLoad();
  const std::string t2 = cycle(second, t1);
  expectSameContent(describe(*second.simulation, *second.assembly), describe(*s1.simulation, *s1.outer));
  MappedLoad third = simulationLoad();
  const std::string t3 = cycle(third, t2);

  EXPECT_EQ(lines(canonical(t2)), lines(canonical(t1))) << "T1:\n" << t1 << "\nT2:\n" << t2;
  EXPECT_EQ(lines(canonical(t3)), lines(canonical(t2))) << "T2:\n" << t2 << "\nT3:\n" << t3;
}

// A slack joint of each kind, built in the engine with its controllers
// (a motor, a spring and a range on the hinge): the export writes each as
// its mate with its kind's constant clearance, which maps back to the same
// slack joint with the same slack, rows and controllers, and the third
// export is the second again (the load orders the joints by kind).
TEST(SlackRoundTripTest, EverySlackJointComesBackWithItsSlackAndControllers) {
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("loose");
  simulation->add(assembly);
  auto body = [&](const char* name, const Vec3& at) {
    zelk::RigidBodyRef b = new zelk::RigidBody(name);
    assembly->add(b);
    b->setLocalPosition(at);
    return b;
  };
  zelk::RigidBodyRef arm = body("arm", {0, 0, 1});
  zelk::RigidBodyRef slider = body("slider", {2, 0, 0});
  zelk::RigidBodyRef wheel = body("wheel", {0, 2, 0});
  zelk::RigidBodyRef plate = body("plate", {1, 1, 0});
  const double half = std::numbers::pi / 2;
  auto at = [](const Vec3& p, const zelk::Quat& q = {}) { return placed(p, q); };

  const auto hingeAt = at({0, 0, 1}, zelk::Quat(half, Vec3::X_AXIS()));
  zelk::ref_ptr<zelk::SlackHingeJoint> hinge =
      new zelk::SlackHingeJoint(arm, attachAt(arm, hingeAt), nullptr, attachAt(nullptr, hingeAt));
  hinge->setName("door");
  hinge->setSlackParameters(Vec3(0.001, 0.002, 0.003), 0.01);
  hinge->setCompliance(2e-8, 3);
  hinge->getMotor1D()->setEnable(true);
  hinge->getMotor1D()->setSpeed(1);
  hinge->getLock1D()->setEnable(true);
  hinge->getLock1D()->setPosition(0.25);
  hinge->getRange1D()->setEnable(true);
  hinge->getRange1D()->setRange(-1.5, 2);
  assembly->add(hinge);

  const auto railAt = at({2, 0, 0}, zelk::Quat(half, Vec3::Y_AXIS()));
  zelk::ref_ptr<zelk::SlackPrismaticJoint> rail =
      new zelk::SlackPrismaticJoint(slider, attachAt(slider, railAt), arm, attachAt(arm, railAt));
  rail->setName("rail");
  rail->setSlackParameters(zelk::Vec2(0.004, 0.005), 0.02);
  rail->setSolveType(zelk::Constraint::DIRECT_AND_ITERATIVE);
  rail->getRange1D()->setEnable(true);
  rail->getRange1D()->setRange(-1, 1);
  assembly->add(rail);

  const auto axleAt = at({0, 2, 0.5});
  zelk::ref_ptr<zelk::SlackCylindricalJoint> axle =
      new zelk::SlackCylindricalJoint(wheel, attachAt(wheel, axleAt), nullptr, attachAt(nullptr, axleAt));
  axle->setName("axle");
  axle->setSlackParameters(zelk::Vec2(0.006, 0), 0.03);
  axle->getMotor1D(zelk::Constraint2DOF::FIRST)->setEnable(true);
  axle->getMotor1D(zelk::Constraint2DOF::FIRST)->setSpeed(0.1);
  axle->getMotor1D(zelk::Constraint2DOF::SECOND)->setEnable(true);
  axle->getMotor1D(zelk::Constraint2DOF::SECOND)->setSpeed(-0.5);
  assembly->add(axle);

  const auto weldAt = at({1, 1, 0});
  zelk::ref_ptr<zelk::SlackLockJoint> weld =
      new zelk::SlackLockJoint(plate, attachAt(plate, weldAt), wheel, attachAt(wheel, weldAt));
  weld->setName("weld");
  weld->setSlackParameters(Vec3(0.007, 0.008, 0.009), 0.04);
  assembly->add(weld);

  const std::string t1 = exported(simulation.get(), assembly);
  MappedLoad second = simulationLoad();
  const std::string t2 = cycle(second, t1);
  const auto expected = describe(*simulation, *assembly);
  EXPECT_EQ(expected.at("joint door")[1], "slack hinge along 0.001 0.002 0.003 around 0.01 arm world enabled 1 solve 1");
  expectSameContent(describe(*second.simulation, *second.assembly), expected);
  MappedLoad third = simulationLoad();
  const std::string t3 = cycle(third, t2);
  EXPECT_EQ(lines(canonical(t3)), lines(canonical(t2))) << "T2:\n" << t2 << "\nT3:\n" << t3;
}

// The arm example's text, and the bundles it needs beyond the three of
// every load.
std::string armSource() {
  std::ifstream in(fs::path(TAVRIN_EXAMPLES_DIR) / "arm" / "Arm.tavrin");
  std::stringstream source;
  source << in.rdbuf();
  return source.str();
}
std::vector<std::string> armBundles() {
  std::vector<std::string> bundles;
  for (const char* bundle : {"Physics1D", "DriveTrain", "Robotics"})
    bundles.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
  return bundles;
}

// The arm example exports its robot as a System inside the root, and the
// export maps back onto the same bodies, joints and controllers.
TEST(NestedRoundTripTest, TheArmComesBackWhole) {
  MappedLoad first(armBundles());
  first.map(armSource());
  ASSERT_TRUE(first.diagnostics().empty()) << ::testing::PrintToString(first.diagnostics());
  first.simulation->add(first.assembly.get());
  const std::string text = exported(first.simulation.get(), first.assembly);
  EXPECT_EQ(std::regex_search(text, std::regex("\n    Arm_arm is Arm_arm\n")), true) << text;

  MappedLoad second;
  second.map(text);
  ASSERT_TRUE(second.diagnostics().empty()) << ::testing::PrintToString(second.diagnostics());
  const auto expected = describe(*first.simulation, *first.assembly, orderKeys(*first.assembly));
  // Both links and both joints in the robot's assembly.
  EXPECT_EQ(expected.count("body 1") + expected.count("joint 1") + expected.count("assembly 0"), 3u);
  expectSameContent(describe(*second.simulation, *second.assembly, orderKeys(*second.assembly)), expected);
}

// The lines of the log that say what a save leaves out.
std::vector<std::string> leftOut(const tavrin::testing::LogCapture& log) {
  std::vector<std::string> said;
  for (const auto& line : log.lines())
    if (line.find("The save of ") != std::string::npos) said.push_back(line);
  return said;
}

// A save keeps the engine scene alone. The export of a load says once what
// of its model's signals it leaves out: its robot inputs and outputs and the
// signals its systems hold themselves (the arm's hand), at any depth. The
// save loaded again holds none of them, and its own export says nothing; nor
// does the export of a model whose signals are only its bodies' and joints',
// or of a scene no load made.
TEST(ExportLeftOutTest, ASaveSaysWhichSignalsOfItsModelItLeavesOut) {
  zelk::AutoInit engine;
  const std::vector<std::string> bundles = armBundles();
  const std::string tail = "; a load of the save has no robot for a remote controller and only the inputs and outputs "
                           "that its bodies and joints declare";
  const std::string lone = R"(Cell is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        box is Physics3D.Charges.Box
        c is Physics3D.Charges.MateConnector
)";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> said;
  } cases[] = {
      {"the arm", armSource(),
       {"warning The save of Arm leaves out the signals of the model it was mapped from, as a save keeps the engine "
        "scene alone: 1 robot input, 1 robot output and 1 further signal of its systems" +
        tail}},
      {"two cells of the arm",
       armSource() + "TwoArms is Physics3D.System:\n    left is Arm\n    right is Arm:\n"
                     "        arm.base.position: Math.Vec3.from_xyz(2.0, 0, 0)\n",
       {"warning The save of TwoArms leaves out the signals of the model it was mapped from, as a save keeps the "
        "engine scene alone: 2 robot inputs, 2 robot outputs and 2 further signals of its systems" +
        tail}},
      {"a system's own output",
       lone + "    where is Physics3D.Signals.MateConnector.PositionOutput:\n        source: body.c\n",
       {"warning The save of Cell leaves out the signals of the model it was mapped from, as a save keeps the engine "
        "scene alone: 1 further signal of its systems; a load of the save has only the inputs and outputs that its "
        "bodies and joints declare"}},
      {"a body alone", lone, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MappedLoad first(bundles);
    first.map(c.text);
    ASSERT_TRUE(first.diagnostics().empty()) << ::testing::PrintToString(first.diagnostics());
    first.simulation->add(first.assembly.get());
    std::string text;
    {
      tavrin::testing::LogCapture log;
      text = exported(first.simulation.get(), first.assembly);
      EXPECT_EQ(leftOut(log), c.said);
    }
    MappedLoad second(bundles);
    second.map(text);
    ASSERT_TRUE(second.diagnostics().empty()) << ::testing::PrintToString(second.diagnostics());
    tavrin::testing::LogCapture log;
    exported(second.simulation.get(), second.assembly);
    EXPECT_THAT(leftOut(log), ::testing::IsEmpty());
  }
  LoopScene scene{zelk::AffineMatrix4x4()};
  tavrin::testing::LogCapture log;
  exported(scene.simulation.get(), scene.assembly);
  EXPECT_THAT(leftOut(log), ::testing::IsEmpty());
}

// A save of one system's assembly out of a load (one arm of two, or the
// robot below it) says what of that system's signals it leaves out, not the
// load's whole count.
TEST(ExportLeftOutTest, ASaveOfASubAssemblyOfALoadSaysWhichOfItsSignalsItLeavesOut) {
  zelk::AutoInit engine;
  MappedLoad load(armBundles());
  load.map(armSource() + "TwoArms is Physics3D.System:\n    left is Arm\n    right is Arm:\n"
                         "        arm.base.position: Math.Vec3.from_xyz(2.0, 0, 0)\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  load.simulation->add(load.assembly.get());
  auto assemblyNamed = [&](const std::string& name) -> zelkSDK::AssemblyRef {
    for (const auto& sub : load.assembly->getAssemblies())
      if (sub->getName().str() == name) return sub;
    return nullptr;
  };
  const std::string said = " leaves out the signals of the model it was mapped from, as a save keeps the engine scene "
                           "alone: 1 robot input, 1 robot output and 1 further signal of its systems; a load of the "
                           "save has no robot for a remote controller and only the inputs and outputs that its bodies "
                           "and joints declare";
  zelkSDK::AssemblyRef left = assemblyNamed("TwoArms.left");
  ASSERT_TRUE(left);
  {
    tavrin::testing::LogCapture log;
    exported(load.simulation.get(), left);
    EXPECT_THAT(leftOut(log), ::testing::ElementsAre("warning The save of TwoArms_left" + said));
  }
  // The arm's robot below it, which holds the robot's input and output and
  // the hand's output.
  ASSERT_EQ(left->getAssemblies().size(), 1u);
  tavrin::testing::LogCapture log;
  exported(load.simulation.get(), left->getAssemblies().front());
  EXPECT_THAT(leftOut(log), ::testing::ElementsAre("warning The save of TwoArms_left_arm" + said));
}

/// A joint of a kind no model writes.
class OddJoint : public zelk::Constraint {
 public:
  OddJoint(zelk::RigidBody* body, const char* name) : Constraint(body, new zelk::Frame(), nullptr, new zelk::Frame()) {
    setName(name);
  }

 protected:
  ~OddJoint() override = default;
};

// A save writes every joint of the mates' kinds, slack ones too; a joint of
// any other kind is said once per save, by name, wherever it stands in the
// assemblies, and the joints written beside it say nothing.
TEST(ExportLeftOutTest, ASaveSaysWhichJointsItCannotWrite) {
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("Cell");
  zelkSDK::AssemblyRef inner = new zelkSDK::Assembly("Cell.inner");
  assembly->add(inner);
  simulation->add(assembly);
  zelk::RigidBodyRef link = new zelk::RigidBody("Cell.link");
  assembly->add(link);
  zelk::RigidBodyRef part = new zelk::RigidBody("Cell.inner.part");
  inner->add(part);
  zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(link, new zelk::Frame());
  hinge->setName("Cell.hinge");
  assembly->add(hinge);
  zelk::ref_ptr<zelk::SlackLockJoint> weld = new zelk::SlackLockJoint(part, new zelk::Frame(), link, new zelk::Frame());
  weld->setName("Cell.weld");
  assembly->add(weld);
  zelk::ref_ptr<OddJoint> odd = new OddJoint(link, "Cell.odd");
  zelk::ref_ptr<OddJoint> other = new OddJoint(link, "Cell.other");
  zelk::ref_ptr<OddJoint> deep = new OddJoint(part, "Cell.inner.odd");
  assembly->add(odd);
  assembly->add(other);
  inner->add(deep);
  {
    tavrin::testing::LogCapture log;
    const std::string text = exported(simulation.get(), assembly);
    EXPECT_THAT(leftOut(log), ::testing::ElementsAre("warning The save of Cell leaves out 3 engine joints of a kind no "
                                                     "model writes: Cell.inner.odd, Cell.odd and Cell.other; a load "
                                                     "of the save has no such joint"));
    EXPECT_THAT(text, ::testing::HasSubstr("Cell_hinge is Physics3D.Interactions.Hinge:"));
    EXPECT_THAT(text, ::testing::HasSubstr("Cell_weld is Physics3D.Interactions.Lock:"));
  }
  assembly->remove(odd);
  inner->remove(deep);
  tavrin::testing::LogCapture log;
  exported(simulation.get(), assembly);
  EXPECT_THAT(leftOut(log), ::testing::ElementsAre("warning The save of Cell leaves out 1 engine joint of a kind no "
                                                   "model writes: Cell.other; a load of the save has no such joint"));
}

// The motor of a drive-train shaft drives a unit of the power line, which no
// save writes: it is said left out with the line, not as a joint of a kind
// no model writes.
TEST(ExportLeftOutTest, APowerLinesMotorIsLeftOutWithItsLine) {
  zelk::AutoInit engine;
  MappedLoad load(armBundles());
  load.map(R"(TC is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        box is Physics3D.Charges.Box
    shaft is DriveTrain.Shaft
    motor is Physics1D.Interactions.RotationalVelocityMotor:
        charges: [shaft.output]
        target_speed: 3
)");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  load.simulation->add(load.assembly.get());
  tavrin::testing::LogCapture log;
  exported(load.simulation.get(), load.assembly);
  EXPECT_THAT(leftOut(log), ::testing::ElementsAre("warning The save of TC leaves out 1 motor of the power line: "
                                                   "TC.motor, with the power line, as a save writes no power line; a "
                                                   "load of the save has no such motor"));
}

// A friction oriented by a body or geometry outside what is saved (a
// sub-system's assembly saved alone) is written unoriented, said once per
// save with its contact model and what orients it; saved whole, the
// friction keeps its orientation and nothing is said.
TEST(ExportLeftOutTest, AFrictionOrientedFromOutsideTheSaveIsSaidByName) {
  zelk::AutoInit engine;
  const std::string materials = R"(const Steel is Physics.Charges.LinearElasticMaterial:
    unique_name: "steel"
const Rubber is Physics.Charges.LinearElasticMaterial:
    unique_name: "rubber"
const Ice is Physics.Charges.LinearElasticMaterial:
    unique_name: "ice"
TC is Physics3D.System:
    crate is Physics3D.Bodies.RigidBody:
        shell is Physics3D.Charges.Box:
            material: Steel
    floor is Physics3D.Charges.Box:
        material: Ice
    part is Physics3D.System:
        puck is Physics3D.Bodies.RigidBody:
            disc is Physics3D.Charges.Box:
                material: Rubber
)";
  auto contact = [](const char* name, const char* other, const char* reference) {
    return std::string("    ") + name + " is Physics.Interactions.SurfaceContact.Model:\n" +
           "        material_1: Rubber\n        material_2: " + other + "\n" +
           "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction:\n" +
           "            coefficient: 0.5\n            secondary_coefficient is Real: 0.25\n            " + reference +
           "\n            primary_direction is Math.Vec3: Math.Vec3.from_xyz(0, 1, 0)\n";
  };
  MappedLoad load;
  load.map(materials + contact("grip", "Steel", "reference_body is Physics3D.Bodies.RigidBody: crate") +
           contact("slide", "Ice", "reference_geometry is Physics3D.Charges.Box: floor"));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  load.simulation->add(load.assembly.get());
  std::map<std::string, std::string> contacts;  // the contact model of each pair, by its save's name
  for (const auto& material : load.simulation->getMaterialManager()->getContactMaterialVector())
    contacts[material->getMaterial2()->getName().str()] = material->getUuid().str();
  ASSERT_EQ(contacts.size(), 2u);
  {
    tavrin::testing::LogCapture log;
    const std::string text = exported(load.simulation.get(), load.assembly);
    EXPECT_THAT(leftOut(log), ::testing::IsEmpty());
    EXPECT_THAT(text, ::testing::HasSubstr("reference_body is Physics3D.Bodies.RigidBody: TC_crate"));
    EXPECT_THAT(text, ::testing::HasSubstr("reference_geometry is Physics3D.Charges.Box: TC_TC_floor_0"));
  }
  zelkSDK::AssemblyRef part = load.assembly->getAssembly(zelk::Name("TC.part"), false);
  ASSERT_TRUE(part);
  tavrin::testing::LogCapture log;
  const std::string text = exported(load.simulation.get(), part);
  EXPECT_THAT(leftOut(log),
              ::testing::ElementsAre("warning The save of TC_part leaves out the orientations of the frictions of the "
                                     "contact models " + contacts["steel"] + " of rubber and steel by the body "
                                     "TC.crate and " + contacts["ice"] + " of rubber and ice by the geometry TC.floor, "
                                     "as what orients them is not in the save; a load of the save has those frictions "
                                     "unoriented"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("reference_")));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("primary_direction")));
}

// Every example, loaded over every standard bundle and mapped, then
// exported, loaded and mapped twice more: the second and third exports agree
// once names and UUIDs are renamed. A body's geometries of one kind (the
// arm's links hold two boxes) keep their order on each round.
TEST(ExampleRoundTripTest, SecondAndThirdExportsAgree) {
  std::vector<std::string> bundles;
  for (const auto& entry : fs::directory_iterator(TAVRIN_BUNDLES_DIR)) {
    const std::string name = entry.path().filename().string();
    if (fs::exists(entry.path() / "config.tavrin") && name != "Math" && name != "Physics" && name != "Physics3D")
      bundles.push_back(entry.path().string());
  }
  std::vector<fs::path> examples;
  for (const auto& entry : fs::recursive_directory_iterator(TAVRIN_EXAMPLES_DIR))
    if (entry.path().extension() == ".tavrin") examples.push_back(entry.path());
  std::sort(examples.begin(), examples.end());
  ASSERT_THAT(examples, ::testing::Contains(fs::path(TAVRIN_EXAMPLES_DIR) / "arm" / "Arm.tavrin"));
  for (const auto& example : examples) {
    SCOPED_TRACE(example.string());
    std::ifstream in(example);
    std::stringstream source;
    source << in.rdbuf();
    std::vector<std::string> texts{source.str()};
    while (texts.size() < 4) {
      MappedLoad load(bundles);
      load.manager = std::make_shared<TavrinMaterialManager>();
      auto assembly = load.map(texts.back());
      EXPECT_THAT(load.diagnostics(), ::testing::IsEmpty()) << "round " << texts.size();
      if (!load.diagnostics().empty()) break;
      load.simulation->add(assembly.get());
      texts.push_back(exported(load.simulation.get(), assembly));
    }
    if (texts.size() < 4) continue;
    EXPECT_EQ(lines(canonical(texts[3])), lines(canonical(texts[2]))) << "T2:\n" << texts[2] << "\nT3:\n" << texts[3];
  }
}

}  // namespace
}  // namespace zelktavrin::test
