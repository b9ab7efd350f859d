// Narrowed members: stored once in the Physics class that declares them,
// kept only when the object is of the narrower class, never handed out as an
// object of another class; and the kinds each member reads.
#include "Physics1DTestSupport.h"

namespace tavrin::Physics1D::test {
namespace {

// Assigns objects and values to members by name and checks what the members hold afterwards. The
// first test runs a table of these rows, each on a fresh holder, and reads the result back through
// the narrowed getter, the dynamic getter and the Physics base, which must all agree. The later
// tests fill the Physics field past the narrowing, check that arrays of charges keep their places,
// and assign values of the wrong kind. A refused object leaves its member empty without an error,
// while a value of another kind throws.
struct NarrowingRow {
  const char* holder;
  const char* member;
  const char* value;  // the class of the object assigned
  bool kept;
  Getter narrowed;  // the holder's own getter
};

TEST_F(Physics1DTest, NarrowedMembersKeepOnlyTheirClass) {
  const auto bodyInertia = read<Bodies::Body>([](const auto& b) { return b.inertia(); });
  const auto bodyKinematics = read<Bodies::Body>([](const auto& b) { return b.kinematics(); });
  // The class given to read decides which kinematics() is called: the bodies each have a getter
  // with its own pointer type, and read turns the results into Objects so that one table can hold
  // them all.
  const auto linearKinematics = read<Bodies::LinearBody>([](const auto& b) { return b.kinematics(); });
  const auto rotationalKinematics = read<Bodies::RotationalBody>([](const auto& b) { return b.kinematics(); });
  // Answers the inertia if there is one and the kinematics otherwise. That is enough because a row
  // assigns just one of the two members to a new holder, whose other member is still empty.
  const auto stored = read<Physics::Bodies::Body>([](const auto& b) -> std::shared_ptr<Object> {
    auto inertia = b.inertia();
    return inertia ? std::shared_ptr<Object>(inertia) : b.kinematics();
  });
  // A class derived from the narrower one is kept, its base is not: Body keeps a LinearKinematics,
  // but LinearBody refuses a plain Physics1D Kinematics. The two derived kinematics also refuse
  // each other's bodies.
  const NarrowingRow rows[] = {
      {"Physics1D::Bodies::Body", "inertia", "Physics1D::Bodies::Inertia", true, bodyInertia},
      {"Physics1D::Bodies::Body", "inertia", "Physics3D::Bodies::Inertia", false, bodyInertia},
      {"Physics1D::Bodies::Body", "inertia", "Physics::Bodies::Inertia", false, bodyInertia},
      {"Physics1D::Bodies::RotationalBody", "inertia", "Physics3D::Bodies::Inertia", false, bodyInertia},
      {"Physics1D::Bodies::Body", "kinematics", "Physics1D::Bodies::Kinematics", true, bodyKinematics},
      {"Physics1D::Bodies::Body", "kinematics", "Physics1D::Bodies::LinearKinematics", true, bodyKinematics},
      {"Physics1D::Bodies::Body", "kinematics", "Physics3D::Bodies::Kinematics", false, bodyKinematics},
      {"Physics1D::Bodies::LinearBody", "kinematics", "Physics1D::Bodies::LinearKinematics", true, linearKinematics},
      {"Physics1D::Bodies::LinearBody", "kinematics", "Physics1D::Bodies::Kinematics", false, linearKinematics},
      {"Physics1D::Bodies::LinearBody", "kinematics", "Physics1D::Bodies::RotationalKinematics", false,
       linearKinematics},
      {"Physics1D::Bodies::RotationalBody", "kinematics", "Physics1D::Bodies::RotationalKinematics", true,
       rotationalKinematics},
      {"Physics1D::Bodies::RotationalBody", "kinematics", "Physics1D::Bodies::LinearKinematics", false,
       rotationalKinematics},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.holder) + "." + row.member + " given a " + row.value);
    auto holder = make(row.holder);
    auto value = make(row.value);
    holder->setDynamic(row.member, Any(value));
    // A refused object must leave null behind in every view read below, not just in the narrowed
    // getter.
    const auto expected = row.kept ? value : nullptr;
    EXPECT_EQ(row.narrowed(*holder), expected);
    EXPECT_EQ(objectOf(holder->getDynamic(row.member)), expected);
    EXPECT_EQ(stored(*holder), expected) << "the Physics field holds what the narrowing kept";
    // The member's name stays listed even when its object was refused.
    auto entries = entryNames(*holder);
    EXPECT_NE(std::find(entries.begin(), entries.end(), row.member), entries.end());
    auto fields = objectFields(*holder);
    // The value must turn up once, not twice, although both the Physics class and the narrower
    // class know the member. Since value is never null, empty fields do not add to the count.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), value), row.kept ? 1 : 0);
  }
}

// Filled directly, the Physics field can hold another class: the narrowing
// getters then answer empty, never a bad cast.
TEST_F(Physics1DTest, NarrowingGettersAnswerEmptyForAnotherClass) {
  // The concrete type is needed here, since the lines below call the functions of single base
  // classes by qualified name.
  auto body = make<Bodies::LinearBody>("Physics1D::Bodies::LinearBody");
  auto rotational = make("Physics1D::Bodies::RotationalKinematics");
  // The qualified name turns off virtual dispatch, so the setter of the Physics class runs and the
  // narrowing of LinearBody is skipped. A plain setDynamic would have refused this object.
  body->Physics::Bodies::Body::setDynamic("kinematics", Any(rotational));
  EXPECT_EQ(body->Physics::Bodies::Body::kinematics(), rotational);
  EXPECT_EQ(body->Bodies::Body::kinematics(), rotational) << "a Physics1D kinematics, as Body narrows it";
  // Same field, narrower getter: a RotationalKinematics is a Physics1D Kinematics but not a
  // LinearKinematics, so the answer is empty although the field is filled.
  EXPECT_FALSE(body->kinematics());
  EXPECT_TRUE(body->getDynamic("kinematics").isUndefined());
  auto fields = objectFields(*body);
  // Inertia comes first and kinematics second, so the size is asserted before index 1 is read.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_FALSE(fields[1]) << "kinematics is listed, empty";
}

