// Hand-written additions to the generated class BoolValue (read inside its body).
 public:
  // Replaces the flag held (see RealValue::assign).
  void assign(bool value) { value_ = value; }
