// What the engine computes of a body's mass properties from its geometries
// when the auto-generate mask asks for it: each shape's mass, centre of mass
// and tensor, checked against the closed forms of solids (or a sampling of
// the solid, or the divergence theorem in long double), how a given mass,
// centre of mass or frame shapes the rest, and that what is computed once is
// what a body computed afresh gives after any change.

#include <zelk/RigidBody.h>
#include <zelkCollide/Geometry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

using zelk::AffineMatrix4x4;
using zelk::Quat;
using zelk::Vec3;
using zelkCollide::Geometry;
using zelkCollide::Shape;

constexpr double kPi = std::numbers::pi;

// A body holding one geometry of the shape, placed at `at` in the body, of
// the given density.
zelk::RigidBodyRef bodyWith(Shape* shape, const AffineMatrix4x4& at = {}, double density = 1000) {
  zelk::RigidBodyRef body = new zelk::RigidBody("b");
  zelk::ref_ptr<Geometry> geometry = new Geometry(shape);
  zelk::MaterialRef material = new zelk::Material("m");
  material->getBulkMaterial()->setDensity(density);
  geometry->setMaterial(material);
  body->add(geometry, at);
  return body;
}

void expectTensor(const zelk::SPDMatrix3x3& tensor, const zelk::Matrix3x3& expected, double tolerance,
                  const std::string& what) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(tensor(i, j), expected(i, j), tolerance) << what << " (" << i << j << ")";
}

// The mass, centre of mass and tensor about it of a solid given by its
// membership test within a bounding box, by sampling a grid of cells.
struct Sampled {
  double mass = 0;
  Vec3 cm;
  zelk::Matrix3x3 tensor{0, 0, 0, 0, 0, 0, 0, 0, 0};
};
Sampled sample(const std::function<bool(const Vec3&)>& inside, const Vec3& low, const Vec3& high, double density,
               int n = 120) {
  Sampled s;
  const Vec3 step = (high - low) / n;
  const double cell = step.x() * step.y() * step.z() * density;
  Vec3 first;
  zelk::Matrix3x3 second(0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const Vec3 p = low + Vec3((i + 0.5) * step.x(), (j + 0.5) * step.y(), (k + 0.5) * step.z());
        if (!inside(p)) continue;
        s.mass += cell;
        first += p * cell;
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) second(a, b) += cell * p[a] * p[b];
      }
  s.cm = first / s.mass;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) second(a, b) -= s.mass * s.cm[a] * s.cm[b];
  const double trace = second(0, 0) + second(1, 1) + second(2, 2);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) s.tensor(a, b) = (a == b ? trace : 0) - second(a, b);
  return s;
}

