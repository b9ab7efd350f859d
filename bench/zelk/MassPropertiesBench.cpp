// What a read of a body's mass properties costs when they are computed from
// a closed mesh of 10^5 or 10^6 triangles, beside a read of the body's
// position, and what computing them again after a change costs.

#include <zelk/RigidBody.h>
#include <zelkCollide/Geometry.h>

#include <benchmark/benchmark.h>

#include <cstdint>

#include "../common/MeshBall.h"

namespace {

// A body of a given mass whose centre of mass and tensor come from the mesh,
// as a model that gives a mass and leaves the rest to the engine makes it.
struct Body {
  explicit Body(std::int64_t triangles) : body(new zelk::RigidBody("b")), material(new zelk::Material("m")) {
    mesh = bench::meshBall(triangles);
    zelk::ref_ptr<zelkCollide::Geometry> geometry = new zelkCollide::Geometry(mesh.get());
    geometry->setMaterial(material);
    body->add(geometry);
    body->getMassProperties()->setMass(10);
  }
  zelk::RigidBodyRef body;
  zelk::MaterialRef material;
  zelk::ref_ptr<zelkCollide::Trimesh> mesh;
};

void BM_ReadMassProperties(benchmark::State& state) {
  Body b(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(b.body->getMassProperties()->getInertiaTensor()(0, 0));
  state.counters["triangles"] = static_cast<double>(b.mesh->getNumTriangles());
}
BENCHMARK(BM_ReadMassProperties)->Arg(100'000)->Arg(1'000'000);

void BM_ReadCmFrame(benchmark::State& state) {
  Body b(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(b.body->getCmFrame()->getLocalTranslate());
  state.counters["triangles"] = static_cast<double>(b.mesh->getNumTriangles());
}
BENCHMARK(BM_ReadCmFrame)->Arg(100'000)->Arg(1'000'000);

void BM_ReadPosition(benchmark::State& state) {
  Body b(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(b.body->getPosition());
}
BENCHMARK(BM_ReadPosition)->Arg(100'000)->Arg(1'000'000);

// A change the mass properties depend on (the material's density), then a
// read: the whole computation, which a read pays only after such a change.
void BM_ReadAfterChange(benchmark::State& state) {
  Body b(state.range(0));
  double density = 1000;
  for (auto _ : state) {
    b.material->getBulkMaterial()->setDensity(density += 1);
    benchmark::DoNotOptimize(b.body->getMassProperties()->getInertiaTensor()(0, 0));
  }
  state.counters["triangles"] = static_cast<double>(b.mesh->getNumTriangles());
}
BENCHMARK(BM_ReadAfterChange)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
