#pragma once

#include <tavrin/Token.h>
#include <zelk/Joints.h>
#include <zelk/Name.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/EnsureUniqueId.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrin {
class Annotation;
class Array;
class Document;
class Expression;
class MemberAccess;
class ModelDeclaration;
class Node;
class VarAssignment;
}  // namespace tavrin

namespace zelk {
class ContactMaterial;
class Material;
}  // namespace zelk

namespace zelktavrin {

/// How trimesh shapes are written: to a Wavefront OBJ file that the model
/// names, as vertex and index arrays in the model text, or by UUID for the
/// shape cache.
enum class ZelkToTavrinTrimeshMode : int { OBJ_EXPORT = 0, INLINE = 1, CACHED = 2 };

/// What an exported material declares as its `unique_name`.
enum class ZelkToTavrinMaterialNamingRule : int { TAVRIN_NAME = 0, ZELK_NAME = 1, ZELK_UUID = 2 };

/// Turns an engine assembly back into model source: one root
/// `Physics3D.System` model whose members are the assembly's bodies, static
/// geometries, joints, sub-assemblies and collision groups, with a top-level
/// model per body, joint, sub-assembly, material, contact material and shape
/// (a contact material whose friction is oriented by a body or geometry is
/// declared in the root model, which can name them). Each sub-assembly is a
/// System model of its own, holding its frame, bodies, static geometries,
/// observer frames, joints and sub-assemblies; a sub-assembly of a kind the
/// models cannot express (a power line, a suction gripper, a track) is
/// skipped, with a warning naming it unless it holds nothing. What the scene
/// holds that no model form keeps (signals of the model it was mapped from,
/// terrains and shovels, visuals and render data outside the shape cache) is
/// said once per save, by name.
///
/// The text it writes always parses again: reals are finite literals in fixed
/// notation (infinities as `Math.INF`/`Math.NEG_INF`, a value that is not a
/// number as 0 with a warning), engine names become identifiers the writer can
/// quote, strings that hold quotes are written in a form the lexer reads back,
/// and every name is unique where it is declared (top-level models across the
/// document, members within their model).
///
/// Not thread-safe; the simulation must not step during an export and must
/// outlive the exporter's walks.
class ZelkToTavrinMapper {
 public:
  ZelkToTavrinMapper(zelkSDK::Simulation* simulation, ZelkToTavrinTrimeshMode trimesh_mode, std::uint32_t precision = 6,
                     bool discard_rigid_body_positions = false, bool regenerate_shape_uuids = false,
                     ZelkToTavrinMaterialNamingRule material_naming_rule = ZelkToTavrinMaterialNamingRule::ZELK_NAME);
  /// An exporter without a simulation that writes trimeshes as OBJ files into
  /// `export_folder`, named in the model by file name alone when
  /// `obj_relative_path` is set.
  ZelkToTavrinMapper(const std::string& export_folder, bool obj_relative_path, std::uint32_t precision = 6,
                     bool discard_rigid_body_positions = false, bool regenerate_shape_uuids = false);
  ~ZelkToTavrinMapper();
  ZelkToTavrinMapper(const ZelkToTavrinMapper&) = delete;
  ZelkToTavrinMapper& operator=(const ZelkToTavrinMapper&) = delete;

  /// The document of the assembly (source id "tavrin_from_zelk"). Its members
  /// link back to their models, as parsed documents' do: the holder releases
  /// it with `unbind`, as a language context does. Throws
  /// std::runtime_error when two named objects share a UUID or a joint or
  /// observer frame is attached to a body outside the assembly.
  std::shared_ptr<tavrin::Document> assemblyToDocument(const zelkSDK::AssemblyRef& assembly);
  /// The same document written as model source text.
  std::string assemblyToTavrin(const zelkSDK::AssemblyRef& assembly);
  /// The same text written into `out` as it is made. The numbers of a mesh
  /// written into the model text go from the engine's lists straight into
  /// the stream: writing a mesh takes no syntax-tree object per number and
  /// no copy of the whole text, only the memory of the mesh itself. A
  /// failure of the stream is left in its state.
  void assemblyToTavrin(const zelkSDK::AssemblyRef& assembly, std::ostream& out);