// charges of a mate or velocity motor keep one place per element of the
// model's array: a connector of another bundle leaves its place empty.
TEST_F(Physics1DTest, ChargesKeepEveryPlace) {
  for (const char* key : {"Physics1D::Interactions::Mate", "Physics1D::Interactions::VelocityMotor",
                          "Physics1D::Interactions::RotationalVelocityMotor"}) {
    SCOPED_TRACE(key);
    auto mate = make(key);
    auto first = make("Physics1D::Charges::RotationalConnector");
    // The foreign connector stands in the middle so that a dropped place would show: last would
    // then move from index 2 to index 1.
    auto foreign = make("Physics3D::Charges::MateConnector");
    auto last = make("Physics1D::Charges::LinearConnector");
    mate->setDynamic("charges", Any(Any::Array{Any(first), Any(foreign), Any(last)}));
    // Mate and VelocityMotor each narrow charges() themselves, and their common base Interaction
    // has only the wider getter, so the right class is picked at run time. The cast to a reference
    // throws if the object is neither.
    auto narrowed = dynamic_cast<const Interactions::Mate*>(mate.get())
                        ? dynamic_cast<const Interactions::Mate&>(*mate).charges()
                        : dynamic_cast<const Interactions::VelocityMotor&>(*mate).charges();
    ASSERT_EQ(narrowed.size(), 3u);
    EXPECT_EQ(narrowed[0], first);
    EXPECT_FALSE(narrowed[1]);
    EXPECT_EQ(narrowed[2], last);
    auto stored = dynamic_cast<const Physics::Interactions::Interaction&>(*mate).charges();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_FALSE(stored[1]) << "the Physics vector holds the empty place too";
    // Read by name, the refused place is an empty Any between its neighbours, so the array still
    // has three elements.
    EXPECT_EQ(mate->getDynamic("charges"), Any(Any::Array{Any(first), Any(), Any(last)}));
    // One element after three: if assignment appended or overwrote place by place, more than one
    // would be left.
    mate->setDynamic("charges", Any(Any::Array{Any(last)}));
    EXPECT_EQ(mate->getDynamic("charges"), Any(Any::Array{Any(last)})) << "a second array replaces the first";
  }
}

// Runs rows through expectKindRow, which sets the first value, assigns the second and compares the
// member with the last. Where a row names an error, the assignment must throw a runtime_error with
// exactly that text, and the member is still compared afterwards.
TEST_F(Physics1DTest, MembersReadTheirKind) {
  // Made once and shared by the rows, so that the values before and after name the same object.
  auto connector = make("Physics1D::Charges::MateConnector");
  auto kinematics = make("Physics1D::Bodies::RotationalKinematics");
  const char* notReal = "Any does not represent a Real";
  const char* notObject = "Any does not represent an Object";
  const char* notArray = "Any does not represent an Array";
  // The Real rows that throw start from 2.0 and 1.5 rather than zero, so a member reset by the
  // failed assignment would be noticed. A Bool is not taken as a number: true leaves target_speed
  // at 1.5. In the last row the connector before the Int is already stored when the Int throws,
  // and the one after it is never reached, so one connector remains.
  const KindRow rows[] = {
      // An Int is taken as the equal Real.
      {"Physics1D::Bodies::Inertia", "inertia", Any(1.0), Any(3L), nullptr, Any(3.0)},
      {"Physics1D::Bodies::LinearKinematics", "velocity", Any(0.0), Any(-2L), nullptr, Any(-2.0)},
      {"Physics1D::Bodies::RotationalKinematics", "angle", Any(0.0), Any(1L), nullptr, Any(1.0)},
      {"Physics1D::Charges::LinearConnector", "position", Any(0.0), Any(4L), nullptr, Any(4.0)},
      {"Physics1D::Charges::RotationalConnector", "value", Any(0.0), Any(5L), nullptr, Any(5.0)},
      {"Physics1D::Interactions::RotationalVelocityMotor", "target_speed", Any(0.0), Any(6L), nullptr, Any(6.0)},
      // Another kind throws and the member keeps its value.
      {"Physics1D::Bodies::Inertia", "inertia", Any(2.0), Any(std::string("heavy")), notReal, Any(2.0)},
      {"Physics1D::Interactions::VelocityMotor", "target_speed", Any(1.5), Any(true), notReal, Any(1.5)},
      {"Physics1D::Bodies::RotationalBody", "kinematics", Any(kinematics), Any(2.0), notObject, Any(kinematics)},
      // charges are emptied first: another kind leaves them empty, an element
      // that is no object leaves those before it.
      {"Physics1D::Interactions::Mate", "charges", Any(Any::Array{Any(connector)}), Any(1.0), notArray,
       Any(Any::Array{})},
      {"Physics1D::Interactions::VelocityMotor", "charges", Any(Any::Array{}),
       Any(Any::Array{Any(connector), Any(1L), Any(connector)}), notObject, Any(Any::Array{Any(connector)})},
  };
  for (const auto& row : rows) expectKindRow(registry, row);
}

}  // namespace
}  // namespace tavrin::Physics1D::test
