// Rigid bodies: mass properties with their auto-generate mask and codes 11
// to 13, geometries that give them no volume, poses, velocities turned into
// world directions, observer frames of marked connectors, kinematic locks and
// the deprecated kinematic list.
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include <gmock/gmock.h>

#include <tavrin/Physics/Bodies/Body.h>
#include <tavrin/Physics/KinematicLock.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Any.h>

#include <zelktavrin/MeshSurface.h>

#include "MappingTestSupport.h"
#include "WarningLog.h"

namespace zelktavrin::test {
namespace {

using tavrin::Physics3D::Bodies::RigidBody;

struct MassCase {
  const char* name;
  const char* body;  // the members of `body`, each on its own line
  bool mapped;
  unsigned long code;  // 0: no diagnostic
  double mass;         // the engine mass when mapped
  unsigned mask;       // the engine mask when mapped
};

// The engine's defaults: mass 1, mask 7; setting a mass clears the mask's
// mass bit, and a diagnostic leaves the mask at that. A mass the mask leaves
// to the engine is that of the body's geometries: the default box, 1 m³ of
// density 1000.
const MassCase kMassCases[] = {
    {"box, nothing given", "box is Physics3D.Charges.Box\ninertia.mass: 0", true, 0, 1000, 7},
    {"box with the bundle's mass", "box is Physics3D.Charges.Box", true, 0, 1, 6},
    {"tensor without geometry",
     "inertia.mass: 2\ninertia.tensor.e00: 1\ninertia.tensor.e11: 1\ninertia.tensor.e22: 1", true, 0, 2, 2},
    {"tensor and mass 0", "inertia.mass: 0\ninertia.tensor.e00: 1\ninertia.tensor.e11: 1\ninertia.tensor.e22: 1",
     true, 0, 1, 3},
    {"only the rotation's w of the centre of mass", "box is Physics3D.Charges.Box\nkinematics.local_cm_transform.rotation.w: 1",
     true, 0, 1, 4},
    {"centre of mass moved", "box is Physics3D.Charges.Box\nkinematics.local_cm_transform.position.x: 0.1", true, 0, 1,
     4},
    {"no geometry, zero diagonal", "inertia.mass: 3", false, 11, 0, 0},
    {"only an off-diagonal entry", "inertia.tensor.e01: 1", false, 11, 0, 0},
    {"negative mass skips the tensor test",
     "box is Physics3D.Charges.Box\ninertia.mass: -1\ninertia.tensor.e00: -5", true, 12, 1000, 7},
    {"negative diagonal entry", "inertia.tensor.e00: 1\ninertia.tensor.e11: 1\ninertia.tensor.e22: -1", true, 13, 1, 6},
    {"leading minor not positive",
     "inertia.tensor.e00: 1\ninertia.tensor.e11: 1\ninertia.tensor.e22: 1\ninertia.tensor.e01: 2", true, 13, 1, 6},
    {"determinant zero",
     "inertia.tensor.e00: 1\ninertia.tensor.e11: 1\ninertia.tensor.e22: 1\ninertia.tensor.e01: 1", true, 13, 1, 6},
    {"NaN on the diagonal counts as set", "inertia.tensor.e00: Math.Functions.sqrt(-1)", true, 13, 1, 6},
    {"NaN mass is refused", "box is Physics3D.Charges.Box\ninertia.mass: Math.Functions.sqrt(-1)", true, 0, 1000, 7},
};

std::string indent(const std::string& lines, const std::string& by) {
  std::string out;
  std::size_t start = 0;
  while (start <= lines.size()) {
    auto end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    out += by + lines.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

TEST(MassPropertiesTest, MasksCodesAndSylvester) {
  for (const auto& c : kMassCases) {
    MappedLoad load;
    load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n" + indent(c.body, "        "));
    const auto& errors = load.mapper->getErrorReporter()->getErrors();
    if (c.code == 0) {
      EXPECT_TRUE(errors.empty()) << c.name << ": " << ::testing::PrintToString(load.diagnostics());
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.name << ": " << ::testing::PrintToString(load.diagnostics());
      EXPECT_EQ(errors[0]->getErrorCode(), c.code) << c.name;
    }
    auto body = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("body"));
    ASSERT_EQ(bool(body), c.mapped) << c.name;
    if (!body) {
      EXPECT_TRUE(load.assembly->getRigidBodies().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(body->getMassProperties()->getMass(), c.mass) << c.name;
    EXPECT_EQ(body->getMassProperties()->getAutoGenerateMask(), c.mask) << c.name;
  }
}

TEST(MassPropertiesTest, TensorIsSetByItsDiagonal) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
           "        inertia.tensor.e00: 2\n        inertia.tensor.e11: 3\n        inertia.tensor.e22: 4\n"
           "        inertia.tensor.e01: 0.5\n        inertia.tensor.e10: 0.5\n");
  auto body = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("body"));
  ASSERT_TRUE(body);
  const auto& tensor = body->getMassProperties()->getInertiaTensor();
  EXPECT_EQ(tensor(0, 0), 2);
  EXPECT_EQ(tensor(1, 1), 3);
  EXPECT_EQ(tensor(2, 2), 4);
  EXPECT_EQ(tensor(0, 1), 0.5);
  EXPECT_EQ(tensor(1, 0), 0.5);
}

// A body with a mass but no tensor, beside a box, a ball and a cylinder
// (its axis the engine's Y): the engine computes the tensor of the three
// solids about their common centre of mass, where it also puts the centre,
// with the density that gives the body its mass.
TEST(MassPropertiesTest, ZeroTensorIsComputedFromTheShapes) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: 6\n"
           "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(2, 1, 1)\n"
           "        ball is Physics3D.Charges.Sphere:\n            radius: 0.5\n"
           "            local_transform.position.x: 2\n"
           "        can is Physics3D.Charges.Cylinder:\n            radius: 0.5\n            height: 1\n"
           "            local_transform.position.z: 2\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto body = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("body"));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->getMassProperties()->getAutoGenerateMask(),
            unsigned(zelk::MassProperties::CM_OFFSET | zelk::MassProperties::INERTIA));
  EXPECT_EQ(body->getMassProperties()->getMass(), 6);

