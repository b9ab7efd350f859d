/*
 * Turns a parsed file message into engine objects, building first and attaching last. Materials
 * are read first, then one pass over the assembly tree builds bodies and geometries, and a second
 * pass builds the constraints and observer frames that refer to bodies by UUID text. Contact
 * materials follow, as their friction models may name a body or geometry. Maps filled by the
 * earlier steps resolve these references, so the order of the steps matters. Only when no step has
 * failed does commit() fill the caller's assembly and, as the flags say, the simulation.
 */
#include <zelkIO/FileFormat.h>
#include <zelkIO/ZelkIO.h>

#include <zelk/Joints.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <spdlog/spdlog.h>

#include <functional>
#include <unordered_map>

namespace zelkIO::detail {
namespace {

namespace pb = zelkIO::file;

/// Builds engine objects from a parsed file. Every check that fails sets
/// `error`; nothing reaches the caller's assembly or simulation until the
/// whole file has been read.
class Reader {
public:
  explicit Reader(unsigned flags) : mFlags(flags) {}

  // Holds the reason of the failure that ended the read. Reading stops at the first failure, so a
  // later step does not overwrite it.
  std::string error;

  // A Reader serves one message: the maps are not cleared between calls, so reading the same file
  // again would report its UUIDs as duplicates.
  bool read(const pb::File& in, zelkSDK::Simulation* simulation, zelkSDK::Assembly* target) {
    if (in.version() != FORMAT_VERSION) return fail(fmt::format("unsupported format version {}", in.version()));
    for (const auto& m : in.materials())
      if (!readMaterial(m)) return false;
    // The tree is walked twice because a constraint may name a body of a deeper or later
    // sub-assembly, which exists only once the whole structure has been read.
    Level root;
    if (!readStructure(in.assembly(), root)) return false;
    if (!readLinks(in.assembly(), root)) return false;
    // Contact materials are read even when the flags leave out materials, so a bad one still fails
    // the whole file.
    zelk::Vector<zelk::ContactMaterialRef> contacts;
    for (const auto& cm : in.contact_materials()) {
      auto made = readContactMaterial(cm);
      if (!made) return false;
      contacts.push_back(made);
    }
    commit(in, root, simulation, target, contacts);
    return true;
  }

private:
  /// One assembly level read from the file, not yet attached anywhere.
  struct Level {
    // Kept as text and checked in readStructure(), since fill() is what makes the sub-assemblies
    // and applies it.
    std::string uuid, name;
    zelk::AffineMatrix4x4 local;
    zelk::Vector<zelk::RigidBodyRef> bodies;
    zelk::Vector<zelkCollide::GeometryRef> geometries;
    zelk::Vector<zelk::ConstraintRef> constraints;
    zelk::Vector<zelk::ObserverFrameRef> observers;
    // Same order and count as the message's sub-assemblies; readLinks() finds the matching level
    // by index.
    std::vector<Level> subs;
  };

  // Returns false so that a bool method can fail in one statement. Methods that return a pointer
  // follow the call with a comma and nullptr, which drops the false and yields null.
  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }

  // The text is parsed even without KEEP_UUIDS, so a malformed UUID fails the read either way;
  // without the flag the object keeps the UUID it was made with.
  bool setUuid(zelkStream::Serializable& object, const std::string& text, const char* what) {
    auto uuid = zelk::Uuid::parse(text);
    if (!uuid) return fail(fmt::format("{} has a malformed UUID '{}'", what, text));
    if (mFlags & KEEP_UUIDS) object.setUuid(*uuid);
    return true;
  }

  bool matrix(const pb::Matrix& in, zelk::AffineMatrix4x4& out, const char* what) {
    // A matrix with no elements is accepted as the default transform; a count other than 0 or 16
    // is an error.
    if (in.e_size() == 0) {
      out = zelk::AffineMatrix4x4();
      return true;
    }
    if (in.e_size() != 16) return fail(fmt::format("{} has a matrix of {} elements", what, in.e_size()));
    zelk::Matrix4x4 m;
    // Elements come row by row: element 7 goes to row 1, column 3.
    for (int i = 0; i < 16; ++i) m(i / 4, i % 4) = in.e(i);
    out = zelk::AffineMatrix4x4(m);
    return true;
  }