  /// The name with dots turned into underscores, or the UUID text when empty.
  static std::string nameOrUuid(const zelk::Name& name, const zelk::Uuid& uuid);
  /// The same followed by "_" and the index, or the UUID text when empty.
  static std::string nameWithIndexOrUuid(const zelk::Name& name, std::size_t index, const zelk::Uuid& uuid);

  // Literal and assignment builders. Every real is written in fixed notation
  // with `precision` decimals, or in exponent form where that would lose the
  // value's leading digits (see writeReal).

  /// A number token of the value as written; infinities and NaN come out as
  /// the stream writes them, so callers use `realValue` for model text.
  tavrin::Token realToken(double value) const;
  /// The value as a model expression: a number literal, `Math.INF` or
  /// `Math.NEG_INF`; a value that is not a number is written as 0 with a
  /// warning naming `what`.
  /// `scale` is the size of the whole the value belongs to (a mesh's largest
  /// coordinate), which its text is accurate to (see writeReal).
  std::shared_ptr<tavrin::Expression> realValue(double value, std::string_view what, double scale = 0) const;
  /// `scale` as for realValue: the size of the vector, quaternion or tensor
  /// the value is a component of.
  std::shared_ptr<tavrin::VarAssignment> realAssignment(const std::string& path, double value,
                                                        double scale = 0) const;
  std::shared_ptr<tavrin::VarAssignment> realAssignmentIn(const std::vector<tavrin::Token>& prefix,
                                                          const std::string& path, double value,
                                                          double scale = 0) const;
  std::shared_ptr<tavrin::VarAssignment> boolAssignment(const std::string& path, bool value) const;
  std::shared_ptr<tavrin::VarAssignment> symbolAssignment(const std::string& path, const std::string& symbol) const;
  std::shared_ptr<tavrin::VarAssignment> stringAssignment(const std::string& path, const std::string& text,
                                                          bool atPath) const;
  std::vector<std::shared_ptr<tavrin::VarAssignment>> mapFrame(const zelk::Frame* frame,
                                                               const std::string& prefix) const;
  std::vector<std::shared_ptr<tavrin::VarAssignment>> mapLocalTransform(const zelk::AffineMatrix4x4& matrix) const;
  /// The seven assignments of mapFrame and mapLocalTransform.
  std::vector<std::shared_ptr<tavrin::VarAssignment>> mapPose(const zelk::Vec3& translation,
                                                              const zelk::Quat& rotation,
                                                              const std::string& prefix) const;
  std::vector<std::shared_ptr<tavrin::VarAssignment>> mapVelocities(const zelk::RigidBody* body) const;
  std::vector<std::shared_ptr<tavrin::VarAssignment>> mapSPDMatrix3x3(const std::vector<tavrin::Token>& prefix,
                                                                      const zelk::SPDMatrix3x3& matrix) const;

  std::uint32_t getPrecision() const { return precision; }

  /// The largest precision used: every double's exact fixed-notation digits.
  static constexpr std::uint32_t kMaxPrecision = 1074;
  /// Room for the text of any finite real at any precision: the largest
  /// double's 309 integer digits, a sign, a point and the decimals.
  static constexpr std::size_t kMaxRealText = kMaxPrecision + 320;

 private:
  using Members = std::vector<std::shared_ptr<tavrin::VarAssignment>>;
  using ModelPtr = std::shared_ptr<tavrin::ModelDeclaration>;
  using DocPtr = std::shared_ptr<tavrin::Document>;

