// Hand-written additions to the generated class Vec3 (read inside its body).
 public:
  // Replaces the three components; for a reader that gives a vector it alone
  // holds the next reading in place of making a new one.
  void assign(double x, double y, double z) {
    x_ = x;
    y_ = y;
    z_ = z;
  }