  static zelk::Vec3 vec(const pb::Vec3& v) { return {v.x(), v.y(), v.z()}; }

  // Gives a borrowed pointer that the map keeps alive, or null with the error already set, so
  // callers need only return. The return type is taken from the map's smart pointer, which lets
  // one body serve materials, bodies and geometries.
  template <typename Map>
  auto lookup(const Map& map, const std::string& uuid, const char* what) -> typename Map::mapped_type::element_type* {
    auto it = map.find(uuid);
    if (it == map.end()) {
      fail(fmt::format("unknown {} '{}'", what, uuid));
      return nullptr;
    }
    return it->second.get();
  }

  bool readMaterial(const pb::Material& in) {
    zelk::MaterialRef m = new zelk::Material(zelk::Name(in.name()));
    if (!setUuid(*m, in.uuid(), "a material")) return false;
    m->getBulkMaterial()->setDensity(in.density());
    m->getBulkMaterial()->setYoungsModulus(in.youngs_modulus());
    // Keyed by the file's text rather than the object's UUID, so references resolve even when
    // KEEP_UUIDS is off and the object has another UUID. A reference must therefore spell the UUID
    // just as its owner does.
    if (!mMaterials.emplace(in.uuid(), m).second) return fail(fmt::format("material '{}' appears twice", in.uuid()));
    // The hash map has no dependable order; this list lets commit() add the materials in file
    // order.
    mMaterialOrder.push_back(m);
    return true;
  }

  zelk::ref_ptr<zelkCollide::RenderData> readRenderData(const pb::RenderData& in) {
    zelk::ref_ptr<zelkCollide::RenderData> r = new zelkCollide::RenderData();
    // Nine coordinates make three vertices; ten would leave a partial one and are refused.
    if (in.vertices_size() % 3 != 0) return fail("render data coordinates are not in threes"), nullptr;
    for (int i = 0; i + 2 < in.vertices_size(); i += 3) r->vertices.emplace_back(in.vertices(i), in.vertices(i + 1), in.vertices(i + 2));
    if (in.indices_size() % 3 != 0) return fail("render data indices are not in threes"), nullptr;
    for (auto i : in.indices()) {
      // With three vertices the largest valid index is 2. The vertices are filled first so that
      // this check sees the final count.
      if (i >= r->vertices.size()) return fail("a render data index is out of range"), nullptr;
      r->indices.push_back(i);
    }
    if (in.diffuse_color_size() != 0 && in.diffuse_color_size() != 4) return fail("a diffuse colour needs four components"), nullptr;
    // A material is made only when there is a texture or a colour. Otherwise the render data keeps
    // a null material, and a texture alone leaves hasDiffuseColor() false.
    if (!in.texture_path().empty() || in.diffuse_color_size() == 4) {
      zelk::ref_ptr<zelkCollide::RenderMaterial> m = new zelkCollide::RenderMaterial();
      if (!in.texture_path().empty()) m->setTexturePath(in.texture_path(), in.texture_mode());
      if (in.diffuse_color_size() == 4)
        m->setDiffuseColor({in.diffuse_color(0), in.diffuse_color(1), in.diffuse_color(2), in.diffuse_color(3)});
      r->setRenderMaterial(m);
    }
    return r;
  }