// A box of half extents h centred at c as twelve triangles, wound outwards
// or (inverted) inwards.
zelk::ref_ptr<zelkCollide::Trimesh> boxMesh(const Vec3& h, const Vec3& c, bool inverted = false) {
  zelk::VectorPOD<Vec3> v;
  for (int i = 0; i < 8; ++i)
    v.push_back(c + Vec3((i & 1 ? 1 : -1) * h.x(), (i & 2 ? 1 : -1) * h.y(), (i & 4 ? 1 : -1) * h.z()));
  const std::uint32_t faces[][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  zelk::VectorPOD<std::uint32_t> indices;
  for (const auto& f : faces) {
    const std::uint32_t tri[] = {f[0], f[1], f[2], f[0], f[2], f[3]};
    for (int t = 0; t < 6; t += 3) {
      indices.push_back(tri[t]);
      indices.push_back(inverted ? tri[t + 2] : tri[t + 1]);
      indices.push_back(inverted ? tri[t + 1] : tri[t + 2]);
    }
  }
  return new zelkCollide::Trimesh(std::move(v), std::move(indices));
}

// Each shape alone, at a turned and moved place in the body, against the
// sampled solid at that place: mass, centre of mass and tensor in the body
// frame (the centre-of-mass frame keeps the body's axes).
TEST(MassProperties, EachShapeAsTheSolidItBounds) {
  const Quat turn(0.3, Vec3(1, 2, 3));
  const AffineMatrix4x4 at(turn, Vec3(0.4, -0.2, 1.5));
  const Quat back = turn.conj();
  auto local = [&](const Vec3& p) { return back.rotate(p - Vec3(0.4, -0.2, 1.5)); };
  struct Case {
    const char* name;
    zelk::ref_ptr<Shape> shape;
    std::function<bool(const Vec3&)> inside;  // in the shape's frame
    double radius;                            // of a ball around the shape
  };
  const Case cases[] = {
      {"box", new zelkCollide::Box(0.3, 0.2, 0.1),
       [](const Vec3& p) { return std::abs(p.x()) < 0.3 && std::abs(p.y()) < 0.2 && std::abs(p.z()) < 0.1; }, 0.4},
      {"sphere", new zelkCollide::Sphere(0.25), [](const Vec3& p) { return p.length() < 0.25; }, 0.25},
      {"cylinder along Y", new zelkCollide::Cylinder(0.2, 0.5),
       [](const Vec3& p) { return std::hypot(p.x(), p.z()) < 0.2 && std::abs(p.y()) < 0.25; }, 0.33},
      {"capsule along Y", new zelkCollide::Capsule(0.1, 0.4),
       [](const Vec3& p) {
         const double y = std::max(0.0, std::abs(p.y()) - 0.2);
         return p.x() * p.x() + y * y + p.z() * p.z() < 0.01;
       },
       0.31},
      {"closed mesh of a box off its origin", boxMesh(Vec3(0.3, 0.2, 0.1), Vec3(0.05, 0, 0)),
       [](const Vec3& p) { return std::abs(p.x() - 0.05) < 0.3 && std::abs(p.y()) < 0.2 && std::abs(p.z()) < 0.1; },
       0.45},
  };
  for (const Case& c : cases) {
    zelk::RigidBodyRef body = bodyWith(c.shape.get(), at, 800);
    const zelk::MassProperties* properties = body->getMassProperties();
    const Vec3 centre(0.4, -0.2, 1.5), r(c.radius, c.radius, c.radius);
    Sampled expected = sample([&](const Vec3& p) { return c.inside(local(p)); }, centre - r, centre + r, 800);
    EXPECT_NEAR(properties->getMass(), expected.mass, 5e-3 * expected.mass) << c.name;
    const Vec3 cm = body->getCmFrame()->getLocalTranslate();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cm[i], expected.cm[i], 5e-3 * c.radius) << c.name;
    double scale = 0;
    for (int i = 0; i < 3; ++i) scale = std::max(scale, expected.tensor(i, i));
    expectTensor(properties->getInertiaTensor(), expected.tensor, 5e-3 * scale, c.name);
  }
}

// The closed forms exactly: a box, a ball and a cylinder at their own
// centres; a mesh is the solid whichever way it is wound.
TEST(MassProperties, ClosedFormsOfBoxBallCylinderAndMesh) {
  {
    zelk::RigidBodyRef box = bodyWith(new zelkCollide::Box(0.5, 1, 1.5));
    const double m = 1000 * 1 * 2 * 3;
    EXPECT_DOUBLE_EQ(box->getMassProperties()->getMass(), m);
    expectTensor(box->getMassProperties()->getInertiaTensor(),
                 zelk::Matrix3x3::diag(Vec3(4 + 9, 1 + 9, 1 + 4) * (m / 12)), 1e-9 * m, "box");
  }
  {
    zelk::RigidBodyRef ball = bodyWith(new zelkCollide::Sphere(2));
    const double m = 1000 * 4.0 / 3.0 * kPi * 8;
    EXPECT_DOUBLE_EQ(ball->getMassProperties()->getMass(), m);
    expectTensor(ball->getMassProperties()->getInertiaTensor(), zelk::Matrix3x3::diag(Vec3(1, 1, 1) * (0.4 * m * 4)),
                 1e-9 * m, "ball");
  }
  {
    zelk::RigidBodyRef cylinder = bodyWith(new zelkCollide::Cylinder(1, 2));
    const double m = 1000 * kPi * 2;
    EXPECT_DOUBLE_EQ(cylinder->getMassProperties()->getMass(), m);
    const double across = m * (3 * 1 + 4) / 12;
    expectTensor(cylinder->getMassProperties()->getInertiaTensor(),
                 zelk::Matrix3x3::diag(Vec3(across, m / 2, across)), 1e-9 * m, "cylinder");
  }
  for (bool inverted : {false, true}) {
    zelk::RigidBodyRef mesh = bodyWith(boxMesh(Vec3(0.5, 1, 1.5), Vec3(10, 20, 30), inverted).get());
    const double m = 1000 * 6;
    EXPECT_NEAR(mesh->getMassProperties()->getMass(), m, 1e-9 * m) << inverted;
    const Vec3 cm = mesh->getCmFrame()->getLocalTranslate();
    EXPECT_NEAR((cm - Vec3(10, 20, 30)).length(), 0, 1e-9) << inverted;
    expectTensor(mesh->getMassProperties()->getInertiaTensor(),
                 zelk::Matrix3x3::diag(Vec3(4 + 9, 1 + 9, 1 + 4) * (m / 12)), 1e-9 * m,
                 inverted ? "inverted mesh" : "mesh");
  }
}