  // Volume, centre and own tensor per unit volume of each solid.
  const double pi = std::acos(-1.0);
  struct Solid {
    double volume;
    zelk::Vec3 at, own;
  };
  const Solid solids[] = {
      {2, {0, 0, 0}, {(1 + 1) / 12.0, (4 + 1) / 12.0, (4 + 1) / 12.0}},
      {pi / 6, {2, 0, 0}, {0.1, 0.1, 0.1}},
      {pi / 4, {0, 0, 2}, {(0.75 + 1) / 12, 0.125, (0.75 + 1) / 12}},
  };
  double volume = 0;
  zelk::Vec3 cm;
  for (const Solid& s : solids) {
    volume += s.volume;
    cm += s.at * s.volume;
  }
  cm = cm / volume;
  const double density = 6 / volume;
  double expected[3][3] = {};
  for (const Solid& s : solids) {
    const zelk::Vec3 d = s.at - cm;
    const double m = density * s.volume;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        expected[i][j] += (i == j ? m * s.own[i] + m * d.length2() : 0) - m * d[i] * d[j];
  }
  const zelk::Vec3 centre = body->getCmFrame()->getLocalTranslate();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], cm[i], 1e-12) << i;
  const auto& tensor = body->getMassProperties()->getInertiaTensor();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(tensor(i, j), expected[i][j], 1e-12) << i << j;
}