  // Builds one shape, with groups built recursively. The shape's own local matrix is not applied
  // here: the caller reads it and passes it on when adding the shape to its group or geometry,
  // because addChild() sets the transform itself.
  zelkCollide::ShapeRef readShape(const pb::Shape& in) {
    zelkCollide::ShapeRef shape;
    auto mesh = [&](zelk::VectorPOD<zelk::Vec3>& vertices) {
      if (in.vertices_size() % 3 != 0) return fail("a mesh's coordinates are not in threes");
      for (int i = 0; i + 2 < in.vertices_size(); i += 3)
        vertices.emplace_back(in.vertices(i), in.vertices(i + 1), in.vertices(i + 2));
      return true;
    };
    zelk::VectorPOD<zelk::Vec3> vertices;
    // Copied before the type is looked at; kinds without a mesh leave it unused.
    zelk::VectorPOD<std::uint32_t> indices(in.indices().begin(), in.indices().end());
    switch (in.type()) {
      case pb::Shape::BOX: shape = new zelkCollide::Box(vec(in.half_extents())); break;
      case pb::Shape::CYLINDER: shape = new zelkCollide::Cylinder(in.radius(), in.height()); break;
      case pb::Shape::CAPSULE: shape = new zelkCollide::Capsule(in.radius(), in.height()); break;
      case pb::Shape::SPHERE: shape = new zelkCollide::Sphere(in.radius()); break;
      case pb::Shape::TRIMESH:
        if (!mesh(vertices)) return nullptr;
        // The indices are not checked on this side: createTrimesh() validates them and reports a
        // bad mesh by a null result.
        shape = zelkUtil::TrimeshReaderWriter::createTrimesh(vertices, indices, in.options());
        if (!shape) return fail("a trimesh fails validation"), nullptr;
        break;
      case pb::Shape::CONVEX:
        if (!mesh(vertices)) return nullptr;
        if (indices.size() % 3 != 0) return fail("a convex's indices are not in threes"), nullptr;
        // Convex stores what it is given and getVolume() indexes the vertices directly, so an
        // index past the end must be stopped here.
        for (auto i : indices)
          if (i >= vertices.size()) return fail("a convex's index is out of range"), nullptr;
        shape = new zelkCollide::Convex(std::move(vertices), std::move(indices));
        break;
      case pb::Shape::GROUP: {
        zelk::ref_ptr<zelkCollide::Group> group = new zelkCollide::Group();
        for (const auto& c : in.children()) {
          auto child = readShape(c);
          zelk::AffineMatrix4x4 local;
          // The child is tested first, so that its own error is kept and the matrix is not read
          // after a failure.
          if (!child || !matrix(c.local(), local, "a shape")) return nullptr;
          group->addChild(child, local);
        }
        shape = group;
        break;
      }
      default: return fail(fmt::format("unknown shape type {}", int(in.type()))), nullptr;
    }
    if (!setUuid(*shape, in.uuid(), "a shape")) return nullptr;
    if (in.has_render_data()) {
      auto render = readRenderData(in.render_data());
      if (!render) return nullptr;
      shape->setRenderData(render);
    }
    return shape;
  }

  zelkCollide::GeometryRef readGeometry(const pb::Geometry& in) {
    zelkCollide::GeometryRef g = new zelkCollide::Geometry(zelk::Name(in.name()));
    if (!setUuid(*g, in.uuid(), "a geometry")) return nullptr;
    zelk::AffineMatrix4x4 local;
    if (!matrix(in.local(), local, "a geometry")) return nullptr;
    g->setLocalTransform(local);
    g->setEnableCollisions(in.enable_collisions());
    g->setEnableMassProperties(in.enable_mass_properties());
    g->setSensor(in.sensor());
    // An empty text leaves the geometry with the material state it was constructed with; a named
    // material must have been read already.
    if (!in.material().empty()) {
      auto* m = lookup(mMaterials, in.material(), "material");
      if (!m) return nullptr;
      g->setMaterial(m);
    }
    for (const auto& name : in.group_names()) g->addGroup(zelk::Name(name));
    for (auto id : in.group_ids()) g->addGroup(id);
    for (const auto& s : in.shapes()) {
      auto shape = readShape(s);
      zelk::AffineMatrix4x4 shapeLocal;
      if (!shape || !matrix(s.local(), shapeLocal, "a shape")) return nullptr;
      g->add(shape, shapeLocal);
    }
    // Geometries inside bodies and free ones share this map, so a UUID used in both places counts
    // as a duplicate.
    if (!mGeometries.emplace(in.uuid(), g).second) return fail(fmt::format("geometry '{}' appears twice", in.uuid())), nullptr;
    return g;
  }

