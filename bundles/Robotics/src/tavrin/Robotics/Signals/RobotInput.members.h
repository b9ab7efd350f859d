// Hand-written additions to the generated class RobotInput (read inside its body).
 public:
  /// A command checked against this robot input's targets, with process's
  /// warnings already logged, to be walked by visit in place of the signals
  /// process would make of it. It holds the command (a RobotInputSignal)
  /// and, when some target links back, the merged targets; the robot input
  /// must outlive it.
  struct Expansion {
    std::shared_ptr<const tavrin::Physics::Signals::InputSignal> command;
    std::vector<std::shared_ptr<tavrin::Physics::Signals::Input>> linkedTargets;
    bool targetsLinked = false;
    /// Whether the values, and the control events, go to their targets.
    bool values = false;
    bool events = false;
    std::int64_t booleanType = 0;
  };

  /// What process hands out, one call per signal it would make, in its order.
  class Visitor {
   public:
    /// `index` is the target's position in targets.
    virtual void real(std::size_t index, const std::shared_ptr<tavrin::Physics::Signals::Input>& target,
                      double value) = 0;
    virtual void boolean(std::size_t index, const std::shared_ptr<tavrin::Physics::Signals::Input>& target,
                         bool value) = 0;

   protected:
    ~Visitor() = default;
  };

  /// The checks of process, with the same warnings; nothing to visit for a
  /// signal that is no RobotInputSignal.
  Expansion expand(const std::shared_ptr<tavrin::Physics::Signals::InputSignal>& signal) const;
  /// Hands the expansion's targets and values to the visitor as process
  /// would make signals of them: the values, then the control events.
  void visit(const Expansion& expansion, Visitor& visitor) const;