// A unit cube's corners (x + 2y + 4z) and faces, counter-clockwise seen
// from outside, bottom first and top second.
const std::array<std::array<double, 3>, 8> kCorners = {
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}};
const std::array<std::array<int, 4>, 6> kFaces = {
    {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
using Triangles = std::vector<std::array<int, 3>>;

// The cube's faces as triangles: without the top face when `open`, with it
// turned the wrong way when `turnTop`, and with every triangle written also
// the other way round when `both`.
Triangles cube(bool open = false, bool turnTop = false, bool both = false) {
  Triangles out;
  for (std::size_t f = 0; f < kFaces.size(); ++f) {
    if (open && f == 1) continue;
    const auto& q = kFaces[f];
    for (const std::array<int, 3> t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
      const bool turn = turnTop && f == 1;
      out.push_back(turn ? std::array<int, 3>{t[0], t[2], t[1]} : t);
      if (both) out.push_back({t[0], t[2], t[1]});
    }
  }
  return out;
}

// A TriMesh member `mesh` of the points and triangles.
std::string triMesh(const std::vector<std::array<double, 3>>& points, const Triangles& triangles) {
  std::ostringstream out;
  out << "mesh is Physics3D.Charges.TriMesh:\n    vertices: [";
  for (std::size_t i = 0; i < points.size(); ++i)
    out << (i ? ", " : "") << "Math.Vec3.from_xyz(" << points[i][0] << ", " << points[i][1] << ", " << points[i][2]
        << ")";
  out << "]\n    indices: [";
  for (std::size_t i = 0; i < triangles.size(); ++i)
    out << (i ? ", " : "") << triangles[i][0] << ", " << triangles[i][1] << ", " << triangles[i][2];
  out << "]\n";
  return out.str();
}

std::string cubeMesh(const Triangles& triangles) { return triMesh({kCorners.begin(), kCorners.end()}, triangles); }

// The cube written double-sided as an ASCII STL file.
std::string doubleSidedStl() {
  std::ostringstream out;
  out << "solid cube\n";
  for (const auto& t : cube(false, false, true)) {
    out << "facet normal 0 0 0\nouter loop\n";
    for (int corner : t)
      out << "vertex " << kCorners[corner][0] << " " << kCorners[corner][1] << " " << kCorners[corner][2] << "\n";
    out << "endloop\nendfacet\n";
  }
  out << "endsolid cube\n";
  return out.str();
}

// The edges of a mesh counted the plain way, by the places of their ends
// in an ordered map, against the examination's: every vertex written once
// per triangle (as an unjoined OBJ or STL writes it), a corner at -0 beside
// one at 0, a degenerate triangle and one with an index out of range.
TEST(MassPropertiesTest, MeshEdgesCountedByPlace) {
  for (const auto& [name, triangles] : std::vector<std::pair<const char*, Triangles>>{
           {"closed", cube()}, {"open", cube(true)}, {"turned", cube(false, true)}, {"double", cube(false, false, true)}}) {
    zelk::VectorPOD<zelk::Vec3> vertices;
    zelk::VectorPOD<std::uint32_t> indices;
    for (const auto& t : triangles)
      for (int corner : t) {
        const auto& c = kCorners[corner];
        // -0 where the corner is at 0, every other time.
        const double sign = vertices.size() % 2 ? -1.0 : 1.0;
        vertices.push_back(zelk::Vec3(c[0] * (c[0] ? 1 : sign), c[1] * (c[1] ? 1 : sign), c[2]));
        indices.push_back(static_cast<std::uint32_t>(vertices.size() - 1));
      }
    for (std::uint32_t i : {0u, 0u, 1u, 0u, 1u, 999u}) indices.push_back(i);

    std::map<std::pair<std::array<double, 3>, std::array<double, 3>>, std::pair<int, int>> runs;
    for (const auto& t : triangles)
      for (int k = 0; k < 3; ++k) {
        const auto& from = kCorners[t[k]];
        const auto& to = kCorners[t[(k + 1) % 3]];
        auto& run = runs[std::minmax(from, to)];
        ++(from < to ? run.first : run.second);
      }
    std::size_t open = 0, turned = 0, crowded = 0;
    for (const auto& [edge, run] : runs) {
      const int n = run.first + run.second;
      open += n == 1;
      crowded += n > 2;
      turned += n == 2 && run.first != 1;
    }
    const MeshSurface surface = examineMeshSurface(vertices, indices);
    EXPECT_EQ(surface.openEdges, open) << name;
    EXPECT_EQ(surface.turnedEdges, turned) << name;
    EXPECT_EQ(surface.crowdedEdges, crowded) << name;
    EXPECT_EQ(surface.closed(), std::string(name) == "closed") << name;
    EXPECT_EQ(surface.enclosesVolume(), std::string(name) != "double") << name;
  }
}

// What a body's mass properties make of its geometries' volumes: a mesh
// that encloses none (flat, or written double-sided) cannot give them, and
// the body is refused naming it and the ways out; a body whose geometries
// carry no mass is refused as one without geometries; a mesh that is not
// closed is named in a warning when its volume is used; a mesh nothing is
// computed from is not looked at.
TEST(MassPropertiesTest, GeometriesThatGiveNoVolume) {
  const std::string square = triMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 3}, {0, 3, 2}});
  const std::string tilted = triMesh({{0, 0, 0}, {1, 0, 0.5}, {0, 1, 0.3}, {1, 1, 0.8}}, {{0, 1, 3}, {0, 3, 2}});
  const std::string light = "const Light is Physics.Charges.Material:\n    unique_name: \"light\"\n    density: 0\n";
  struct Case {
    const char* name;
    std::string prelude;  // top-level declarations before the scene
    std::string body;     // the members of `body`
    unsigned long code;   // 0: none; else the body is refused
    std::vector<std::string> words;    // in the diagnostic, or in the one warning
    double mass;                       // of the mapped body
  };
  const Case cases[] = {
      {"closed cube mesh", "", "inertia.mass: 0\n" + cubeMesh(cube()), 0, {}, 1000},
      {"cube written double-sided, mass 1.5", "", "inertia.mass: 1.5\n" + cubeMesh(cube(false, false, true)), 11,
       {"Rigid body Scene.body", "centre of mass and inertia tensor", "mesh Scene.body.mesh encloses no volume",
        "written double-sided", "Give the body a centre of mass (kinematics.local_cm_transform) and an inertia "
        "tensor (inertia.tensor), or a closed mesh"},
       0},
      {"STL cube written double-sided", "",
       "inertia.mass: 1.5\nmesh is Physics3D.Charges.ExternalTriMeshGeometry:\n    path: \"@STL@\"\n", 11,
       {"Rigid body Scene.body", "Scene.body.mesh (file \"DIR/double.stl\") encloses no volume", "double-sided"}, 0},
      {"flat plate", "", "inertia.mass: 0.5\n" + square, 11, {"Scene.body.mesh encloses no volume", "one plane"}, 0},
      {"flat plate turned out of its plane", "", "inertia.mass: 0.5\n" + tilted, 11,
       {"Scene.body.mesh encloses no volume", "one plane"}, 0},
      {"flat plate beside a box", "", "inertia.mass: 0\nbox is Physics3D.Charges.Box\n" + square, 0,
       {"Mesh Scene.body.mesh of Scene.body encloses no volume", "one plane", "adds nothing"}, 1000},
      {"tensor, mass and centre of mass given: the mesh is not used", "",
       "inertia.mass: 2\ninertia.tensor.e00: 1\ninertia.tensor.e11: 1\ninertia.tensor.e22: 1\n"
       "kinematics.local_cm_transform.position.x: 0.5\n" +
           cubeMesh(cube(false, false, true)),
       0, {}, 2},
      {"cube with its top face missing", "", "inertia.mass: 0\n" + cubeMesh(cube(true)), 0,
       {"Mesh Scene.body.mesh of Scene.body is not a closed surface",
        "each shared by two triangles turning the same way", "edges 4 of one triangle only"},
       1000 * 5.0 / 6},
      {"cube with its top face turned", "", "inertia.mass: 0\n" + cubeMesh(cube(false, true)), 0,
       {"Mesh Scene.body.mesh of Scene.body is not a closed surface", "edges 4 of two triangles turning opposite ways"},
       1000 * 4.0 / 6},
      {"box of density 0, mass 2", light, "inertia.mass: 2\nbox is Physics3D.Charges.Box:\n    material: Light\n", 11,
       {"A rigid body without geometries must have explicit mass and inertia tensor"}, 0},
      {"box of no width and ball of radius 0, mass 1", "",
       "inertia.mass: 1\nbox is Physics3D.Charges.Box:\n    size.x: 0\nball is Physics3D.Charges.Sphere:\n    radius: 0\n",
       11, {"A rigid body without geometries must have explicit mass and inertia tensor"}, 0},
      {"box left out of the mass properties, mass 2", "",
       "inertia.mass: 2\nbox is Physics3D.Charges.Box:\n    include_in_mass_properties: false\n", 11,
       {"A rigid body without geometries must have explicit mass and inertia tensor"}, 0},
  };
  for (const Case& c : cases) {
    WarningLog log;
    MappedLoad load;
    std::string body = c.body;
    if (const auto at = body.find("@STL@"); at != std::string::npos)
      body.replace(at, 5, load.scratch.write("double.stl", doubleSidedStl()).string());
    const std::string text =
        c.prelude + "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n" + indent(body, "        ");
    load.map(text);
    const auto diagnostics = load.diagnostics();
    auto engine = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("body"));
    std::vector<std::string> warnings;
    for (const auto& line : log.lines())
      if (line.rfind("warning", 0) == 0) warnings.push_back(line);
    std::string said;
    if (c.code == 0) {
      EXPECT_TRUE(diagnostics.empty()) << c.name << ": " << ::testing::PrintToString(diagnostics);
      ASSERT_TRUE(engine) << c.name;
      EXPECT_NEAR(engine->getMassProperties()->getMass(), c.mass, 1e-9 * c.mass) << c.name;
      EXPECT_EQ(warnings.size(), c.words.empty() ? 0u : 1u) << c.name << ": " << ::testing::PrintToString(warnings);
      if (!warnings.empty()) said = warnings.front();
    } else {
      ASSERT_EQ(diagnostics.size(), 1u) << c.name << ": " << ::testing::PrintToString(diagnostics);
      EXPECT_EQ(load.mapper->getErrorReporter()->getErrors()[0]->getErrorCode(), c.code) << c.name;
      EXPECT_FALSE(engine) << c.name;
      said = diagnostics.front();
      // At the body's line.
      EXPECT_NE(said.find("Model.tavrin:" + std::to_string(c.prelude.empty() ? 2 : 5) + ":"), std::string::npos)
          << c.name << ": " << said;
      EXPECT_TRUE(warnings.empty()) << c.name << ": " << ::testing::PrintToString(warnings);
    }
    for (const auto& word : c.words) EXPECT_NE(said.find(word), std::string::npos) << c.name << ": " << said;
  }
}