  zelk::RigidBodyRef readBody(const pb::RigidBody& in) {
    zelk::RigidBodyRef b = new zelk::RigidBody(zelk::Name(in.name()));
    if (!setUuid(*b, in.uuid(), "a rigid body")) return nullptr;
    zelk::AffineMatrix4x4 local, cm;
    if (!matrix(in.local(), local, "a rigid body") || !matrix(in.cm_local(), cm, "a rigid body")) return nullptr;
    b->setLocalMatrix(local);
    b->getCmFrame()->setLocalMatrix(cm);
    b->setVelocity(vec(in.velocity()));
    b->setAngularVelocity(vec(in.angular_velocity()));
    b->setMotionControl(in.motion_control());
    // Zero elements means the file gives no tensor, and none is set. Nine come row by row, so
    // element 5 goes to row 1, column 2.
    if (in.inertia_size() != 0 && in.inertia_size() != 9) return fail("an inertia tensor needs nine elements"), nullptr;
    auto* mp = b->getMassProperties();
    mp->setMass(in.mass());
    if (in.inertia_size() == 9) {
      zelk::Matrix3x3 t;
      for (int i = 0; i < 9; ++i) t(i / 3, i % 3) = in.inertia(i);
      mp->setInertiaTensor(zelk::SPDMatrix3x3(t));
    }
    // Set before the geometries are added below, so that each one arrives with the file's mask in
    // place.
    mp->setAutoGenerateMask(in.auto_generate_mask());
    for (const auto& gin : in.geometries()) {
      auto g = readGeometry(gin);
      if (!g) return nullptr;
      b->add(g);
    }
    // Registered for the links pass: constraints, frames, observer frames and friction models find
    // the body here.
    if (!mBodies.emplace(in.uuid(), b).second) return fail(fmt::format("rigid body '{}' appears twice", in.uuid())), nullptr;
    return b;
  }

  bool readStructure(const pb::Assembly& in, Level& level) {
    level.uuid = in.uuid();
    level.name = in.name();
    // An empty UUID is allowed and leaves the assembly its own. Other text must parse here,
    // because fill() dereferences the parse result without a test.
    if (!in.uuid().empty() && !zelk::Uuid::parse(in.uuid())) return fail(fmt::format("an assembly has a malformed UUID '{}'", in.uuid()));
    if (!matrix(in.local(), level.local, "an assembly")) return false;
    for (const auto& b : in.bodies()) {
      auto body = readBody(b);
      if (!body) return false;
      level.bodies.push_back(body);
    }
    for (const auto& g : in.geometries()) {
      auto geometry = readGeometry(g);
      if (!geometry) return false;
      level.geometries.push_back(geometry);
    }
    // Sized once before the recursion, so that the references handed down stay valid and each
    // index matches the message.
    level.subs.resize(static_cast<std::size_t>(in.assemblies_size()));
    for (int i = 0; i < in.assemblies_size(); ++i)
      if (!readStructure(in.assemblies(i), level.subs[static_cast<std::size_t>(i)])) return false;
    return true;
  }

  // A null result has two meanings, told apart by ok: an empty text names no body and is accepted,
  // while an unknown UUID is an error. Callers must test ok, not the pointer.
  zelk::RigidBody* optionalBody(const std::string& uuid, bool& ok) {
    ok = true;
    if (uuid.empty()) return nullptr;
    auto* b = lookup(mBodies, uuid, "rigid body");
    ok = b != nullptr;
    return b;
  }

  zelk::ref_ptr<zelk::Frame> readFrame(const pb::Frame& in) {
    zelk::ref_ptr<zelk::Frame> frame = new zelk::Frame();
    zelk::AffineMatrix4x4 local;
    if (!matrix(in.local(), local, "a frame")) return nullptr;
    frame->setLocalMatrix(local);
    bool ok;
    zelk::RigidBody* parent = optionalBody(in.parent_body(), ok);
    if (!ok) return nullptr;
    if (parent) frame->setParent(parent->getFrame());
    return frame;
  }

