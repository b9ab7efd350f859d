// What the engine computes of a body's mass properties from its geometries
// when the auto-generate mask asks for it: each shape's mass, centre of mass
// and tensor, checked against the closed forms of solids (or a sampling of
// the solid), and how a given mass, centre of mass or frame shapes the rest.

#include <zelk/RigidBody.h>
#include <zelkCollide/Geometry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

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

}  // namespace
