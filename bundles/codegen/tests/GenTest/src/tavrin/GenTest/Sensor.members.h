// Hand-written additions to the generated class Sensor (read inside its body).
 public:
  // How often on_init ran, and whether the object had its UUID by then.
  int initCount = 0;
  bool hadUuidAtInit = false;