  // Gives null for an unknown type without setting the error; readConstraint() does that. A null
  // body stands for an attachment to no body.
  zelk::ConstraintRef makeJoint(int type, zelk::RigidBody* b1, zelk::Frame* f1, zelk::RigidBody* b2, zelk::Frame* f2) {
    switch (type) {
      case pb::Constraint::HINGE: return new zelk::Hinge(b1, f1, b2, f2);
      case pb::Constraint::PRISMATIC: return new zelk::Prismatic(b1, f1, b2, f2);
      case pb::Constraint::CYLINDRICAL: return new zelk::CylindricalJoint(b1, f1, b2, f2);
      case pb::Constraint::BALL: return new zelk::BallJoint(b1, f1, b2, f2);
      case pb::Constraint::LOCK: return new zelk::LockJoint(b1, f1, b2, f2);
      case pb::Constraint::SLACK_HINGE: return new zelk::SlackHingeJoint(b1, f1, b2, f2);
      case pb::Constraint::SLACK_PRISMATIC: return new zelk::SlackPrismaticJoint(b1, f1, b2, f2);
      case pb::Constraint::SLACK_CYLINDRICAL: return new zelk::SlackCylindricalJoint(b1, f1, b2, f2);
      case pb::Constraint::SLACK_LOCK: return new zelk::SlackLockJoint(b1, f1, b2, f2);
      default: return nullptr;
    }
  }

  // The row number counts within the elementary constraint, not within the whole joint.
  static void applyRow(zelk::ElementaryConstraint& ec, unsigned row, const pb::Row& in) {
    ec.setCompliance(in.compliance(), row);
    ec.setDamping(in.damping(), row);
    ec.setForceRange(zelk::Range<double>(in.force_lower(), in.force_upper()), row);
  }

  // Copies the settings of one controller. The object's class and the kind in the file must agree,
  // or the read fails. Name, enable state and row are written before that test, which does no harm
  // because a failed read discards the joint with its controllers.
  bool applyController(zelk::BasicControllerConstraint& c, const pb::Controller& in) {
    c.setName(zelk::Name(in.name()));
    c.setEnable(in.enable());
    applyRow(c, 0, in.row());
    if (auto* m = dynamic_cast<zelk::TargetSpeedController*>(&c); m && in.kind() == pb::Controller::TARGET_SPEED) {
      m->setSpeed(in.speed());
      m->setLockedAtZeroSpeed(in.locked_at_zero_speed());
    } else if (auto* r = dynamic_cast<zelk::RangeController*>(&c); r && in.kind() == pb::Controller::RANGE) {
      r->setRange(in.range_lower(), in.range_upper());
    } else if (auto* l = dynamic_cast<zelk::LockController*>(&c); l && in.kind() == pb::Controller::LOCK) {
      l->setPosition(in.position());
    } else if (auto* f = dynamic_cast<zelk::FrictionController*>(&c); f && in.kind() == pb::Controller::FRICTION) {
      f->setFrictionCoefficient(in.friction_coefficient());
      f->setMinimumStaticFrictionForceRange(in.static_lower(), in.static_upper());
    } else {
      return fail(fmt::format("controller '{}' does not match its joint's controller of that place", in.name()));
    }
    return true;
  }

  zelk::ElementaryConstraintRef makeController(const pb::Controller& in, zelk::Constraint& joint) {
    const auto& angles = joint.getAttachmentPair()->getAngles();
    // Angles are counted from 0, so a joint with one angle accepts only 0.
    if (in.angle() >= angles.size()) return fail(fmt::format("controller '{}' names angle {} of {}", in.name(), in.angle(), angles.size())), nullptr;
    zelk::ConstraintAngleBasedData data(joint.getAttachmentPair(), angles[in.angle()].get());
    switch (in.kind()) {
      case pb::Controller::TARGET_SPEED: return new zelk::TargetSpeedController(data);
      case pb::Controller::RANGE: return new zelk::RangeController(data);
      case pb::Controller::LOCK: return new zelk::LockController(data);
      case pb::Controller::FRICTION: return new zelk::FrictionController(data);
      default: return fail(fmt::format("unknown controller kind {}", int(in.kind()))), nullptr;
    }
  }