// Two geometries of different densities, one of them a group: masses add,
// the centre of mass is their weighted mean, the tensors add about it
// (parallel axes), and a geometry without mass properties counts for nothing.
TEST(MassProperties, GeometriesAddAboutTheirCommonCentre) {
  zelk::RigidBodyRef body = new zelk::RigidBody("b");
  zelk::MaterialRef heavy = new zelk::Material("heavy");
  heavy->getBulkMaterial()->setDensity(2000);
  zelk::ref_ptr<Geometry> cube = new Geometry(new zelkCollide::Box(0.5, 0.5, 0.5));  // 1 m³, 1000 kg
  zelk::ref_ptr<Geometry> grouped = new Geometry();
  zelk::ref_ptr<zelkCollide::Group> group = new zelkCollide::Group();
  group->addChild(new zelkCollide::Box(0.5, 0.5, 0.5), AffineMatrix4x4::translate(0, 1, 0));
  grouped->add(group, AffineMatrix4x4::translate(0, 0, 1));  // its cube at (2, 1, 1) in the body, 2000 kg
  grouped->setMaterial(heavy);
  zelk::ref_ptr<Geometry> ghost = new Geometry(new zelkCollide::Sphere(5));
  ghost->setEnableMassProperties(false);
  body->add(cube);
  body->add(grouped, AffineMatrix4x4::translate(2, 0, 0));
  body->add(ghost, AffineMatrix4x4::translate(-9, 0, 0));
  const zelk::MassProperties* properties = body->getMassProperties();
  EXPECT_DOUBLE_EQ(properties->getMass(), 3000);
  const Vec3 cm = body->getCmFrame()->getLocalTranslate();
  EXPECT_NEAR((cm - Vec3(4.0 / 3, 2.0 / 3, 2.0 / 3)).length(), 0, 1e-12);
  // Each cube's own tensor m/6·1, and each mass at its offset d from the centre: m(|d|²·1 − d dᵀ).
  zelk::Matrix3x3 expected(0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (auto [m, p] : {std::pair{1000.0, Vec3(0, 0, 0)}, std::pair{2000.0, Vec3(2, 1, 1)}}) {
    const Vec3 d = p - cm;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) expected(i, j) += (i == j ? m / 6 + m * d.length2() : 0) - m * d[i] * d[j];
  }
  expectTensor(properties->getInertiaTensor(), expected, 1e-9, "two cubes");
}

