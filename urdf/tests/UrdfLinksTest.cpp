// The link step: link models, mass properties and contact geometries.

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tavrin/VarAssignment.h>

#include "UrdfTestSupport.h"

namespace tavrin::Plugins::Urdf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

// Links hung on a root by continuous joints, so that each stays a model of
// its own; only their contact geometries are compared.
std::string onRoot(const std::vector<std::pair<std::string, std::string>>& links) {
  // The root has no inertial data or collisions, so the geometries compared come from the links
  // passed in. It must be declared here because each joint below names it as the parent.
  std::string body = link("root");
  // The joint's name is derived from its link's, for example to_box for box, so distinct link
  // names are enough to keep the joint names distinct. A fixed joint here would put these massless
  // links into one weld group with the root.
  for (const auto& [name, inner] : links) body += link(name, inner) + joint("to_" + name, "continuous", "root", name);
  return robot(body, "shapes");
}

// ElementsAre compares both content and order, so a member written twice, left out or moved fails.
// The path of a mesh comes before its transform and its scale after it; the other kinds put their
// dimensions last.
TEST(UrdfLinks, EveryGeometryKindWritesItsMembersInOrder) {
  const std::string quarterTurnZ = "rpy=\"0 0 1.5707963267948966\"";
  const std::string quarterTurnX = "rpy=\"1.5707963267948966 0 0\"";
  UrdfPlugin plugin;
  // The precision has to be set before the import that writes the numbers. With four decimals,
  // values such as 0.1 come out as 0.1000, while a value that four decimals would change keeps the
  // digits needed to read it back, such as 0.7071067811865475.
  plugin.setPrecision(4);
  auto imported = importUrdf(
      plugin, onRoot({
                  {"box", "<collision><origin xyz=\"1 2 3\" " + quarterTurnZ +
                              "/><geometry><box size=\"0.1 0.2 0.3\"/></geometry></collision>"},
                  {"cylinder",
                   "<collision><origin xyz=\"1 2 3\"/><geometry><cylinder radius=\"0.5\" length=\"2\"/>"
                   "</geometry></collision>"},
                  {"sphere", "<collision><origin " + quarterTurnX +
                                 "/><geometry><sphere radius=\"0.25\"/></geometry></collision>"},
                  {"mesh",
                   "<collision><origin xyz=\"0 0 1\"/><geometry><mesh filename=\"package://arm/meshes/base.stl\" "
                   "scale=\"1 2 3\"/></geometry></collision>"
                   "<collision><geometry><box size=\"9 9 9\"/></geometry></collision>"
                   "<collision><origin xyz=\"4 5 6\" " + quarterTurnX +
                       "/><geometry><sphere radius=\"0.5\"/></geometry></collision>"},
                  {"visual_only", "<visual><geometry><box size=\"1 1 1\"/></geometry></visual>"},
              }));
  ASSERT_TRUE(imported);

  // A turn of pi/2 about z is the quaternion (0, 0, sin(pi/4), cos(pi/4)). The two values differ
  // in their last digit because sine and cosine round separately in double precision, so the
  // expected z and w are not interchangeable.
  EXPECT_THAT(withPrefix(flatten(imported.model("box")), "contact_geometry"),
              ElementsAre("contact_geometry becomes Physics3D.Charges.Box",
                          "contact_geometry.local_transform.position.x = 1.0000",
                          "contact_geometry.local_transform.position.y = 2.0000",
                          "contact_geometry.local_transform.position.z = 3.0000",
                          "contact_geometry.local_transform.rotation.x = 0.0000",
                          "contact_geometry.local_transform.rotation.y = 0.0000",
                          "contact_geometry.local_transform.rotation.z = 0.7071067811865475",
                          "contact_geometry.local_transform.rotation.w = 0.7071067811865476",
                          "contact_geometry.size.x = 0.1000",
                          "contact_geometry.size.y = 0.2000", "contact_geometry.size.z = 0.3000"));
  // This origin has no rpy, yet a rotation appears: the identity is multiplied by the quarter turn
  // (0.7071, 0, 0, 0.7071), which carries the y axis onto z, the axis of a URDF cylinder. The
  // constant fits in four decimals, hence 0.7071 and not the longer digits seen for the box. The
  // URDF length is written as height.
  EXPECT_THAT(withPrefix(flatten(imported.model("cylinder")), "contact_geometry"),
              ElementsAre("contact_geometry becomes Physics3D.Charges.Cylinder",
                          "contact_geometry.local_transform.position.x = 1.0000",
                          "contact_geometry.local_transform.position.y = 2.0000",
                          "contact_geometry.local_transform.position.z = 3.0000",
                          "contact_geometry.local_transform.rotation.x = 0.7071",
                          "contact_geometry.local_transform.rotation.y = 0.0000",
                          "contact_geometry.local_transform.rotation.z = 0.0000",
                          "contact_geometry.local_transform.rotation.w = 0.7071", "contact_geometry.radius = 0.5000",
                          "contact_geometry.height = 2.0000"));
  // The origin's rotation is written even though it cannot change the shape of a sphere. No extra
  // quarter turn is applied here; that belongs to the cylinder.
  EXPECT_THAT(withPrefix(flatten(imported.model("sphere")), "contact_geometry"),
              ElementsAre("contact_geometry becomes Physics3D.Charges.Sphere",
                          "contact_geometry.local_transform.position.x = 0.0000",
                          "contact_geometry.local_transform.position.y = 0.0000",
                          "contact_geometry.local_transform.position.z = 0.0000",
                          "contact_geometry.local_transform.rotation.x = 0.7071067811865475",
                          "contact_geometry.local_transform.rotation.y = 0.0000",
                          "contact_geometry.local_transform.rotation.z = 0.0000",
                          "contact_geometry.local_transform.rotation.w = 0.7071067811865476",
                          "contact_geometry.radius = 0.2500"));
  // Every collision element is a geometry at its own origin; the first is
  // the link's contact_geometry, the others are numbered from 2.
  EXPECT_THAT(withPrefix(flatten(imported.model("mesh")), "contact_geometry"),
              ElementsAre("contact_geometry becomes Physics3D.Charges.ExternalTriMeshGeometry",
                          "contact_geometry.path = \"package://arm/meshes/base.stl\"",
                          "contact_geometry.local_transform.position.x = 0.0000",
                          "contact_geometry.local_transform.position.y = 0.0000",
                          "contact_geometry.local_transform.position.z = 1.0000",
                          "contact_geometry.local_transform.rotation.x = 0.0000",
                          "contact_geometry.local_transform.rotation.y = 0.0000",
                          "contact_geometry.local_transform.rotation.z = 0.0000",
                          "contact_geometry.local_transform.rotation.w = 1.0000", "contact_geometry.scale.x = 1.0000",
                          "contact_geometry.scale.y = 2.0000", "contact_geometry.scale.z = 3.0000",
                          "contact_geometry_2 is Physics3D.Charges.Box",
                          "contact_geometry_2.local_transform.position.x = 0.0000",
                          "contact_geometry_2.local_transform.position.y = 0.0000",
                          "contact_geometry_2.local_transform.position.z = 0.0000",
                          "contact_geometry_2.local_transform.rotation.x = 0.0000",
                          "contact_geometry_2.local_transform.rotation.y = 0.0000",
                          "contact_geometry_2.local_transform.rotation.z = 0.0000",
                          "contact_geometry_2.local_transform.rotation.w = 1.0000",
                          "contact_geometry_2.size.x = 9.0000", "contact_geometry_2.size.y = 9.0000",
                          "contact_geometry_2.size.z = 9.0000", "contact_geometry_3 is Physics3D.Charges.Sphere",
                          "contact_geometry_3.local_transform.position.x = 4.0000",
                          "contact_geometry_3.local_transform.position.y = 5.0000",
                          "contact_geometry_3.local_transform.position.z = 6.0000",
                          "contact_geometry_3.local_transform.rotation.x = 0.7071067811865475",
                          "contact_geometry_3.local_transform.rotation.y = 0.0000",
                          "contact_geometry_3.local_transform.rotation.z = 0.0000",
                          "contact_geometry_3.local_transform.rotation.w = 0.7071067811865476",
                          "contact_geometry_3.radius = 0.5000"));
  // Visual geometry does not stand in for collision geometry: a link with only a visual gets no
  // contact geometry at all.
  EXPECT_THAT(withPrefix(flatten(imported.model("visual_only")), "contact_geometry"), IsEmpty());
}