  zelk::ConstraintRef readConstraint(const pb::Constraint& in) {
    bool ok1, ok2;
    zelk::RigidBody* b1 = optionalBody(in.body1(), ok1);
    // The second lookup is skipped when the first failed, which keeps the first error. ok2 is then
    // unset, and the order of the test below keeps it from being read.
    zelk::RigidBody* b2 = ok1 ? optionalBody(in.body2(), ok2) : nullptr;
    if (!ok1 || !ok2) return nullptr;
    auto f1 = readFrame(in.frame1());
    auto f2 = f1 ? readFrame(in.frame2()) : nullptr;
    if (!f1 || !f2) return nullptr;
    zelk::ConstraintRef c = makeJoint(in.type(), b1, f1, b2, f2);
    if (!c) return fail(fmt::format("unknown constraint type {}", int(in.type()))), nullptr;
    if (!setUuid(*c, in.uuid(), "a constraint")) return nullptr;
    c->setName(zelk::Name(in.name()));
    c->setEnable(in.enable());
    c->setSolveType(in.solve_type());
    // Rows are matched by position and read below without a further check, so the counts must be
    // equal.
    if (in.rows_size() != static_cast<int>(c->getNumRows()))
      return fail(fmt::format("constraint '{}' has {} rows, its kind {}", in.name(), in.rows_size(), c->getNumRows())), nullptr;
    for (unsigned r = 0; r < c->getNumRows(); ++r) {
      // Translates the joint's row number into the elementary constraint that owns the row and the
      // row's number inside it.
      auto row = c->findRow(r);
      applyRow(*row->first, row->second, in.rows(static_cast<int>(r)));
    }
    // Four built-in controllers are counted per angle, so one angle gives 4 places and two give 8.
    // The file's built-in entries take these places in order, and extra controllers in between do
    // not use one up. A file with fewer entries leaves the remaining places as the joint made
    // them.
    std::size_t builtIns = 4 * c->getAttachmentPair()->getAngles().size(), nextBuiltIn = 0;
    for (const auto& ctl : in.controllers()) {
      zelk::ElementaryConstraintRef target;
      if (ctl.built_in()) {
        if (nextBuiltIn >= builtIns) return fail(fmt::format("constraint '{}' has too many built-in controllers", in.name())), nullptr;
        target = c->getSecondaryConstraint(nextBuiltIn++);
      } else {
        target = makeController(ctl, *c);
        if (!target) return nullptr;
        // The joint takes the controller before its settings are applied; both hold the same
        // object, so the settings still reach it.
        c->addSecondaryConstraint(zelk::Name(ctl.name()), target);
      }
      // The static cast has no run-time check and relies on secondary constraints deriving from
      // BasicControllerConstraint.
      if (!applyController(static_cast<zelk::BasicControllerConstraint&>(*target), ctl)) return nullptr;
    }
    // The coordinates saved, with their turns; a file written before has
    // none, and its joints start where their frames stand.
    if (const auto angles = c->getAttachmentPair()->getAngles().size(); in.coordinates_size() > 0) {
      if (in.coordinates_size() != static_cast<int>(angles))
        return fail(fmt::format("constraint '{}' has {} coordinates, its kind {}", in.name(), in.coordinates_size(),
                                angles)),
               nullptr;
      // Takes one value per angle, in the order of the attachment pair's angles.
      c->startCoordinatesNear(zelk::Vector<double>(in.coordinates().begin(), in.coordinates().end()));
    }
    // The slack hinge and slack lock take all three components, the slack prismatic and slack
    // cylindrical only the first two. For other joints the casts give null and the file's slack
    // values are ignored.
    zelk::Vec3 slack = vec(in.slack());
    if (auto* s = dynamic_cast<zelk::SlackHingeJoint*>(c.get())) s->setSlackParameters(slack, in.slack_angle());
    if (auto* s = dynamic_cast<zelk::SlackLockJoint*>(c.get())) s->setSlackParameters(slack, in.slack_angle());
    if (auto* s = dynamic_cast<zelk::SlackPrismaticJoint*>(c.get())) s->setSlackParameters({slack[0], slack[1]}, in.slack_angle());
    if (auto* s = dynamic_cast<zelk::SlackCylindricalJoint*>(c.get())) s->setSlackParameters({slack[0], slack[1]}, in.slack_angle());
    return c;
  }

