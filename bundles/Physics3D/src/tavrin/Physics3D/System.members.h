// Hand-written additions to the generated class System (read inside its body).
 private:
  // Set while on_init runs: a system reached again through cyclic object
  // fields during its own initialisation returns at once.
  bool initialising_ = false;

 public:
