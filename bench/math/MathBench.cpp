// Math bundle operations in ns per operation, with the heap allocations each
// makes (allocs/op): Euler conversion, rotation, transform composition and
// application, and a call through a registered wrapper.
#include <benchmark/benchmark.h>

#include <tavrin/EvaluatorContext.h>
#include <tavrin/Math/Bundle.h>

#include "../common/AllocationCounter.h"

namespace {

using namespace tavrin::Math;

// Runs `operation` per iteration and reports the allocations it made.
template <typename Operation>
void measure(benchmark::State& state, Operation operation) {
  long before = bench::allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(operation());
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_Vec3Create(benchmark::State& state) {
  measure(state, [] { return Vec3::from_xyz(1, 2, 3); });
}

void BM_EulerZyxr(benchmark::State& state) {
  double a = 0.1;
  measure(state, [&] { return Quat::from_euler_angles_zyxr(a += 1e-6, 0.2, 0.3); });
}

void BM_QuatRotate(benchmark::State& state) {
  auto q = Quat::from_euler_angles(0.1, 0.2, 0.3);
  auto v = Vec3::from_xyz(1, 2, 3);
  measure(state, [&] { return q->rotate(v); });
}

void BM_TransformCompose(benchmark::State& state) {
  auto a = AffineTransform::from(Vec3::from_xyz(1, 2, 3), Quat::from_euler_angles(0.1, 0.2, 0.3));
  auto b = AffineTransform::from(Vec3::from_xyz(-1, 0, 2), Quat::from_euler_angles_zyxr(0.4, -0.2, 1.0));
  measure(state, [&] { return a * b; });
}

void BM_TransformPoint(benchmark::State& state) {
  auto t = AffineTransform::from(Vec3::from_xyz(1, 2, 3), Quat::from_euler_angles(0.1, 0.2, 0.3));
  auto p = Vec3::from_xyz(4, 5, 6);
  measure(state, [&] { return t->transform_vec3_point(p); });
}

void BM_TransformInverse(benchmark::State& state) {
  auto t = AffineTransform::from(Vec3::from_xyz(1, 2, 3), Quat::from_euler_angles(0.1, 0.2, 0.3));
  measure(state, [&] { return t->inverse(); });
}

void BM_FromAxes(benchmark::State& state) {
  auto a = Vec3::from_xyz(0.2, 0.3, 1), b = Vec3::from_xyz(1, 0.1, 0), p = Vec3::from_xyz(1, 2, 3);
  measure(state, [&] { return AffineTransform::from_axes(a, b, p); });
}

// The path a model takes: the wrapper reads Any arguments and wraps the result.
void BM_WrapperFromEuler(benchmark::State& state) {
  tavrin::Core::EvaluatorContext context;
  Math_register_factories(&context);
  auto wrapper = context.staticMethods.at("Math::Quat::from_euler_angles_xyzs");
  std::vector<tavrin::Core::Any> args{tavrin::Core::Any(0.1), tavrin::Core::Any(0.2), tavrin::Core::Any(0.3)};
  measure(state, [&] { return wrapper(args); });
}

BENCHMARK(BM_Vec3Create);
BENCHMARK(BM_EulerZyxr);
BENCHMARK(BM_QuatRotate);
BENCHMARK(BM_TransformCompose);
BENCHMARK(BM_TransformPoint);
BENCHMARK(BM_TransformInverse);
BENCHMARK(BM_FromAxes);
BENCHMARK(BM_WrapperFromEuler);

}  // namespace
