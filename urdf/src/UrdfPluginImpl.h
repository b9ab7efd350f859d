#pragma once

#include <tavrin/Token.h>
#include <urdf_model/model.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "UrdfPlaces.h"

namespace tavrin {
class Document;
class Import;
class ModelDeclaration;
class VarAssignment;
}  // namespace tavrin

namespace tavrin::Plugins::Urdf {

// UrdfPluginImpl converts one urdfdom robot model into a document.
//
// The conversion runs in a fixed order: every link model first (so that each
// joint finds both its links), then the joints link by link, then the weld
// groups of links without inertial data, then their kinematic locks. The
// builders below make every token at `at`, the place in the URDF file of the
// element being converted, and write every real number with `precision`
// digits after the decimal point.
//
// The tables are per-parse state: empty between parses.
// A mesh file name as a link's contact geometry holds it: "package://" and
// absolute names unchanged, "file://" names without their scheme, any other
// name taken relative to `folder` (when there is one), as URDF tools do.
std::string resolveMeshPath(const std::string& filename, const std::string& folder);

// The pose b, given in the frame of the pose a, in a's outer frame.
urdf::Pose composePoses(const urdf::Pose& a, const urdf::Pose& b);
urdf::Pose invertPose(const urdf::Pose& p);

class UrdfPluginImpl {
 public:
  // A root link and the weldable links (isWeldable) welded to it, in the
  // order the walk reached them, each with its pose in the root's frame.
  struct LockGroup {
    urdf::LinkSharedPtr root;
    std::vector<urdf::LinkSharedPtr> members;
    std::vector<urdf::Pose> poses;
  };

  // Digits after the decimal point of every real literal.
  int precision = 10;
  // The model made for each link, by link name.
  std::unordered_map<std::string, std::shared_ptr<ModelDeclaration>> linkDeclarations;
  // The weld groups by the name of their root: names give the groups a fixed
  // order from run to run.
  std::map<std::string, LockGroup> lockGroups;
  // Every link taken into a group, and the root of a group with members,
  // mapped to its group's root.
  std::unordered_map<urdf::LinkSharedPtr, urdf::LinkSharedPtr> lockRoots;
  // The mass properties settleMasses gave the links of weld groups: the
  // composed ones of each group's carrier, none for the others.
  std::unordered_map<const urdf::Link*, std::shared_ptr<const urdf::Inertial>> settledInertials;
  // For each carrier of several links' masses, the names of those links in
  // the group's order: the mapping names them when their sum is no inertia
  // a moving body can have.
  std::unordered_map<const urdf::Link*, std::vector<std::string>> weldedMasses;
  // movingJointAbove of each link asked about so far.
  std::unordered_map<const urdf::Link*, const urdf::Joint*> movingJoints;
  // How many child joints of each link (by name) were mapped so far.
  std::unordered_map<std::string, int> childJointsMapped;
  // The places of the URDF's elements, and the place of the element being
  // converted, which every token built takes.
  UrdfPlaces places;
  Place at;
  // The folder of the imported file, against which relative mesh file names
  // are resolved; empty for text without a file.
  std::string meshFolder;
  // Why the last parse gave no document, in one line, and the element of
  // the URDF that reason concerns (none when it concerns no one element).
  std::string failure;
  Place failurePlace;
  // The mesh files of the last parse's visual and collision elements that do
  // not exist, each once per link (as a collision mesh when it is both).
  struct MissingMesh {
    std::string path;
    std::string link;
    Place place;
    bool visual = false;
  };
  std::vector<MissingMesh> missingMeshes;
  // Whether the last parse's document names a mesh file.
  bool namedMeshes = false;
  // The last parse's joints that mimic another joint (<mimic> is not
  // imported: each moves on its own), in the order of the file.
  struct MimicJoint {
    std::string name;
    std::string mimicked;
    Place place;
  };
  std::vector<MimicJoint> mimicJoints;
  // The last parse's floating and planar joints, in the order they were
  // mapped: each child link starts at its joint's pose and moves free (a
  // planar joint does not hold it to its plane).
  struct FreeJoint {
    std::string name;
    std::string parent;
    std::string child;
    bool planar = false;
    Place place;
  };
  std::vector<FreeJoint> freeJoints;