  /// An assembly of the walk written as a System model: the root or a
  /// sub-assembly.
  struct SystemLevel {
    const zelkSDK::Assembly* assembly;
    ModelPtr model;
    const SystemLevel* parent;
    /// Member names from the root model down to this model; empty for the root.
    std::vector<std::string> path;
    /// World coordinates to those of this assembly, in which a load reads the
    /// model's own connectors.
    zelk::AffineMatrix4x4 from_world;
    /// The member of the parent's model that declares this one; null for the
    /// root.
    std::shared_ptr<tavrin::VarAssignment> declaration;
    std::vector<SystemLevel*> children;
  };

  // The walk (ZelkToTavrinMapper.cpp). Bodies, static geometries and
  // sub-assemblies of the whole tree come first, depth first, so that every
  // body has its identifier before any joint or observer frame names it.
  void clearWalkState();
  void walk(const zelkSDK::AssemblyRef& assembly, const DocPtr& document);
  SystemLevel& addLevel(const zelkSDK::Assembly& assembly, const ModelPtr& model, SystemLevel* parent,
                        const std::shared_ptr<tavrin::VarAssignment>& declaration);
  void mapStaticGeometries(const SystemLevel& level, const DocPtr& document, std::size_t& index);
  void mapRigidBodies(const SystemLevel& level, const DocPtr& document);
  void mapSubAssemblies(SystemLevel& level, const DocPtr& document);
  /// Observer frames and joints of the level, after those of its
  /// sub-assemblies, each of which is then appended to the document.
  void mapLevelInteractions(const SystemLevel& level, const DocPtr& document);
  void mapRigidBody(const zelk::RigidBodyRef& body, const ModelPtr& model, const DocPtr& document);
  void mapObserverFrame(const zelk::ObserverFrameRef& frame, const SystemLevel& level);
  void mapConstraint(const zelk::ConstraintRef& constraint, const DocPtr& document);
  const SystemLevel& levelOfBody(const zelk::RigidBodyRef& body) const;

  // Names (ZelkToTavrinMapper.cpp). A top-level name not yet taken in this
  // walk: the candidate, else the candidate with "_2", "_3", ...
  std::string uniqueModelName(const zelk::Name& name, const zelk::Uuid& uuid);
  std::string takeTopLevelName(const std::string& candidate);
  bool isTopLevelNameTaken(const std::string& name) const;
  /// A member name not yet used in `model`, by the same rule.
  std::string uniqueMemberName(const tavrin::ModelDeclaration* model, const std::string& candidate);
  /// Appends a member and records its name in the model's member names.
  void appendMember(const ModelPtr& model, const std::shared_ptr<tavrin::VarAssignment>& member, bool setOwner = false);
  ModelPtr makeModel(const std::string& name, const std::vector<std::string>& base,
                     const tavrin::Token& qualifier) const;

  // Joints (ExportJoints.cpp). A joint belongs to the System of its
  // assembly (`own`); its member is written where the model can name both
  // its bodies, the deepest System above them (`holder`): into own's model
  // when that is the holder, else into the block of own's declaration seen
  // from the holder's model, as a user writes a member into a sub-system
  // from outside it.

