// Hand-written additions to the generated class ValueOutputSignal (read inside its body).
 public:
  // Gives `signal` the reading `value` in place when it can stand for a new
  // signal made by create(Kind::create(value), output): no one else holds the
  // signal or its value, the value is exactly of the class `kind` (a kind of
  // RealValue) and the source is `output`. Whether it did; a reader that sends
  // the same outputs every step keeps its signals and makes one only when
  // this fails, so a signal someone kept is never changed.
  static bool refill_real(const std::shared_ptr<ValueOutputSignal>& signal, const tavrin::Core::ClassRecord& kind,
                          double value, const Output* output);
  // The same for a kind of Vec3Value, whose vector no one else may hold either.
  static bool refill_vec3(const std::shared_ptr<ValueOutputSignal>& signal, const tavrin::Core::ClassRecord& kind,
                          double x, double y, double z, const Output* output);
  // The same for a BoolValue.
  static bool refill_bool(const std::shared_ptr<ValueOutputSignal>& signal, bool value, const Output* output);

 private:
  // The signal's value when the refills above may write into it; else null.
  static Value* refillable(const std::shared_ptr<ValueOutputSignal>& signal, const tavrin::Core::ClassRecord& kind,
                           const Output* output);
