#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace tavrin::Math::detail {

// Helpers of the Math natives.

// The object behind an operand, or a std::runtime_error naming the operation
// when the reference is empty. Natives read their operands only through it,
// so an unset member or a missing argument never becomes a null dereference.
template <typename T>
const T& deref(const std::shared_ptr<T>& object, const char* operation) {
  if (!object) throw std::runtime_error(std::string(operation) + ": empty operand");
  return *object;
}

// The product of two n×n matrices given row by row: e = x·y. Unrolled: the
// loops cost more than the arithmetic, which keeps its order.
template <int n>
void multiply(const double (&x)[n * n], const double (&y)[n * n], double (&e)[n * n]) {
#pragma GCC unroll 16
  for (int i = 0; i < n * n; ++i) {
    int row = i / n, col = i % n;
    double sum = 0.0;
#pragma GCC unroll 4
    for (int k = 0; k < n; ++k) sum += x[row * n + k] * y[k * n + col];
    e[i] = sum;
  }
}

}  // namespace tavrin::Math::detail