  /// Writes a connector at the frame into the body's model, or into own's
  /// model in own's coordinates when there is no body; the result names it
  /// as the holder's model reads it. The holder must hold the body's level
  /// and own.
  std::shared_ptr<tavrin::MemberAccess> mapInteractionFrame(
      const std::string& name, const zelk::Frame* frame, const zelk::RigidBodyRef& body,
      const std::vector<std::shared_ptr<tavrin::Annotation>>& annotations, const SystemLevel& own,
      const SystemLevel& holder);
  /// The deepest System level that holds the constraint's own level and the
  /// levels of both its bodies.
  const SystemLevel& interactionHolder(const zelk::RigidBodyRef& body0, const zelk::RigidBodyRef& body1) const;
  /// The block in the holder's model whose members are the level's own:
  /// the level's declaration, or a block for it nested in its parent's;
  /// null when the holder is the level itself.
  std::shared_ptr<tavrin::VarAssignment> memberBlock(const SystemLevel& holder, const SystemLevel& level);
  /// Writes a member of the joint's own System where its holder reads it.
  void appendInteractionMember(const std::shared_ptr<tavrin::VarAssignment>& member);
  /// The initial value of one DOF of the joint on its member
  /// (`initial_angle` when `rotational`, else `initial_position`), from the
  /// engine's `coordinate` and the joint's whole turns, where a load needs
  /// it: beyond an enabled range on the DOF (`own`, the joint's own range
  /// there, and those beside it) by more than writtenMargin, and for an
  /// angle beyond ±π or within writtenMargin of it. A value within
  /// writtenMargin of the limits it lies beyond is written as the limit.
  void mapInitialValue(const zelk::Constraint& joint, const zelk::RangeController& own, double coordinate,
                       bool rotational, const std::shared_ptr<tavrin::VarAssignment>& jointMember);
  /// How near ±π or a range's limit a joint's value may come before the
  /// frames written at `precision` no longer tell a load which side of it
  /// the joint is on.
  double writtenMargin() const;
  /// The per-kind exporters, each of a plain joint of its kind or of its
  /// slack variant, which is written alike (see mapClearance).
  void mapHinge(const zelk::ref_ptr<zelk::Constraint1DOF>& joint, const ModelPtr& model, const DocPtr& document);
  void mapPrismatic(const zelk::ref_ptr<zelk::Constraint1DOF>& joint, const ModelPtr& model, const DocPtr& document);
  void mapCylindrical(const zelk::ref_ptr<zelk::Constraint2DOF>& joint, const ModelPtr& model,
                      const DocPtr& document);
  void mapLock(const zelk::ConstraintRef& joint, const ModelPtr& model, const DocPtr& document);
  /// A slack joint's exporters: its kind's, then its slack as the mate's
  /// constant clearance of the kind, which a load maps to the same slack
  /// joint.
  void mapSlackHinge(const zelk::ref_ptr<zelk::SlackHingeJoint>& joint, const ModelPtr& model,
                     const DocPtr& document);
  void mapSlackPrismatic(const zelk::ref_ptr<zelk::SlackPrismaticJoint>& joint, const ModelPtr& model,
                         const DocPtr& document);
  void mapSlackCylindrical(const zelk::ref_ptr<zelk::SlackCylindricalJoint>& joint, const ModelPtr& model,
                           const DocPtr& document);
  void mapSlackLock(const zelk::ref_ptr<zelk::SlackLockJoint>& joint, const ModelPtr& model, const DocPtr& document);
  /// The member `clearance` of the joint model, `becomes` the constant
  /// clearance `typeName` of the slack `joint`: its distances along the
  /// connector's normal, cross direction and (a hinge's and a lock's) main
  /// axis, and its angle around all axes, as the load reads them.
  template <typename SlackJoint>
  void mapClearance(const ModelPtr& model, const char* typeName, const SlackJoint& joint);
  void mapBall(const zelk::BallJointRef& joint, const ModelPtr& model, const DocPtr& document);
  template <typename JointRef>
  std::shared_ptr<tavrin::VarAssignment> mapInteraction(const JointRef& joint, const ModelPtr& model,
                                                        const DocPtr& document);
  /// Writes the joint's two connectors, named `name` and "_mc", and returns
  /// the `charges` that name them, body 1's first; sets joint_holder.
  std::shared_ptr<tavrin::VarAssignment> mapCharges(const zelk::Constraint& joint, const std::string& name);
  /// Writes a joint that is a motor's, range's or spring's own (a hinge or
  /// prismatic that holds no force by its rows and carries nothing but that
  /// controller, under the joint's name) as that interaction on the joint's
  /// connectors with no mate, named `id`: what a load makes such a joint
  /// from, in the order it makes it, after every mate. False, and nothing
  /// written, for any other joint.
  bool mapJointOfItsOwn(const zelk::Constraint& joint, const std::string& id, const DocPtr& document);
  template <typename JointRef>
  void mapInteractionRegularization(const JointRef& joint, std::string dampingType, std::string flexibilityType,
                                    const std::vector<std::pair<unsigned, std::string>>& rows, const ModelPtr& model);
  void mapMotor1D(const zelk::TargetSpeedController& controller, const ModelPtr& joint,
                  const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                  const std::string& typeName, const std::string& memberName);
  /// The interaction of a motor, spring or range named `name` on `charges`,
  /// written as mapMotor1D, mapLock1D and mapRange1D write an enabled one:
  /// its member in the joint's System, and the top-level model it needs.
  std::shared_ptr<tavrin::VarAssignment> writeMotor1D(const zelk::TargetSpeedController& controller,
                                                      const std::string& name,
                                                      const std::shared_ptr<tavrin::VarAssignment>& charges,
                                                      const DocPtr& document, const std::string& typeName);
  std::shared_ptr<tavrin::VarAssignment> writeLock1D(const zelk::LockController& controller, const std::string& name,
                                                     const std::shared_ptr<tavrin::VarAssignment>& charges,
                                                     const DocPtr& document, const std::string& valueMember,
                                                     const std::string& typeName, double turns);
  std::shared_ptr<tavrin::VarAssignment> writeRange1D(const zelk::RangeController& controller, const std::string& name,
                                                      const std::shared_ptr<tavrin::VarAssignment>& charges,
                                                      const DocPtr& document, const std::string& typeName,
                                                      double turns);
  void mapLock1D(const zelk::LockController& controller, const ModelPtr& joint,
                 const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                 const std::string& valueMember, const std::string& typeName, const std::string& memberName,
                 double turns = 0);
  void mapRange1D(const zelk::RangeController& controller, const ModelPtr& joint,
                  const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                  const std::string& typeName, const std::string& memberName, double turns = 0);
  /// Each enabled range of `joint` beside its own range `own`, on the same
  /// angle (a further range on the joint's connectors, which a load makes a
  /// secondary constraint of the joint), as mapRange1D writes a range of its
  /// own on the joint's charges, named `memberName` and "_2", "_3", ... in
  /// the joint's order.
  void mapFurtherRanges(const zelk::Constraint& joint, const zelk::RangeController& own, const ModelPtr& model,
                        const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                        const std::string& typeName, const std::string& memberName, double turns = 0);
  /// The same for the enabled motors and springs beside the joint's own (a
  /// further one a load put on the joint's connectors in its mate's order).
  void mapFurtherMotors(const zelk::Constraint& joint, const zelk::TargetSpeedController& own, const ModelPtr& model,
                        const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                        const std::string& typeName, const std::string& memberName);
  void mapFurtherSprings(const zelk::Constraint& joint, const zelk::LockController& own, const ModelPtr& model,
                         const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                         const std::string& valueMember, const std::string& typeName, const std::string& memberName,
                         double turns = 0);
  /// The top-level model of a spring or range: its dissipation and, for a
  /// range, its flexibility, from row 0 of the controller.
  ModelPtr declareSecondaryModel(const zelk::ElementaryConstraint& controller, const std::string& name,
                                 const std::string& typeName, const DocPtr& document, bool withFlexibility);
  std::shared_ptr<tavrin::VarAssignment> chargesOf(const std::shared_ptr<tavrin::VarAssignment>& jointMember) const;
  std::string secondaryName(const ModelPtr& joint, const std::string& memberName);

