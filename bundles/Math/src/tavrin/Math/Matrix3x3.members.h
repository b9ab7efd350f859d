// Hand-written additions to the generated class Matrix3x3 (read inside its body).
 public:
  // The nine elements, row by row.
  void elements(double (&e)[9]) const;
