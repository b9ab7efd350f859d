/*
 * Throws the errors for refused native calls and converts between Any arrays and vectors of plain
 * values. Each refuse function puts the name of the call into its message and ends in a throw, so
 * the inline checks in the header need no code for going on after a refusal. The four readers
 * share one loop and differ only in the accessor applied to each element; the writers build an Any
 * array in the other direction.
 */
#include <tavrin/BundleSupport.h>

#include <stdexcept>

namespace tavrin::bundle {

void refuseArgumentCount(const char* call, std::size_t expected, std::size_t given) {
  // With expected 1 and given 0 the text ends "expects 1 argument, 0 given"; with expected 2 it
  // reads "2 arguments".
  throw std::runtime_error(std::string(call) + " expects " + std::to_string(expected) + " argument" +
                           (expected == 1 ? "" : "s") + ", " + std::to_string(given) + " given");
}

void refuseObject(const char* call, std::size_t index, const char* expected) {
  throw std::runtime_error(std::string(call) + ": argument " + std::to_string(index) + " is not a " + expected);
}

void refuseReceiver(const char* call) {
  throw std::runtime_error(std::string(call) + " called on an object of another class");
}

namespace {
// When the accessor throws on an element, the caller gets no partial list, because out is local.
// An empty array gives an empty vector.
template <typename T, typename Read>
std::vector<T> readList(const tavrin::Core::Any& value, Read read) {
  std::vector<T> out;
  const auto& elements = value.asArray();
  out.reserve(elements.size());
  for (const auto& element : elements) out.push_back(read(element));
  return out;
}

template <typename T>
tavrin::Core::Any writeList(const std::vector<T>& values) {
  tavrin::Core::Any::Array out;
  out.reserve(values.size());
  for (const auto& value : values) out.emplace_back(value);
  return tavrin::Core::Any(std::move(out));
}
}  // namespace

std::vector<double> realList(const tavrin::Core::Any& value) {
  return readList<double>(value, [](const tavrin::Core::Any& e) { return e.asReal(); });
}
std::vector<std::int64_t> intList(const tavrin::Core::Any& value) {
  return readList<std::int64_t>(value, [](const tavrin::Core::Any& e) { return e.asInt(); });
}
std::vector<bool> boolList(const tavrin::Core::Any& value) {
  return readList<bool>(value, [](const tavrin::Core::Any& e) { return e.asBool(); });
}
std::vector<std::string> stringList(const tavrin::Core::Any& value) {
  return readList<std::string>(value, [](const tavrin::Core::Any& e) { return e.asString(); });
}

tavrin::Core::Any toArray(const std::vector<double>& values) { return writeList(values); }
tavrin::Core::Any toArray(const std::vector<std::int64_t>& values) { return writeList(values); }
// std::vector<bool> packs its elements, so its iterators need not yield a plain bool; naming the
// type in the loop makes sure Any is built from one.
tavrin::Core::Any toArray(const std::vector<bool>& values) {
  tavrin::Core::Any::Array out;
  out.reserve(values.size());
  for (bool value : values) out.emplace_back(value);
  return tavrin::Core::Any(std::move(out));
}
tavrin::Core::Any toArray(const std::vector<std::string>& values) { return writeList(values); }

}  // namespace tavrin::bundle