// What is given stays and shapes what is computed: a given mass scales the
// tensor to it; a given centre of mass is where the tensor is taken; a turned
// centre-of-mass frame has the tensor in its axes; without geometries, or
// with nothing to compute, the values stay as set.
TEST(MassProperties, GivenQuantitiesStayAndShapeTheRest) {
  const Vec3 h(0.5, 1, 1.5);
  const double m = 1000 * 6;
  const Vec3 own = Vec3(4 + 9, 1 + 9, 1 + 4) * (1.0 / 12);  // per kg, about the centre
  {
    zelk::RigidBodyRef body = bodyWith(new zelkCollide::Box(h));
    body->getMassProperties()->setMass(3, false);
    EXPECT_EQ(body->getMassProperties()->getMass(), 3);
    expectTensor(body->getMassProperties()->getInertiaTensor(), zelk::Matrix3x3::diag(own * 3), 1e-12, "given mass");
  }
  {
    zelk::RigidBodyRef body = bodyWith(new zelkCollide::Box(h));
    body->getMassProperties()->setAutoGenerateMask(zelk::MassProperties::MASS | zelk::MassProperties::INERTIA);
    body->getCmFrame()->setLocalTranslate(Vec3(0, 0, 2));
    EXPECT_EQ(body->getCmFrame()->getLocalTranslate(), Vec3(0, 0, 2));
    expectTensor(body->getMassProperties()->getInertiaTensor(),
                 zelk::Matrix3x3::diag(own * m + Vec3(4, 4, 0) * m), 1e-9 * m, "given centre of mass");
  }
  {
    zelk::RigidBodyRef body = bodyWith(new zelkCollide::Box(h));
    body->getCmFrame()->setLocalRotate(Quat(kPi / 2, Vec3(0, 0, 1)));
    expectTensor(body->getMassProperties()->getInertiaTensor(), zelk::Matrix3x3::diag(Vec3(own.y(), own.x(), own.z()) * m),
                 1e-9 * m, "turned centre-of-mass frame");
  }
  {
    zelk::RigidBodyRef empty = new zelk::RigidBody("b");
    EXPECT_EQ(empty->getMassProperties()->getMass(), 1);
    EXPECT_EQ(empty->getMassProperties()->getInertiaTensor(), zelk::SPDMatrix3x3());
    zelk::RigidBodyRef given = bodyWith(new zelkCollide::Box(h));
    given->getMassProperties()->setMass(2);
    given->getMassProperties()->setInertiaTensor(zelk::SPDMatrix3x3(Vec3(1, 2, 3)));
    given->getMassProperties()->setAutoGenerateMask(0);
    given->getCmFrame()->setLocalTranslate(Vec3(1, 1, 1));
    EXPECT_EQ(given->getMassProperties()->getMass(), 2);
    EXPECT_EQ(given->getMassProperties()->getInertiaTensor(), zelk::SPDMatrix3x3(Vec3(1, 2, 3)));
    EXPECT_EQ(given->getCmFrame()->getLocalTranslate(), Vec3(1, 1, 1));
  }
}

// The largest magnitude among a tensor's entries.
double largest(const zelk::Matrix3x3& m) {
  double out = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out = std::max(out, std::abs(m(i, j)));
  return out;
}

// A closed, irregular hexahedron about `c`: the box mesh with each corner
// moved its own way, so that its tensor has off-diagonal entries.
zelk::ref_ptr<zelkCollide::Trimesh> irregularBlock(const Vec3& c) {
  zelk::ref_ptr<zelkCollide::Trimesh> mesh = boxMesh(Vec3(0.5, 0.3, 0.2), c);
  const Vec3 moves[] = {{0.1, 0, -0.05}, {0.2, 0.1, 0}, {0, -0.1, 0.1}, {-0.15, 0.05, 0.02},
                        {0.05, 0.2, -0.1}, {0, 0, 0.3}, {-0.1, -0.1, 0}, {0.12, -0.04, 0.07}};
  for (std::size_t i = 0; i < 8; ++i) mesh->setVertex(i, mesh->getVertices()[i] + moves[i]);
  return mesh;
}