// The quarter turn multiplies the origin's quaternion by the written
// constant 0.7071 and is not normalised.
TEST(UrdfLinks, CylinderRotationIsTheOriginTurnedAboutX) {
  struct Case {
    const char* rpy;
    // Components in the order x, y, z, w, as the text expected after the equals sign, with the ten
    // decimals used when no precision is set.
    std::vector<std::string> rotation;
  };
  // In the second case each component is 0.7071 * 0.70710678... = 0.4999952..., where a normalised
  // result would be 0.5. The positive y also fixes the order of the product: origin times quarter
  // turn gives y = +c * s, whereas quarter turn times origin would give y = -c * s.
  const Case cases[] = {
      {.rpy = "0 0 0", .rotation = {"0.7071000000", "0.0000000000", "0.0000000000", "0.7071000000"}},
      // q = (0, 0, s, s) with s = sqrt(1/2): every component c * s, in the
      // digits that read back as the product.
      {.rpy = "0 0 1.5707963267948966",
       .rotation = {"0.4999952049770078", "0.49999520497700767", "0.49999520497700767", "0.4999952049770078"}},
  };
  for (const Case& c : cases) {
    auto imported = importUrdf(robot(link("c", std::string("<collision><origin rpy=\"") + c.rpy +
                                                   "\"/><geometry><cylinder radius=\"1\" length=\"3\"/></geometry>"
                                                   "</collision>")));
    ASSERT_TRUE(imported);
    // The longer prefix leaves out the position, radius and height, so that the index of a line is
    // the index of its component.
    auto lines = withPrefix(flatten(imported.model("c")), "contact_geometry.local_transform.rotation");
    // This has to stop the test on a mismatch, since the loop below indexes four lines without
    // checking.
    ASSERT_EQ(lines.size(), 4u);
    const char* axes[] = {"x", "y", "z", "w"};
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(lines[i], std::string("contact_geometry.local_transform.rotation.") + axes[i] + " = " + c.rotation[i])
          << c.rpy;
  }
}

