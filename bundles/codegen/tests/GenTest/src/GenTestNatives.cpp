// Natives of the generator's test bundle.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <tavrin/GenTest/Bundle.h>
#include <tavrin/RuntimeContext.h>

namespace tavrin::GenTest {

double Part::scaled(double factor) const { return mass_ * factor; }

std::shared_ptr<Part> Part::make(double mass) {
  auto part = std::make_shared<Part>();
  part->mass_ = mass;
  return part;
}

// Both operands are checked before use because a shared_ptr may be empty, and a throw reaches the
// caller as an error where a dereference would be undefined. The sum is a new part; neither
// operand changes.
std::shared_ptr<Part> operator+(const std::shared_ptr<Part>& a, const std::shared_ptr<Part>& b) {
  if (!a || !b) throw std::runtime_error("GenTest.Part + GenTest.Part: empty operand");
  return Part::make(a->mass() + b->mass());
}

double operator*(double s, const std::shared_ptr<Part>& a) {
  if (!a) throw std::runtime_error("Real * GenTest.Part: empty operand");
  return s * a->mass();
}

std::shared_ptr<Part> operator-(const std::shared_ptr<Part>& a) {
  if (!a) throw std::runtime_error("-GenTest.Part: empty operand");
  return Part::make(-a->mass());
}

std::shared_ptr<Port> Port::of(std::shared_ptr<Powered> source) {
  auto port = std::make_shared<Port>();
  port->source_ = std::move(source);
  return port;
}

// Runs the same code as of; the two differ in the model test's hooks, which let only of receive
// foreign objects as empty pointers.
std::shared_ptr<Port> Port::strict(std::shared_ptr<Powered> source) { return of(std::move(source)); }

std::int64_t GenTest::gauge_limit() const {
  auto held = gauge();
  // Without a gauge the answer is -1.
  return held ? held->limit() : -1;
}

// A probe starts deeper than the model default; natives set such fixed values.
void Probe::construct() { depth_ = 7; }

void Sensor::on_init(const tavrin::RuntimeContext&) {
  // Counts runs instead of setting a flag, so a repeated call shows as 2 where the end-to-end test
  // expects 1.
  ++initCount;
  hadUuidAtInit = !getUuid().empty();
  reading_ = 42;
}

}  // namespace tavrin::GenTest

namespace tavrin::GenTest::Sub {

// Bounds from above only: with limit 3, a value of 5 gives 3, but -4 stays -4.
double Gauge::clamp(double value, double limit) { return std::min(value, limit); }

std::string Gauge::describe() const { return "gauge of " + std::to_string(limit_); }

}  // namespace tavrin::GenTest::Sub