// Mass, centre and tensor about the centre of a closed mesh of density
// `density`, by the divergence theorem in long double, with every tetrahedron
// taken from the mesh's first vertex.
struct Solid {
  long double mass = 0;
  std::array<long double, 3> centre{};
  std::array<std::array<long double, 3>, 3> tensor{};
};
Solid divergenceTheorem(const zelkCollide::Trimesh& mesh, long double density) {
  const auto& vertices = mesh.getVertices();
  const auto& indices = mesh.getIndices();
  auto point = [&](std::uint32_t i) {
    return std::array<long double, 3>{static_cast<long double>(vertices[i].x()) - vertices[0].x(),
                                      static_cast<long double>(vertices[i].y()) - vertices[0].y(),
                                      static_cast<long double>(vertices[i].z()) - vertices[0].z()};
  };
  long double volume = 0;
  std::array<long double, 3> first{};
  std::array<std::array<long double, 3>, 3> second{};
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    const auto a = point(indices[t]), b = point(indices[t + 1]), c = point(indices[t + 2]);
    const long double v = (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
    volume += v;
    for (int i = 0; i < 3; ++i) {
      first[i] += v * (a[i] + b[i] + c[i]) / 4;
      for (int j = 0; j < 3; ++j)
        second[i][j] += v / 20 * (a[i] * a[j] + b[i] * b[j] + c[i] * c[j] + (a[i] + b[i] + c[i]) * (a[j] + b[j] + c[j]));
    }
  }
  Solid s;
  s.mass = volume * density;
  std::array<long double, 3> d{};
  for (int i = 0; i < 3; ++i) {
    d[i] = first[i] / volume;
    s.centre[i] = d[i] + static_cast<long double>(vertices[0][i]);
  }
  long double trace = 0;
  std::array<std::array<long double, 3>, 3> c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = density * (second[i][j] - volume * d[i] * d[j]);
  trace = c[0][0] + c[1][1] + c[2][2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.tensor[i][j] = (i == j ? trace : 0) - c[i][j];
  return s;
}

// An irregular closed mesh near its body's origin and the same mesh a
// million metres away, against the divergence theorem in long double.
TEST(MassProperties, MeshAgainstTheDivergenceTheoremInLongDouble) {
  for (const Vec3& at : {Vec3(0.3, -0.2, 0.1), Vec3(1e6, -2e5, 7e5)}) {
    zelk::ref_ptr<zelkCollide::Trimesh> mesh = irregularBlock(at);
    const Solid expected = divergenceTheorem(*mesh, 800);
    zelk::RigidBodyRef body = bodyWith(mesh.get(), {}, 800);
    const zelk::MassProperties* properties = body->getMassProperties();
    EXPECT_NEAR(properties->getMass(), static_cast<double>(expected.mass), 1e-12 * expected.mass);
    const Vec3 cm = body->getCmFrame()->getLocalTranslate();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cm[i], static_cast<double>(expected.centre[i]), 1e-12 * (1 + std::abs(at[i])));
    zelk::Matrix3x3 tensor;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) tensor(i, j) = static_cast<double>(expected.tensor[i][j]);
    expectTensor(properties->getInertiaTensor(), tensor, 1e-9 * largest(tensor), "irregular block");
    EXPECT_GT(std::min({std::abs(tensor(0, 1)), std::abs(tensor(0, 2)), std::abs(tensor(1, 2))}),
              1e-3 * largest(tensor));
  }
}

// A 1 m box far from its body's origin, alone and beside another 2 m away,
// placed in a turned geometry or written as a mesh out there: its tensor
// about the centre of mass is the closed form (turned, and with the parallel
// axes of the pair) to a billionth at any distance up to 10^6 m.
TEST(MassProperties, FarFromTheBodyOriginNoDigitsAreLost) {
  const Quat turn(0.7, Vec3(1, -2, 0.5));
  const Vec3 h(0.5, 0.3, 0.2);
  const double m = 1000 * 8 * h.x() * h.y() * h.z();
  const zelk::Matrix3x3 own = zelk::Matrix3x3::diag(
      Vec3(h.y() * h.y() + h.z() * h.z(), h.x() * h.x() + h.z() * h.z(), h.x() * h.x() + h.y() * h.y()) * (m / 3));
  // R·I·Rᵀ with R the column-vector matrix of `turn`.
  zelk::Matrix3x3 r;
  for (int j = 0; j < 3; ++j) {
    const Vec3 column = turn.rotate(Vec3(j == 0, j == 1, j == 2));
    for (int i = 0; i < 3; ++i) r(i, j) = column[i];
  }
  const zelk::Matrix3x3 turned = r * own * r.transpose();
  for (double distance : {1e3, 1e4, 1e6}) {
    const Vec3 far(distance, -0.6 * distance, 0.8 * distance);
    {
      zelk::RigidBodyRef body = bodyWith(new zelkCollide::Box(h), AffineMatrix4x4(turn, far));
      expectTensor(body->getMassProperties()->getInertiaTensor(), turned, 1e-9 * largest(turned),
                   "turned box at " + std::to_string(distance));
      EXPECT_EQ(body->getCmFrame()->getLocalTranslate(), far);
    }
    {
      zelk::RigidBodyRef body = bodyWith(boxMesh(h, far).get());
      expectTensor(body->getMassProperties()->getInertiaTensor(), own, 1e-9 * largest(own),
                   "mesh at " + std::to_string(distance));
    }
    {
      // Two boxes 2 m apart along X: each its own tensor plus m·1² about
      // the Y and Z axes through their common centre.
      zelk::RigidBodyRef body = bodyWith(new zelkCollide::Box(h), AffineMatrix4x4::translate(far - Vec3(1, 0, 0)));
      zelk::ref_ptr<Geometry> other = new Geometry(new zelkCollide::Box(h));
      body->add(other, AffineMatrix4x4::translate(far + Vec3(1, 0, 0)));
      zelk::Matrix3x3 pair = own;
      for (int i = 0; i < 3; ++i) pair(i, i) *= 2;
      pair(1, 1) += 2 * m;
      pair(2, 2) += 2 * m;
      expectTensor(body->getMassProperties()->getInertiaTensor(), pair, 1e-9 * largest(pair),
                   "pair at " + std::to_string(distance));
      EXPECT_NEAR((body->getCmFrame()->getLocalTranslate() - far).length(), 0, 1e-15 * distance);
    }
  }
}