  // Needs the body map complete for the whole tree, so it must not be merged into readStructure().
  // It visits the sub-assemblies in the same order, using the levels made there.
  bool readLinks(const pb::Assembly& in, Level& level) {
    for (const auto& cin : in.constraints()) {
      auto c = readConstraint(cin);
      if (!c) return false;
      level.constraints.push_back(c);
    }
    for (const auto& oin : in.observer_frames()) {
      bool ok;
      zelk::RigidBody* body = optionalBody(oin.body(), ok);
      zelk::AffineMatrix4x4 local;
      if (!ok || !matrix(oin.local(), local, "an observer frame")) return false;
      zelk::ObserverFrameRef o = new zelk::ObserverFrame(body, local);
      o->setName(zelk::Name(oin.name()));
      if (!setUuid(*o, oin.uuid(), "an observer frame")) return false;
      level.observers.push_back(o);
    }
    for (int i = 0; i < in.assemblies_size(); ++i)
      if (!readLinks(in.assemblies(i), level.subs[static_cast<std::size_t>(i)])) return false;
    return true;
  }

  // Resolves the reference frame first; a body takes precedence when both a body and a geometry
  // are named. With neither, the frame stays null. Kinds that take no frame ignore it, yet an
  // unknown reference still fails the read.
  zelk::FrictionModelRef readFriction(const pb::FrictionModel& in) {
    zelk::Frame* frame = nullptr;
    if (!in.reference_body().empty()) {
      auto* body = lookup(mBodies, in.reference_body(), "rigid body");
      if (!body) return nullptr;
      frame = body->getFrame();
    } else if (!in.reference_geometry().empty()) {
      auto* geometry = lookup(mGeometries, in.reference_geometry(), "geometry");
      if (!geometry) return nullptr;
      frame = geometry->getFrame();
    }
    zelk::Vec3 direction = vec(in.primary_direction());
    int solve = in.solve_type();
    switch (in.kind()) {
      case pb::FrictionModel::ITERATIVE_PROJECTED_CONE: {
        zelk::ref_ptr<zelk::IterativeProjectedConeFriction> f = new zelk::IterativeProjectedConeFriction(solve);
        f->setEnableDirectExactConeProjection(in.exact_cone_projection());
        return f;
      }
      case pb::FrictionModel::ORIENTED_ITERATIVE_PROJECTED_CONE: {
        zelk::ref_ptr<zelk::OrientedIterativeProjectedConeFrictionModel> f =
            new zelk::OrientedIterativeProjectedConeFrictionModel(frame, direction, solve);
        f->setEnableDirectExactConeProjection(in.exact_cone_projection());
        return f;
      }
      case pb::FrictionModel::BOX: return new zelk::BoxFrictionModel(solve);
      case pb::FrictionModel::SCALE_BOX: return new zelk::ScaleBoxFrictionModel(solve);
      case pb::FrictionModel::ORIENTED_BOX: return new zelk::OrientedBoxFrictionModel(frame, direction, solve);
      case pb::FrictionModel::ORIENTED_SCALE_BOX: return new zelk::OrientedScaleBoxFrictionModel(frame, direction, solve);
      case pb::FrictionModel::CONSTANT_NORMAL_FORCE_ORIENTED_BOX:
        return new zelk::ConstantNormalForceOrientedBoxFrictionModel(in.normal_force(), frame, direction, solve,
                                                                     in.scale_with_depth());
      default: return fail(fmt::format("unknown friction model kind {}", int(in.kind()))), nullptr;
    }
  }

  zelk::ContactMaterialRef readContactMaterial(const pb::ContactMaterial& in) {
    auto* m1 = lookup(mMaterials, in.material1(), "material");
    // Looked up only when the first material was found, so the error names the first one missing.
    auto* m2 = m1 ? lookup(mMaterials, in.material2(), "material") : nullptr;
    if (!m1 || !m2) return nullptr;
    zelk::ContactMaterialRef cm = new zelk::ContactMaterial(m1, m2);
    if (!setUuid(*cm, in.uuid(), "a contact material")) return nullptr;
    cm->setName(zelk::Name(in.name()));
    cm->setYoungsModulus(in.youngs_modulus());
    cm->setDamping(in.damping());
    cm->setUseContactAreaApproach(in.use_contact_area_approach());
    cm->setFrictionCoefficient(in.friction_primary(), zelk::ContactMaterial::PRIMARY_DIRECTION);
    cm->setFrictionCoefficient(in.friction_secondary(), zelk::ContactMaterial::SECONDARY_DIRECTION);
    cm->setAdhesion(in.adhesive_force(), in.adhesive_overlap());
    cm->setRestitution(in.restitution());
    cm->setTangentialRestitution(in.tangential_restitution_primary(), zelk::ContactMaterial::PRIMARY_DIRECTION);
    cm->setTangentialRestitution(in.tangential_restitution_secondary(), zelk::ContactMaterial::SECONDARY_DIRECTION);
    // Without a friction model in the file, the contact material keeps the one it was constructed
    // with.
    if (in.has_friction_model()) {
      auto f = readFriction(in.friction_model());
      if (!f) return nullptr;
      cm->setFrictionModel(f);
    }
    return cm;
  }