  // Collision groups (ExportCollisionGroups.cpp).
  void mapCollisionGroups(const ModelPtr& root);

  // Materials (ExportMaterials.cpp).
  void mapMaterial(const zelk::Material& material, const DocPtr& document);
  void mapContactMaterial(const zelk::ContactMaterial& contactMaterial, const ModelPtr& owner, const DocPtr& document);
  /// Writes the friction's secondary coefficient and, when it can name the
  /// body or geometry of the frame, the reference and the primary direction;
  /// true when it named one. Otherwise the friction of `contact` (the
  /// surface-contact model's name in the save) is recorded in
  /// `orientations_left_out`.
  bool handleOrientedFrictionModel(Members& members, const zelk::ContactMaterial& contactMaterial,
                                   const std::string& contact, const zelk::Frame* frame, zelk::Vec3 direction);
  /// Where the frame's geometry cannot be named, false with `orientedBy`
  /// saying what orients the friction.
  bool appendReferenceGeometryIdentifierAndRotatePrimaryDirection(Members& members, const zelk::Frame* frame,
                                                                  zelk::Vec3& direction, std::string& orientedBy);

  // Geometries (ExportGeometries.cpp).
  void mapShapes(const zelkCollide::GeometryRef& geometry, const ModelPtr& owner, const DocPtr& document,
                 std::size_t& index);
  void mapNonCachedShape(const zelkCollide::ShapeRef& shape, const zelkCollide::GeometryRef& geometry,
                         const ModelPtr& owner, const DocPtr& document, std::size_t index);
  void mapCachedShape(const zelkCollide::ShapeRef& shape, const zelkCollide::GeometryRef& geometry,
                      const ModelPtr& owner, const DocPtr& document, std::size_t index);
  ModelPtr mapContactGeometry(const std::string& name, const std::string& typeName, const DocPtr& document,
                              const ModelPtr& owner, const zelkCollide::GeometryRef& geometry,
                              const zelkCollide::Shape& shape, const zelk::AffineMatrix4x4& transform, bool withUuid);
  ModelPtr mapVisualGeometry(const std::string& name, const std::string& typeName, const DocPtr& document,
                             const ModelPtr& owner, const zelkCollide::GeometryRef& geometry,
                             const zelkCollide::Shape& shape, const zelk::AffineMatrix4x4& transform, bool withUuid);
  ModelPtr mapGeometry(const std::string& name, const std::vector<std::string>& typePath, const DocPtr& document,
                       const ModelPtr& owner, const zelkCollide::GeometryRef& geometry, const zelkCollide::Shape& shape,
                       const zelk::AffineMatrix4x4& transform, bool withUuid, bool visual);
  void mapShape(const zelkCollide::Shape& shape, const ModelPtr& model);
  /// Writes the vertices (and the indices, when given) of the shape into
  /// the model: as arrays of number nodes, or, while the text is streamed,
  /// as empty arrays the writer fills from the shape's own lists.
  void mapInlineMesh(const zelkCollide::Shape& shape, const zelk::VectorPOD<zelk::Vec3>& vertices,
                     const zelk::VectorPOD<std::uint32_t>* indices, const ModelPtr& model);
  /// One list of a mesh whose numbers the writer streams: the shape that
  /// holds them, asked for the list when it is written, and which list.
  struct StreamedList {
    zelkCollide::ShapeRef shape;
    bool indices;
  };
  /// Writes the list's elements between brackets, as the source writer
  /// writes the array of nodes that assemblyToDocument makes of them.
  void writeStreamedList(const StreamedList& list, std::ostream& out) const;
  /// The value as realValue writes it: a value that is not a number is
  /// written as 0 (with a warning naming `what`).
  static double writtenReal(double value, std::string_view what);
  /// Writes the text of a finite real at `at`, which has room for
  /// kMaxRealText characters; returns its end. `scale` as for realValue.
  char* writeReal(char* at, double value, double scale = 0) const;
  /// Writes a finite real rounded to `significant` digits (at least one) as
  /// writeReal does (see there); returns its end.
  char* writeDigits(char* at, double value, int significant) const;
  /// The texts of a finite tensor's upper entries 00, 01, 02, 11, 12, 22,
  /// which read back as a tensor a load takes where it took this one (see
  /// ExportLiterals.cpp).
  std::array<std::string, 6> tensorTexts(const std::array<double, 6>& entries) const;
  /// The largest finite component: the scale of a vector's text.
  static double scaleOf(const zelk::Vec3& v);
  /// The largest finite coordinate of the vertices: the scale of their text.
  static double meshScale(const zelk::VectorPOD<zelk::Vec3>& vertices);
  /// Writes the trimesh into an OBJ file named after `modelName`; the path
  /// text for the model, or empty (logged) when the file could not be written.
  std::string exportObj(const zelkCollide::Trimesh& trimesh, const std::string& modelName);
  void insertZelkShapeIdentifier(const zelkCollide::Geometry& geometry, const zelkCollide::Shape& shape,
                                 const std::string& name);
  void appendAssemblyFrameGeometryMap(const zelkSDK::Assembly& assembly);