// A mesh whose faces cancel out (a closed box written double-sided, every
// face also the other way round) bounds no volume: alone it leaves the body
// with what was set; beside a box it adds nothing.
TEST(MassProperties, MeshWrittenDoubleSidedBoundsNothing) {
  auto doubleSided = [] {
    zelk::ref_ptr<zelkCollide::Trimesh> outwards = boxMesh(Vec3(0.4, 0.3, 0.2), Vec3(0.1, 0.2, 0.3));
    zelk::ref_ptr<zelkCollide::Trimesh> inwards = boxMesh(Vec3(0.4, 0.3, 0.2), Vec3(0.1, 0.2, 0.3), true);
    zelk::VectorPOD<Vec3> vertices = outwards->getVertices();
    zelk::VectorPOD<std::uint32_t> indices = outwards->getIndices();
    for (std::uint32_t i : inwards->getIndices()) indices.push_back(i);
    return zelk::ref_ptr<zelkCollide::Trimesh>(new zelkCollide::Trimesh(std::move(vertices), std::move(indices)));
  };
  zelk::RigidBodyRef alone = bodyWith(doubleSided().get());
  alone->getMassProperties()->setMass(1.5);
  EXPECT_EQ(alone->getMassProperties()->getMass(), 1.5);
  EXPECT_EQ(alone->getMassProperties()->getInertiaTensor(), zelk::SPDMatrix3x3());
  EXPECT_EQ(alone->getCmFrame()->getLocalTranslate(), Vec3());

  zelk::RigidBodyRef beside = bodyWith(new zelkCollide::Box(0.5, 0.5, 0.5));
  beside->add(new Geometry(doubleSided().get()));
  EXPECT_DOUBLE_EQ(beside->getMassProperties()->getMass(), 1000);
  expectTensor(beside->getMassProperties()->getInertiaTensor(), zelk::Matrix3x3::diag(Vec3(1, 1, 1) * (1000.0 / 6)),
               1e-9, "box beside a double-sided mesh");
}

