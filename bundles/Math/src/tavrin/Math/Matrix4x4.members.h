// Hand-written additions to the generated class Matrix4x4 (read inside its body).
 public:
  // The sixteen elements, row by row.
  void elements(double (&e)[16]) const;
  // A new matrix holding the sixteen elements, row by row.
  static std::shared_ptr<Matrix4x4> fromElements(const double (&e)[16]);
  // The elements of from_vec3_quat(p, q), row by row, written into e.
  static void affineElements(const Vec3& p, const Quat& q, double (&e)[16]);
  // get_affine_rotation of the matrix with the elements e, row by row.
  static std::shared_ptr<Quat> affineRotation(const double (&e)[16]);