  // Settings and state, in the order the exporter's description gives them.
  zelkSDK::Simulation* simulation;
  ZelkToTavrinTrimeshMode trimesh_mode;
  bool obj_relative_path = false;
  std::filesystem::path export_folder;
  std::string system_name;
  std::unordered_map<const zelk::RigidBody*, std::string> body_paths;
  std::unordered_map<const zelkCollide::Shape*, std::string> shape_identifiers;
  std::unordered_map<std::string, ModelPtr> models_by_name;
  std::unordered_map<std::string, std::string> material_names;
  EnsureUniqueId unique_ids;
  std::uint32_t precision;
  std::vector<tavrin::Token> member_path;
  /// Member path of each exported contact geometry, in export order (a
  /// geometry with several shapes has several entries).
  std::vector<std::pair<zelkCollide::GeometryRef, std::vector<tavrin::Token>>> geometry_paths;
  bool discard_rigid_body_positions;
  bool regenerate_shape_uuids;
  ZelkToTavrinMaterialNamingRule material_naming_rule;

  // State of one walk, cleared at its start.
  std::unordered_map<const zelk::Frame*, const zelkCollide::Geometry*> frame_geometries;
  std::unordered_set<std::string> used_names;
  std::size_t static_geometry_counter = 0;
  std::unordered_map<const tavrin::ModelDeclaration*, std::unordered_set<std::string>> member_names;
  std::unordered_set<std::string> obj_file_names;
  /// The geometries whose render data the walk did not write, each once.
  std::vector<std::string> render_data_left_out;
  /// The root first, then every sub-assembly written, depth first.
  std::deque<SystemLevel> system_levels;
  std::unordered_map<const zelk::RigidBody*, const SystemLevel*> body_levels;
  /// The level whose constraints are being written, and the holder of the
  /// joint being written.
  const SystemLevel* constraint_level = nullptr;
  const SystemLevel* joint_holder = nullptr;
  /// Blocks made by `memberBlock`, by holder and level.
  std::map<std::pair<const SystemLevel*, const SystemLevel*>, std::shared_ptr<tavrin::VarAssignment>> member_blocks;
  /// The engine joints of the walk that no exporter writes, by name (their
  /// UUID where unnamed), in the walk's order.
  std::vector<std::string> joints_left_out;
  /// The motors of power-line units (which no save writes), by name, in the
  /// walk's order.
  std::vector<std::string> line_motors_left_out;
  /// The frictions written without their orientation, each as "the contact
  /// model's name in the save, of its materials, by what orients it".
  std::vector<std::string> orientations_left_out;
  /// Set while the text is streamed: mesh lists are then left to the writer.
  bool stream_meshes = false;
  /// The empty arrays the writer fills, with the lists they stand for.
  std::unordered_map<const tavrin::Array*, StreamedList> streamed_lists;
};

}  // namespace zelktavrin
