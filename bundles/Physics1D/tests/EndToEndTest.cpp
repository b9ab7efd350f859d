// Models of the bundle through the language context: the sources' defaults
// reach the native objects, and the carriers are the sources of their own
// signals.
#include "LoadSupport.h"
#include "Physics1DTestSupport.h"

namespace tavrin::Physics1D::test {
namespace {

// Loads one small model from text and checks the objects that come out of it, first their values
// and then the links between signals and their carriers. Both tests load the same text into a Load
// of their own and stop at once if loading fails or leaves a diagnostic, since the lookups by path
// that follow rely on a complete tree. The model sets a few values itself, such as the wheel's
// inertia of 0.25, so that set values can be told apart from defaults.
const char* kLine = R"(Line is Physics.System:
    cart is Physics1D.Bodies.LinearBody
    wheel is Physics1D.Bodies.RotationalBody:
        inertia.inertia: 0.25
        kinematics.velocity: 2
        at is Physics1D.Charges.RotationalConnector
    free is Physics1D.Bodies.Body
    hub is Physics1D.Bodies.RotationalBody:
        at is Physics1D.Charges.RotationalConnector
    coupling is Physics1D.Interactions.Mate:
        charges: [wheel.at, hub.at]
    spin is Physics1D.Interactions.RotationalVelocityMotor:
        charges: [wheel.at, hub.at]
        target_speed: 3
)";

TEST(Physics1DEndToEndTest, DefaultsOfTheSources) {
  Load line;
  ASSERT_TRUE(line.load(kLine));
  ASSERT_EQ(line.diagnostics(), "");
  // Every body has a positive inertia and starts at rest at zero, with
  // kinematics of its kind.
  for (const char* path : {"cart", "wheel", "free", "hub"}) {
    // All four are read through their common base, so one loop serves the plain, the linear and
    // the rotational bodies; the assertion stops before an empty inertia would be dereferenced.
    auto body = line.at<Bodies::Body>(path);
    ASSERT_TRUE(body && body->inertia() && body->kinematics()) << path;
    EXPECT_GT(body->inertia()->inertia(), 0) << path;
  }
  // Looked up as LinearBody because position belongs to LinearKinematics, which the getter of the
  // plain Body does not promise.
  EXPECT_EQ(line.at<Bodies::LinearBody>("cart")->kinematics()->position(), 0.0);
  EXPECT_EQ(line.at<Bodies::LinearBody>("cart")->kinematics()->velocity(), 0.0);
  EXPECT_EQ(line.at<Bodies::RotationalBody>("hub")->kinematics()->angle(), 0.0);
  auto wheel = line.at<Bodies::RotationalBody>("wheel");
  EXPECT_EQ(wheel->inertia()->inertia(), 0.25);
  EXPECT_EQ(wheel->kinematics()->velocity(), 2.0);
  EXPECT_EQ(wheel->kinematics()->angle(), 0.0);
  // The model sets the wheel's velocity but not its angle, so only the angle still counts as
  // default.
  EXPECT_TRUE(wheel->kinematics()->isDefault("angle"));
  EXPECT_FALSE(wheel->kinematics()->isDefault("velocity"));
  // Connectors at zero; a mate and a motor between them, enabled.
  EXPECT_EQ(line.at<Charges::RotationalConnector>("wheel.at")->angle(), 0.0);
  EXPECT_EQ(line.at<Charges::RotationalConnector>("wheel.at")->value(), 0.0);
  auto coupling = line.at<Interactions::Mate>("coupling");
  auto charges = coupling->charges();
  ASSERT_EQ(charges.size(), 2u);
  // The places follow the model's array, wheel.at and then hub.at, and a connector is owned by the
  // body it is nested in.
  EXPECT_EQ(charges[0]->getOwner(), wheel);
  EXPECT_EQ(charges[1]->getOwner(), line.root->getObject("hub"));
  EXPECT_TRUE(coupling->enabled());
  auto spin = line.at<Interactions::RotationalVelocityMotor>("spin");
  EXPECT_EQ(spin->target_speed(), 3.0);
  EXPECT_EQ(spin->charges().size(), 2u);
  // The model gives neither limit; only their order is held here, not their values.
  EXPECT_LT(spin->min_effort(), spin->max_effort());
  EXPECT_TRUE(line.at<Interactions::VelocityMotor>("spin")->isDefault("max_effort"));
}

TEST(Physics1DEndToEndTest, CarriersAreTheSourcesOfTheirOwnSignals) {
  Load line;
  ASSERT_TRUE(line.load(kLine));
  ASSERT_EQ(line.diagnostics(), "");
  const std::pair<const char*, std::vector<const char*>> carriers[] = {
      {"wheel", {"angle_output", "angular_velocity_output"}},
      {"spin",
       {"target_angular_velocity_input", "target_angular_velocity_output", "torque_output",
        "enable_interaction_input", "interaction_enabled_output"}},
      {"coupling", {"enable_interaction_input", "interaction_enabled_output"}},
  };
  for (const auto& [carrier, signals] : carriers) {
    auto object = line.root->getObject(carrier);
    ASSERT_TRUE(object) << carrier;
    for (const char* signal : signals) {
      auto found = line.root->getObject(std::string(carrier) + "." + signal);
      ASSERT_TRUE(found) << carrier << "." << signal;
      // Source and owner are separate links, so both are compared with the carrier, and by
      // identity rather than by class.
      EXPECT_EQ(found->getDynamic("source").asObject(), object) << carrier << "." << signal;
      EXPECT_EQ(found->getOwner(), object) << carrier << "." << signal;
    }
  }
  // The typed getter answers the source as its trait, so a cross-cast to Object is needed before
  // it can be compared with the object found by path.
  EXPECT_EQ(std::dynamic_pointer_cast<Object>(line.at<Bodies::RotationalBody>("wheel")->angle_output()->source()),
            line.root->getObject("wheel"));
}

}  // namespace
}  // namespace tavrin::Physics1D::test