TEST(BodyMappingTest, PoseVelocitiesAndMotionControl) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n"
           "    local_transform.rotation: Math.Quat.angle_axis(1.5707963267948966, Math.Vec3.Z_AXIS())\n"
           "    body is Physics3D.Bodies.RigidBody:\n        is_dynamic: false\n"
           "        box is Physics3D.Charges.Box\n"
           "        kinematics.local_transform.position.x: 2\n"
           "        kinematics.initial_local_linear_velocity.x: 1\n"
           "        kinematics.initial_local_angular_velocity.z: 3\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto body = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("body"));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->getName().str(), "Scene.body");
  EXPECT_EQ(body->getMotionControl(), zelk::RigidBody::KINEMATICS);
  EXPECT_EQ(body->getLocalPosition(), zelk::Vec3(2, 0, 0));
  EXPECT_NEAR(body->getVelocity()[0], 0, 1e-12);
  EXPECT_NEAR(body->getVelocity()[1], 1, 1e-12);
  EXPECT_NEAR(body->getAngularVelocity()[2], 3, 1e-12);
  // The body stands in the system's frame: world x of the body is the
  // system's y.
  EXPECT_NEAR(body->getPosition()[1], 2, 1e-12);
}

TEST(BodyMappingTest, RootBodyMapsWithoutSystem) {
  MappedLoad load;
  auto assembly = load.map("Single is Physics3D.Bodies.RigidBody:\n    box is Physics3D.Charges.Box\n"
                           "    kinematics.initial_local_linear_velocity.x: 1\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  ASSERT_EQ(assembly->getRigidBodies().size(), 1u);
  EXPECT_EQ(assembly->getRigidBodies()[0]->getVelocity(), zelk::Vec3(1, 0, 0));
  ASSERT_EQ(assembly->getAssemblies().size(), 1u);
  EXPECT_EQ(assembly->getAssemblies()[0]->getName().str(), "TavrinPowerLine");
  EXPECT_TRUE(load.simulation->getEventListeners().empty());
}

TEST(BodyMappingTest, MarkedConnectorsBecomeOneObserverFrameEach) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
           "        box is Physics3D.Charges.Box\n"
           "        .zelk_observer_frame: true\n"  // on the body, not a connector: ignored
           "        both is Physics3D.Charges.MateConnector:\n            .zelk_observer_frame: true\n"
           "            .zelk_debug_render_frame: true\n            position.x: 1\n"
           "        plain is Physics3D.Charges.MateConnector\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  const auto& frames = load.assembly->getObserverFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->getName().str(), "Scene.body.both");
  EXPECT_EQ(frames[0]->getRigidBody(), load.mapper->lookupZelkRigidBody(load.at<RigidBody>("body")).get());
  EXPECT_EQ(frames[0]->getLocalMatrix().getTranslate(), zelk::Vec3(1, 0, 0));
}