// The six inertia values are all different, so an entry written to the wrong place shows up: ixy =
// 2 must appear at e01 and e10, iyy = 4 at e11. The tensor has determinant -1 and so is not
// positive definite, but with no fixed joint on the link it is written just as given.
TEST(UrdfLinks, InertialDataWritesTheFrameMassAndSymmetricTensor) {
  auto imported = importUrdf(robot(link("base",
                                        "<inertial><origin xyz=\"0.1 0.2 0.3\"/><mass value=\"7\"/>"
                                        "<inertia ixx=\"1\" ixy=\"2\" ixz=\"3\" iyy=\"4\" iyz=\"5\" izz=\"6\"/>"
                                        "</inertial>")));
  ASSERT_TRUE(imported);
  // The expected order is centre of mass frame, mass, diagonal, then each off-diagonal entry
  // followed by its mirror. An origin without rpy gives the identity rotation, written out in
  // full.
  EXPECT_THAT(flatten(imported.model("base")),
              ElementsAre("kinematics.local_cm_transform.position.x = 0.1000000000",
                          "kinematics.local_cm_transform.position.y = 0.2000000000",
                          "kinematics.local_cm_transform.position.z = 0.3000000000",
                          "kinematics.local_cm_transform.rotation.x = 0.0000000000",
                          "kinematics.local_cm_transform.rotation.y = 0.0000000000",
                          "kinematics.local_cm_transform.rotation.z = 0.0000000000",
                          "kinematics.local_cm_transform.rotation.w = 1.0000000000", "inertia.mass = 7.0000000000",
                          "inertia.tensor.e00 = 1.0000000000", "inertia.tensor.e11 = 4.0000000000",
                          "inertia.tensor.e22 = 6.0000000000", "inertia.tensor.e01 = 2.0000000000",
                          "inertia.tensor.e10 = 2.0000000000", "inertia.tensor.e02 = 3.0000000000",
                          "inertia.tensor.e20 = 3.0000000000", "inertia.tensor.e12 = 5.0000000000",
                          "inertia.tensor.e21 = 5.0000000000"));
}