  // Converts the text. Null, with the reasons in the log, when urdfdom
  // rejects it or complains while reading it, when a name or mesh file name
  // has no written form, when a joint turns or slides about an axis without
  // a direction, or when a value to write is not finite. `import`
  // (may be null) names the file and, with `as`, the robot model.
  std::shared_ptr<Document> parse(const std::string& key, const std::shared_ptr<Import>& import);

  // The robot model as a document whose root model is named `robotName`.
  std::shared_ptr<Document> convert(const urdf::ModelInterface& model, const std::string& robotName,
                                    const std::string& sourceId = "urdf");

  // --- Builders -----------------------------------------------------------

  // An identifier token holding `name` unchanged (no check that it is one).
  Token identifierToken(const std::string& name) const;
  // A number token: `value` in fixed notation with `precision` decimals.
  Token realToken(double value) const;
  // A string token: `text` in double quotes, or unchanged when it already
  // begins with a double quote or "@". Nothing inside is escaped.
  Token stringToken(const std::string& text) const;
  // path = value, the path split at every ".", with no owner.
  std::shared_ptr<VarAssignment> realAssignment(const std::string& path, double value);
  std::shared_ptr<VarAssignment> stringAssignment(const std::string& path, const std::string& value);
  // path.x, path.y, path.z appended to `declaration`.
  void mapVector(const urdf::Vector3& v, const std::string& path, const std::shared_ptr<ModelDeclaration>& declaration);
  // path.x, path.y, path.z, path.w appended to `declaration`.
  void mapRotation(const urdf::Rotation& q, const std::string& path,
                   const std::shared_ptr<ModelDeclaration>& declaration);
  // path.position (three members), then path.rotation (four).
  void mapPose(const urdf::Pose& pose, const std::string& path, const std::shared_ptr<ModelDeclaration>& declaration);

  // --- Masses -------------------------------------------------------------

  // Sets to zero each tensor whose entries are all below 1e-12 m² times its
  // link's mass: the zero tensor written with rounding noise.
  static void readRoundingNoiseAsZero(urdf::ModelInterface& model);
  // An <inertial> with a mass above 0.
  static bool hasMass(const urdf::Link& link);
  // Whether a fixed joint welds the link into the group of its neighbour:
  // it is massless (no <inertial>, or mass 0), or its tensor is not
  // positive definite while it has mass.
  static bool isWeldable(const urdf::Link& link);
  // What the link's model is written with: the composition of its weld
  // group's masses for a group's carrier, nothing for a massless link or
  // another link of a group, its own <inertial> otherwise.
  const urdf::Inertial* inertialOf(const urdf::Link& link) const;
  // For each weld group, the first link with mass (the root first, then the
  // members in order) carries the mass, centre of mass and inertia of all
  // the group's links with mass, in the orientation of its own inertial
  // frame; the group's other links are written massless.
  void settleMasses();

  // --- Links --------------------------------------------------------------

  // The link's model (appended to `document`), the robot's attribute for it,
  // its mass properties and a contact geometry per collision element. A
  // mesh file name that is neither absolute nor a "package://" name is taken
  // relative to `meshFolder`, as URDF tools do.
  void mapLink(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
               const std::shared_ptr<Document>& document);
  // One collision element as the contact geometry `name` of the link's
  // model, its tokens placed at the element (a mesh's path at its mesh). A
  // geometry of no known kind writes nothing.
  void mapCollision(const urdf::CollisionSharedPtr& collision, const std::string& name, const Place& collisionPlace,
                    const Place& meshPlace, const std::shared_ptr<ModelDeclaration>& model);

  // The annotation that keeps, on a link model, the "package://" name of a
  // visual mesh: visual elements are not imported, but the mapping names
  // their packages that no package path maps. A name the link's collision
  // mesh has too is left to that geometry.
  static constexpr const char* kVisualPackageMesh = "urdf_visual_mesh";
  // The annotation that names, on the model of a weld group's carrier, each
  // link whose mass its inertia sums (weldedMasses).
  static constexpr const char* kWeldedMass = "urdf_welded_mass";
  // The annotation that names, on the model of a link that a moving joint
  // carries, the nearest such joint between it and the robot's root link
  // (empty when that name cannot be written): holding such a link in place
  // would part it from the links around it, so the mapping does not offer
  // that way out of a mass check.
  static constexpr const char* kMovedBy = "urdf_moved_by";
  // The nearest joint above the link, on the way to the root link, that
  // lets it move (any joint but a fixed one); null when there is none.
  const urdf::Joint* movingJointAbove(const urdf::Link& link);
  void annotateVisualPackageMeshes(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& model);