TEST(BodyMappingTest, KinematicLockIsAStarAndMissingBodiesGiveNone) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n"
           "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
           "    b is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
           "    c is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
           "    lock is Physics.KinematicLock:\n        bodies: [a, b, c]\n"
           "    dangling is Physics.KinematicLock:\n        bodies: [a, free]\n"
           "    free is Physics3D.Bodies.RigidBody\n");
  auto lock = load.at<tavrin::Physics::KinematicLock>("lock");
  auto merged = load.mapper->mapKinematicLock(*lock);
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->getEdges().size(), 2u);
  auto a = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("a"));
  EXPECT_EQ(merged->getEdges()[0]->getRigidBody1(), a.get());
  EXPECT_EQ(merged->getEdges()[0]->getRigidBody2(), load.mapper->lookupZelkRigidBody(load.at<RigidBody>("b")).get());
  EXPECT_EQ(merged->getEdges()[1]->getRigidBody1(), a.get());
  EXPECT_EQ(merged->getEdges()[1]->getRigidBody2(), load.mapper->lookupZelkRigidBody(load.at<RigidBody>("c")).get());
  EXPECT_FALSE(load.mapper->mapKinematicLock(*load.at<tavrin::Physics::KinematicLock>("dangling")));
}

TEST(BodyMappingTest, KinematicListNamingAnUnmappedBodyDoesNotThrow) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
           "    free is Physics3D.Bodies.RigidBody\n");
  auto a = load.at<RigidBody>("a");
  EXPECT_NO_THROW(load.mapper->setMotionControl(tavrin::Core::Any(std::static_pointer_cast<tavrin::Core::Object>(a))));
  EXPECT_EQ(load.mapper->lookupZelkRigidBody(a)->getMotionControl(), zelk::RigidBody::KINEMATICS);
  auto free = load.at<RigidBody>("free");
  EXPECT_NO_THROW(load.mapper->setMotionControl(tavrin::Core::Any(std::static_pointer_cast<tavrin::Core::Object>(free))));
  EXPECT_NO_THROW(load.mapper->setMotionControl(tavrin::Core::Any(1.0)));
}

}  // namespace
}  // namespace zelktavrin::test