  // Each sub-assembly is added to its parent while it is empty, and filled
  // there: what stands in the world on its own in it (an attachment to the
  // world, an observer frame on no body) then stays where the file puts it.
  // Filled first, it would move with the sub-assembly as an add places it.
  void fill(zelkSDK::Assembly* a, const Level& level) {
    if (!level.uuid.empty() && (mFlags & KEEP_UUIDS)) a->setUuid(*zelk::Uuid::parse(level.uuid));
    // At the root this is the caller's own assembly, whose name and local matrix are replaced by
    // the file's.
    a->setName(zelk::Name(level.name));
    a->getFrame()->setLocalMatrix(level.local);
    for (const auto& b : level.bodies) a->add(b.get());
    for (const auto& g : level.geometries) a->add(g.get());
    for (const auto& c : level.constraints) a->add(c.get());
    for (const auto& o : level.observers) a->add(o.get());
    for (const auto& sub : level.subs) {
      zelkSDK::AssemblyRef child = new zelkSDK::Assembly();
      a->add(child.get());
      fill(child.get(), sub);
    }
  }

  // Has no way to report failure, so whatever can make a file invalid must be checked before this
  // call.
  void commit(const pb::File& in, const Level& root, zelkSDK::Simulation* simulation, zelkSDK::Assembly* target,
              const zelk::Vector<zelk::ContactMaterialRef>& contacts) {
    fill(target, root);
    if (!simulation) return;
    // Without READ_MATERIALS the geometries still refer to their materials; only the registration
    // with the manager is left out, and the contact materials are dropped.
    if (mFlags & READ_MATERIALS) {
      auto* manager = simulation->getMaterialManager();
      for (const auto& m : mMaterialOrder) manager->add(m.get());
      // A pair that already has a contact material keeps it: the file's one is skipped with a
      // warning and the read still succeeds.
      for (const auto& cm : contacts)
        if (!manager->add(cm.get()))
          SPDLOG_WARN("Contact material {} not added: its material pair already has one", cm->getUuid().str());
    }
    if (mFlags & READ_DISABLED_PAIRS)
      for (const auto& pair : in.disabled_pairs()) {
        // A pair is given either by two names or by two ids, and by_name says which fields to use.
        if (pair.by_name()) simulation->getSpace()->setEnablePair(zelk::Name(pair.name1()), zelk::Name(pair.name2()), false);
        else simulation->getSpace()->setEnablePair(pair.id1(), pair.id2(), false);
      }
    // Comes last, so that the assembly enters the simulation already filled, with the materials
    // and disabled pairs in place.
    if (mFlags & ADD_TO_SIMULATION) simulation->add(target);
  }

  unsigned mFlags;
  std::unordered_map<std::string, zelk::MaterialRef> mMaterials;
  zelk::Vector<zelk::MaterialRef> mMaterialOrder;
  std::unordered_map<std::string, zelk::RigidBodyRef> mBodies;
  // Used to find the reference geometry of a friction model, and to refuse duplicates.
  std::unordered_map<std::string, zelkCollide::GeometryRef> mGeometries;
};

}  // namespace

// Uses a fresh Reader for each call, so no maps carry over from one file to the next. On success
// the caller's error text is left as it was.
bool fromMessage(const file::File& message, unsigned flags, zelkSDK::Simulation* simulation,
                 zelkSDK::Assembly* assembly, std::string& error) {
  Reader reader(flags);
  if (reader.read(message, simulation, assembly)) return true;
  error = reader.error;
  return false;
}

}  // namespace zelkIO::detail