// What a body computed once is what a body built the same way and computed
// afresh gives, after each kind of change to what the computation depends
// on: the change is seen through the cached values, never a stale one.
TEST(MassProperties, ComputedOnceAndAfreshAfterEachChange) {
  struct Scene {
    zelk::RigidBodyRef body;
    zelk::ref_ptr<Geometry> box, grouped;
    zelk::ref_ptr<zelkCollide::Box> boxShape;
    zelk::ref_ptr<zelkCollide::Group> group;
    zelk::ref_ptr<zelkCollide::Trimesh> mesh;
    zelk::ref_ptr<zelkCollide::Sphere> ball;
    zelk::MaterialRef steel;
  };
  auto build = [] {
    Scene s;
    s.body = new zelk::RigidBody("b");
    s.steel = new zelk::Material("steel");
    s.steel->getBulkMaterial()->setDensity(7800);
    s.boxShape = new zelkCollide::Box(0.2, 0.1, 0.3);
    s.box = new Geometry(s.boxShape.get());
    s.box->setMaterial(s.steel);
    s.body->add(s.box, AffineMatrix4x4(Quat(0.4, Vec3(0, 1, 1)), Vec3(0.5, 0, 0)));
    s.group = new zelkCollide::Group();
    s.mesh = boxMesh(Vec3(0.1, 0.2, 0.1), Vec3(0, 0, 0.4));
    s.ball = new zelkCollide::Sphere(0.15);
    s.group->addChild(s.mesh, AffineMatrix4x4::translate(0, 0.3, 0));
    s.group->addChild(s.ball, AffineMatrix4x4::translate(-0.2, 0, 0));
    s.grouped = new Geometry();
    s.grouped->add(s.group, AffineMatrix4x4::rotate(Quat(0.3, Vec3(1, 0, 0))));
    s.body->add(s.grouped, AffineMatrix4x4::translate(0, -0.4, 0.1));
    return s;
  };
  const std::pair<const char*, std::function<void(Scene&)>> changes[] = {
      {"box resized", [](Scene& s) { s.boxShape->setHalfExtents(Vec3(0.3, 0.1, 0.3)); }},
      {"mesh vertex moved", [](Scene& s) { s.mesh->setVertex(7, Vec3(0.2, 0.3, 0.6)); }},
      {"ball moved in its group", [](Scene& s) { s.ball->setLocalTransform(AffineMatrix4x4::translate(0.2, 0, 0)); }},
      {"child added to the group",
       [](Scene& s) { s.group->addChild(new zelkCollide::Box(0.1, 0.1, 0.1), AffineMatrix4x4::translate(0, 0, -1)); }},
      {"child removed from the group", [](Scene& s) { s.group->removeChild(s.ball); }},
      {"shape added to a geometry", [](Scene& s) { s.box->add(new zelkCollide::Sphere(0.1), AffineMatrix4x4::translate(1, 0, 0)); }},
      {"shape removed from a geometry", [](Scene& s) { s.grouped->remove(s.mesh); }},
      {"geometry moved", [](Scene& s) { s.box->setLocalTransform(AffineMatrix4x4::translate(0, 0, 2)); }},
      {"geometry frame turned", [](Scene& s) { s.grouped->getFrame()->setLocalRotate(Quat(1.1, Vec3(0, 0, 1))); }},
      {"geometry left out of the mass", [](Scene& s) { s.box->setEnableMassProperties(false); }},
      {"geometry given another material", [](Scene& s) { s.grouped->setMaterial(s.steel); }},
      {"material's density changed", [](Scene& s) { s.steel->getBulkMaterial()->setDensity(2700); }},
      {"material's density made 0", [](Scene& s) { s.steel->getBulkMaterial()->setDensity(0); }},
      {"geometry added to the body", [](Scene& s) { s.body->add(new Geometry(new zelkCollide::Capsule(0.1, 0.5))); }},
      {"geometry removed from the body", [](Scene& s) { s.body->remove(s.grouped); }},
      {"every geometry removed",
       [](Scene& s) {
         s.body->remove(s.grouped);
         s.body->remove(s.box);
       }},
      {"mass given", [](Scene& s) { s.body->getMassProperties()->setMass(3); }},
      {"tensor given", [](Scene& s) { s.body->getMassProperties()->setInertiaTensor(zelk::SPDMatrix3x3(Vec3(1, 2, 3))); }},
      {"mask cleared", [](Scene& s) { s.body->getMassProperties()->setAutoGenerateMask(0); }},
      {"centre of mass given",
       [](Scene& s) {
         s.body->getMassProperties()->setAutoGenerateMask(zelk::MassProperties::MASS | zelk::MassProperties::INERTIA);
         s.body->getCmFrame()->setLocalTranslate(Vec3(0.1, 0.1, 0.1));
       }},
      {"centre-of-mass frame turned", [](Scene& s) { s.body->getCmFrame()->setLocalRotate(Quat(0.5, Vec3(1, 1, 0))); }},
  };
  for (const auto& [name, change] : changes) {
    Scene cached = build();
    const zelk::MassProperties before = *cached.body->getMassProperties();
    const AffineMatrix4x4 cmBefore = cached.body->getCmFrame()->getLocalMatrix();
    change(cached);
    Scene fresh = build();
    change(fresh);
    // The fresh body computes here for the first time; the cached one again.
    const zelk::MassProperties expected = *fresh.body->getMassProperties();
    const zelk::MassProperties seen = *cached.body->getMassProperties();
    const AffineMatrix4x4 cm = cached.body->getCmFrame()->getLocalMatrix();
    EXPECT_EQ(seen.getMass(), expected.getMass()) << name;
    EXPECT_EQ(seen.getInertiaTensor(), expected.getInertiaTensor()) << name;
    EXPECT_EQ(cm, fresh.body->getCmFrame()->getLocalMatrix()) << name;
    // Each change is one the values show.
    EXPECT_TRUE(seen.getMass() != before.getMass() || seen.getInertiaTensor() != before.getInertiaTensor() ||
                cm != cmBefore)
        << name;
  }
}

}  // namespace
