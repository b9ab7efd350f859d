// Hand-written additions to the generated class RealValue (read inside its body).
 public:
  // Replaces the number held; for a reader that gives a value it alone holds
  // the next reading in place of making a new one.
  void assign(double value) { value_ = value; }
