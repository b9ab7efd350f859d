// Hand-written additions to the generated class Vec3Value (read inside its body).
 public:
  // The vector held as a member (null when it is held through a back-link).
  const std::shared_ptr<tavrin::Math::Vec3>& held_vector() const { return value_; }
