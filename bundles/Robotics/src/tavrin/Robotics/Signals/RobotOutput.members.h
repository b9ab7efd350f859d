// Hand-written additions to the generated class RobotOutput (read inside its body).
 public:
  // Appends the names that process gathers a step's readings by: those of the
  // joint sources, the object sources and each sensor's outputs, in that
  // order, empty entries skipped. Whoever picks the outputs a robot output
  // needs reads them here. The views are of names of objects this robot
  // output holds, and stay valid while those objects keep their names.
  void appendSourceNames(std::vector<std::string_view>& out) const;

  // What process does, reading the step's signals where they are and
  // indexing them in `index`, which a caller that gathers every step keeps.
  std::shared_ptr<RobotOutputSignal> gather(std::shared_ptr<tavrin::Physics::Signals::Output> output,
                                            const std::vector<std::shared_ptr<tavrin::Physics::Signals::OutputSignal>>& signals,
                                            class SourceIndex& index) const;
