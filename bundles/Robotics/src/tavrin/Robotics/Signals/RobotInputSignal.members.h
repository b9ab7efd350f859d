// Hand-written additions to the generated class RobotInputSignal (read inside its body).
 public:
  /// The values as values() gives them, without a copy while none links
  /// back to the command (else merged into `merged`).
  const std::vector<std::shared_ptr<tavrin::Physics::Signals::RealValue>>& valuesView(
      std::vector<std::shared_ptr<tavrin::Physics::Signals::RealValue>>& merged) const;
  const std::vector<bool>& controlEventsView() const { return control_events_; }