  // --- Joints and kinematic locks -----------------------------------------

  // mapJoint for each child joint of the link, in urdfdom's order.
  void mapChildJointsOf(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
                        const std::shared_ptr<Document>& document);
  // The joint's members in the robot model and its connector members in the
  // models of its parent and child link. A floating or planar joint is a
  // plain Robotics.Joints.Joint, whose mate places the child and holds
  // nothing, noted in freeJoints.
  void mapJoint(const urdf::JointSharedPtr& joint, const std::shared_ptr<ModelDeclaration>& robot,
                const std::shared_ptr<Document>& document);
  // The name of the parent link's connector that the joint `name` joins:
  // "end" for the link's first child joint; for a later one a new connector
  // declared in `parent`, at which the joint's mate (and, unless `fixed`, its
  // range and actuator) are pointed in `robot`.
  std::string parentConnector(const urdf::JointSharedPtr& joint, const std::string& name, bool fixed,
                              const std::shared_ptr<ModelDeclaration>& robot,
                              const std::shared_ptr<ModelDeclaration>& parent);
  // Gathers into the group of `root` the links without inertial data that
  // fixed joints weld to `link`, depth first: children in urdfdom's order,
  // then the parent.
  void traverse(const urdf::LinkSharedPtr& link, const urdf::LinkSharedPtr& root);
  // One Physics.KinematicLock per group, with negligible mass and inertia for
  // its links without inertial data, appended to the robot model.
  void mapKinematicLocks(const std::shared_ptr<ModelDeclaration>& robot);
  // L.inertia.mass and the diagonal of L.inertia.tensor set to 1e-14.
  void setNegligibleMassAndInertia(const urdf::LinkSharedPtr& link,
                                   const std::shared_ptr<ModelDeclaration>& declaration);

  // `reference_body` of the robot set to its root link: the snapping keeps
  // that link where the robot is placed and moves the others to close the
  // joints, so the robot stands at its placement by its root, as URDF
  // readers place it. A model that names another reference body, or holds
  // a link, has its way.
  void mapReferenceBody(const urdf::ModelInterface& model, const std::shared_ptr<ModelDeclaration>& robot);

  // --- Checks -------------------------------------------------------------

  // Why the model cannot be written as source text that reads back the
  // same, or empty when it can: an empty name, a name holding a back quote
  // or a line break, or a mesh file name holding a double quote or a line
  // break.
  static std::string findUnwritableText(const urdf::ModelInterface& model, const std::string& robotName);

  // Why the robot is refused, and the element of the file that reason
  // concerns (none when it concerns no one element).
  struct Refusal {
    std::string reason;
    Place place;
  };
  // The first joint, in the order of the file, that turns or slides about an
  // axis without a direction (of no length, or too short to be made a unit
  // vector); no reason when there is none. Needs `places`.
  Refusal findAxisWithoutDirection(const urdf::ModelInterface& model) const;

  // Fills missingMeshes from the places' meshes, resolved as mapLink does.
  void collectMissingMeshes();
  // Fills mimicJoints from the joints urdfdom read, placed at their <mimic>.
  void collectMimicJoints(const urdf::ModelInterface& model);

  // Empties the per-parse tables.
  void clear();

 private:
  struct Component {
    const char* name;
    double value;
  };
  // path.name = value for each component, appended to `out` or to
  // `declaration`.
  void appendComponents(std::string_view path, std::initializer_list<Component> components,
                        std::vector<std::shared_ptr<VarAssignment>>& out);
  void appendComponents(std::string_view path, std::initializer_list<Component> components,
                        const std::shared_ptr<ModelDeclaration>& declaration);
  // owner.member = value with `owner` kept as one segment.
  std::shared_ptr<VarAssignment> memberAssignment(const std::string& owner, const std::string& member, double value);
  // Remembers path.member as the first member written with a value that is
  // not finite.
  void noteValue(double value, std::string_view path, std::string_view member = {});

  // The path of the first non-finite value written in this parse.
  std::string nonFinitePath;
};

}  // namespace tavrin::Plugins::Urdf