// A tensor whose entries are all below 1e-12 m² times the link's mass is
// the zero tensor written with rounding noise, and is written as zero; one
// at that bound, or a small tensor of a small mass, is written as it is.
TEST(UrdfLinks, TensorOfRoundingNoiseIsWrittenAsZero) {
  struct Case {
    const char* name;
    // Mass and inertia are kept as text because they are spliced into the XML unchanged, which
    // leaves the parsing of forms such as 1e-6 to the import.
    const char* mass;
    const char* inertia;
    std::vector<std::string> tensor;  // e00, e11, e22, e01, e02, e12 as written
  };
  // Comparing text also rules out a negative zero: an entry of -5.42e-20 has to come out without a
  // sign.
  const std::vector<std::string> zero(6, "0.0000000000");
  // The bounds are 1.5e-12 for mass 1.5, 2e-12 for mass 2 and 1e-18 for mass 1e-6. Magnitudes
  // count, so -1e-12 is noise at mass 2. The decision covers the whole tensor: a single entry of
  // 2e-12 at mass 2 keeps it. Kept values this small are written in exponent form, because ten
  // decimals would turn them into zero.
  const Case cases[] = {
      {"iCub's leg", "1.5", "ixx=\"-5.42e-20\" ixy=\"0\" ixz=\"0\" iyy=\"-5.42e-20\" iyz=\"0\" izz=\"0\"", zero},
      {"noise everywhere", "2", "ixx=\"1.9e-12\" ixy=\"-1e-13\" ixz=\"3e-15\" iyy=\"0\" iyz=\"1.9e-12\" izz=\"-1e-12\"",
       zero},
      {"one entry at the bound", "2", "ixx=\"2e-12\" ixy=\"0\" ixz=\"0\" iyy=\"0\" iyz=\"0\" izz=\"0\"",
       {"2e-12", "0.0000000000", "0.0000000000", "0.0000000000", "0.0000000000", "0.0000000000"}},
      {"a small tensor of a small mass", "1e-6", "ixx=\"1e-15\" ixy=\"0\" ixz=\"0\" iyy=\"1e-15\" iyz=\"0\" izz=\"1e-15\"",
       {"1e-15", "1e-15", "1e-15", "0.0000000000", "0.0000000000", "0.0000000000"}},
  };
  for (const Case& c : cases) {
    auto imported = importUrdf(robot(link("leg", std::string("<inertial><mass value=\"") + c.mass +
                                                     "\"/><inertia " + c.inertia + "/></inertial>")));
    ASSERT_TRUE(imported) << c.name;
    // Keyed by entry name, so the order of the lines does not matter here. An entry that was not
    // written reads as an empty string and fails the comparison.
    std::map<std::string, std::string> written;
    // The prefix is 15 characters long, the entry name takes 3 and the equals sign with its spaces
    // 3 more, so the value starts at 21: "inertia.tensor.e00 = 2e-12" gives e00 and 2e-12.
    for (const auto& line : flatten(imported.model("leg")))
      if (line.rfind("inertia.tensor.", 0) == 0) written[line.substr(15, 3)] = line.substr(21);
    // The same order as the tensor field of Case: the diagonal, then the upper triangle.
    const char* entries[] = {"e00", "e11", "e22", "e01", "e02", "e12"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(written[entries[i]], c.tensor[i]) << c.name << " " << entries[i];
  }
}

TEST(UrdfLinks, ModelsAttributesAndOwners) {
  auto imported = importUrdf(robot(
      link("base", unitInertial() + "<collision><geometry><sphere radius=\"1\"/></geometry></collision>"), "arm"));
  ASSERT_TRUE(imported);
  // The robot's own model comes before the models of its links and takes the robot's name.
  EXPECT_THAT(imported.modelNames(), ElementsAre("arm", "base"));
  auto arm = imported.model("arm");
  auto base = imported.model("base");
  EXPECT_EQ(base->extendsSegmentsAsString(), "Robotics.Links.RigidLink");
  EXPECT_EQ(base->getOwningDocument(), imported.document());
  // Inertia and geometry stay in the link's model; the robot's model holds just an attribute per
  // link and the reference body, as there are no joints or welds here.
  EXPECT_THAT(flatten(arm), ElementsAre("base is base", "reference_body = base"));

  // The front member is the link attribute "base is base", which the comparison above has already
  // shown to be first.
  auto attribute = arm->getMembers().front()->asVarAssignment();
  EXPECT_EQ(attribute->getTypeModifier().type, TokenType::Is);
  EXPECT_EQ(attribute->getOwningModel(), arm);
  for (const auto& member : base->getMembers()) {
    auto assignment = member->asVarAssignment();
    // The whole target path is compared, so assignments to nested members such as
    // contact_geometry.radius take the other branch.
    if (assignment->targetSegmentsAsString() == "contact_geometry") {
      EXPECT_EQ(assignment->getOwningModel(), base);
      EXPECT_EQ(assignment->getTypeModifier().type, TokenType::Becomes);
      // The member only narrows the type of contact_geometry; its values follow as separate
      // assignments, so it has no value expression.
      EXPECT_EQ(assignment->getValue(), nullptr);
    } else {
      // Assignments to dotted paths, such as inertia.mass, carry no owning model, unlike the
      // contact_geometry member itself.
      EXPECT_EQ(assignment->getOwningModel(), nullptr) << assignment->targetSegmentsAsString();
    }
  }
}

TEST(UrdfLinks, ALinkWithoutInertialOrCollisionHasNoMembers) {
  auto imported = importUrdf(robot(link("bare", "<visual><geometry><box size=\"1 1 1\"/></geometry></visual>")));
  ASSERT_TRUE(imported);
  EXPECT_THAT(flatten(imported.model("bare")), IsEmpty());
  // The link is still declared and still serves as reference body. It gets no negligible inertia
  // in the robot's model, since it is not welded to anything.
  EXPECT_THAT(flatten(imported.model("robot")), ElementsAre("bare is bare", "reference_body = bare"));
}

// The robot stands at its placement by its root link, whatever its name and
// whatever it weighs: the robot model's last member names it as the robot's
// reference body, placed at the link and read in the robot's scope.
TEST(UrdfLinks, TheRootLinkIsTheRobotsReferenceBody) {
  struct Case {
    const char* name;
    std::string text;
    const char* root;
    // The line of the root's link element in the text, counted from 1. The line breaks put between
    // the links below set it, so moving one changes the expected number.
    unsigned line;
  };
  const std::string moving = "<axis xyz=\"0 1 0\"/>";
  // In the first case zbody is neither first by name nor first in the text, so only the joints can
  // single it out. In the second, base_link has the mass and would carry the weld group, yet world
  // is expected because no joint has it as a child.
  const Case cases[] = {
      {"a root whose name sorts last",
       robot(link("leg", unitInertial()) + "\n" + link("zbody", unitInertial()) + link("foot", unitInertial()) +
             joint("hip", "continuous", "zbody", "leg", moving) + joint("knee", "continuous", "leg", "foot", moving)),
       "zbody", 2},
      {"a massless root welded to a link with mass",
       robot(link("base_link", unitInertial()) + "\n\n" + link("world") +
             joint("world_joint", "fixed", "world", "base_link")),
       "world", 3},
  };
  for (const Case& c : cases) {
    auto imported = importUrdf(c.text);
    ASSERT_TRUE(imported) << c.name;
    auto robotModel = imported.model("robot");
    // Only the last member is compared, so joints, locks and negligible values may come before it
    // without affecting this test.
    EXPECT_EQ(flatten(robotModel).back(), std::string("reference_body = ") + c.root) << c.name;
    auto reference = robotModel->getMembers().back()->asVarAssignment();
    ASSERT_TRUE(reference) << c.name;
    EXPECT_EQ(reference->getOwningModel(), robotModel) << c.name;
    // The first segment of the target carries the source position, which leads from the generated
    // member back to the root link's element.
    EXPECT_EQ(reference->getTargetSegments().front().line, c.line) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::Plugins::Urdf
