/*
 * Turns an assembly tree, and optionally the simulation around it, into one protobuf File message.
 * A first pass over the tree records which bodies and geometry frames belong to it, so that
 * joints, observer frames and friction models can refer to them by uuid. The second pass writes
 * the tree recursively and gathers the materials its geometries use. The material list is written
 * after that pass, because only then is it complete. Contact materials and disabled collision
 * pairs belong to the simulation and are written only when one is given.
 */
#include <zelkIO/FileFormat.h>

#include <zelk/Joints.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <spdlog/spdlog.h>

#include <unordered_map>
#include <unordered_set>

namespace zelkIO::detail {
namespace {

namespace pb = zelkIO::file;

// A matrix equal to a default-constructed one adds no elements, so the field holds either 0 or 16
// numbers. Callers pass a mutable_ pointer, so the message itself is present even when it is
// empty.
void putMatrix(pb::Matrix* out, const zelk::AffineMatrix4x4& m) {
  if (m == zelk::AffineMatrix4x4()) return;
  for (int i = 0; i < 16; ++i) out->add_e(m.ptr()[i]);
}

void putVec(pb::Vec3* out, const zelk::Vec3& v) {
  out->set_x(v[0]);
  out->set_y(v[1]);
  out->set_z(v[2]);
}

// Shared by the rows of a joint and the single row of a controller.
void putRow(pb::Row* out, double compliance, double damping, const zelk::Range<double>& range) {
  out->set_compliance(compliance);
  out->set_damping(damping);
  out->set_force_lower(range.lower());
  out->set_force_upper(range.upper());
}

/// The file's constraint type of a joint, or -1 for a kind the format does not hold.
int constraintType(const zelk::Constraint* c) {
  // Exact classes: a slack joint is not written as its rigid kind.
  if (dynamic_cast<const zelk::SlackHingeJoint*>(c)) return pb::Constraint::SLACK_HINGE;
  if (dynamic_cast<const zelk::SlackPrismaticJoint*>(c)) return pb::Constraint::SLACK_PRISMATIC;
  if (dynamic_cast<const zelk::SlackCylindricalJoint*>(c)) return pb::Constraint::SLACK_CYLINDRICAL;
  if (dynamic_cast<const zelk::SlackLockJoint*>(c)) return pb::Constraint::SLACK_LOCK;
  // dynamic_cast also accepts subclasses, so these tests must stay below the slack ones. A class
  // derived from Hinge that is not named above is written as HINGE.
  if (dynamic_cast<const zelk::Hinge*>(c)) return pb::Constraint::HINGE;
  if (dynamic_cast<const zelk::Prismatic*>(c)) return pb::Constraint::PRISMATIC;
  if (dynamic_cast<const zelk::CylindricalJoint*>(c)) return pb::Constraint::CYLINDRICAL;
  if (dynamic_cast<const zelk::BallJoint*>(c)) return pb::Constraint::BALL;
  if (dynamic_cast<const zelk::LockJoint*>(c)) return pb::Constraint::LOCK;
  return -1;
}

/// A joint's coordinate `k` where it stands (taken from the frames first, as
/// a reading takes it).
double coordinate(const zelk::Constraint& c, std::size_t k) {
  // A one-degree joint has a single coordinate, so `k` is ignored here.
  if (const auto* one = dynamic_cast<const zelk::Constraint1DOF*>(&c)) return one->getAngle();
  if (const auto* two = dynamic_cast<const zelk::Constraint2DOF*>(&c)) return two->getAngle(static_cast<int>(k));
  // Other joints have no accessor of their own here and go through the attachment pair. `k` must
  // be below the number of angles, which the loop in putConstraint ensures.
  return c.getAttachmentPair()->getAngles()[k]->getValue();
}

// Holds the state of a single write: the lookup tables of the first pass and the materials met so
// far. Nothing is cleared between calls, so use a new Writer for each file.
class Writer {
public:
  Writer(const zelkSDK::Simulation* simulation, const JointTurns& turns) : mSimulation(simulation), mTurns(turns) {}

  pb::File write(const zelkSDK::Assembly& assembly) {
    pb::File out;
    out.set_version(FORMAT_VERSION);
    // Must run before anything is written: putFrame, putFriction and the observer frames choose
    // between a body reference and a free-standing matrix by looking in these tables.
    collectFrames(assembly);
    putAssembly(out.mutable_assembly(), assembly);
    if (mSimulation) {
      // Adds the materials that are registered but sit on no written geometry. Those already met
      // in the tree are dropped by useMaterial, so they keep their earlier place.
      for (const auto& m : mSimulation->getMaterialManager()->getMaterialVector()) useMaterial(m.get());
    }
    for (const auto* m : mMaterials) putMaterial(out.add_materials(), *m);
    if (mSimulation) {
      for (const auto& cm : mSimulation->getMaterialManager()->getContactMaterialVector())
        putContactMaterial(out.add_contact_materials(), *cm);
      // Pairs disabled by group name and by group id share one list. by_name is set only on the
      // named ones, and it tells a reader which two fields to use.
      auto state = mSimulation->getSpace()->findDisabledCollisionsState();
      for (const auto& [a, b] : state.getDisabledNames()) {
        auto* pair = out.add_disabled_pairs();
        pair->set_by_name(true);
        pair->set_name1(a.str());
        pair->set_name2(b.str());
      }
      for (const auto& [a, b] : state.getDisabledIds()) {
        auto* pair = out.add_disabled_pairs();
        pair->set_id1(a);
        pair->set_id2(b);
      }
    }
    return out;
  }

private:
  // Covers the whole tree before any writing, so a joint in one sub-assembly can refer to a body
  // in another one, whichever is written first.
  void collectFrames(const zelkSDK::Assembly& a) {
    for (const auto& b : a.getRigidBodies()) {
      mBodies.insert(b.get());
      for (const auto& g : b->getGeometries()) mGeometryFrames.emplace(g->getFrame(), g->getUuid().str());
    }
    // A geometry that was already met under its body keeps its first entry, since emplace does not
    // overwrite; both entries would hold the same uuid.
    for (const auto& g : a.getGeometries()) mGeometryFrames.emplace(g->getFrame(), g->getUuid().str());
    for (const auto& sub : a.getAssemblies()) collectFrames(*sub);
  }

  // Null, the default material and repeats are ignored. The set answers whether a material was
  // seen and the vector keeps the order of first use: geometries with materials A, B, A give the
  // list A, B.
  void useMaterial(const zelk::Material* m) {
    if (m && m != zelk::Material::getDefaultMaterial() && mMaterialSet.insert(m).second) mMaterials.push_back(m);
  }

  void putMaterial(pb::Material* out, const zelk::Material& m) {
    out->set_uuid(m.getUuid().str());
    out->set_name(m.getName().str());
    out->set_density(m.getBulkMaterial()->getDensity());
    out->set_youngs_modulus(m.getBulkMaterial()->getYoungsModulus());
  }

  // The kind is found by a chain of casts in which the more specialised models come before the
  // plainer ones, since a cast also matches subclasses. Keep that order when adding a model.
  // Whatever matches none of them is written as BOX.
  void putFriction(pb::FrictionModel* out, const zelk::FrictionModel& f) {
    out->set_solve_type(f.getSolveType());
    const zelk::OrientedFrictionData* oriented = nullptr;
    if (auto* c = dynamic_cast<const zelk::ConstantNormalForceOrientedBoxFrictionModel*>(&f)) {
      out->set_kind(pb::FrictionModel::CONSTANT_NORMAL_FORCE_ORIENTED_BOX);
      out->set_normal_force(c->getNormalForceMagnitude());
      out->set_scale_with_depth(c->getEnableScaleWithDepth());
      oriented = c;
    } else if (auto* o = dynamic_cast<const zelk::OrientedIterativeProjectedConeFrictionModel*>(&f)) {
      out->set_kind(pb::FrictionModel::ORIENTED_ITERATIVE_PROJECTED_CONE);
      out->set_exact_cone_projection(o->getEnableDirectExactConeProjection());
      oriented = o;
    } else if (auto* i = dynamic_cast<const zelk::IterativeProjectedConeFriction*>(&f)) {
      out->set_kind(pb::FrictionModel::ITERATIVE_PROJECTED_CONE);
      out->set_exact_cone_projection(i->getEnableDirectExactConeProjection());
    } else if (auto* os = dynamic_cast<const zelk::OrientedScaleBoxFrictionModel*>(&f)) {
      out->set_kind(pb::FrictionModel::ORIENTED_SCALE_BOX);
      oriented = os;
    } else if (auto* ob = dynamic_cast<const zelk::OrientedBoxFrictionModel*>(&f)) {
      out->set_kind(pb::FrictionModel::ORIENTED_BOX);
      oriented = ob;
    } else if (dynamic_cast<const zelk::ScaleBoxFrictionModel*>(&f)) {
      out->set_kind(pb::FrictionModel::SCALE_BOX);
    } else {
      out->set_kind(pb::FrictionModel::BOX);
    }
    // Only oriented models carry a direction and a reference frame; for the others these fields
    // stay unset.
    if (!oriented) return;
    putVec(out->mutable_primary_direction(), oriented->getPrimaryDirection());
    // The frame is stored as a uuid, not as a matrix. A body of this assembly is preferred, then a
    // geometry that owns exactly this frame. If neither is found, both reference fields stay unset
    // and only the direction is kept.
    if (const zelk::Frame* frame = oriented->getReferenceFrame()) {
      if (const zelk::RigidBody* body = frame->getRigidBody(); body && mBodies.count(body))
        out->set_reference_body(body->getUuid().str());
      else if (auto it = mGeometryFrames.find(frame); it != mGeometryFrames.end())
        out->set_reference_geometry(it->second);
    }
  }

  void putContactMaterial(pb::ContactMaterial* out, const zelk::ContactMaterial& cm) {
    out->set_uuid(cm.getUuid().str());
    out->set_name(cm.getName().str());
    out->set_material1(cm.getMaterial1()->getUuid().str());
    out->set_material2(cm.getMaterial2()->getUuid().str());
    out->set_youngs_modulus(cm.getYoungsModulus());
    out->set_damping(cm.getDamping());
    out->set_use_contact_area_approach(cm.getUseContactAreaApproach());
    out->set_friction_primary(cm.getFrictionCoefficient(zelk::ContactMaterial::PRIMARY_DIRECTION));
    out->set_friction_secondary(cm.getFrictionCoefficient(zelk::ContactMaterial::SECONDARY_DIRECTION));
    out->set_adhesive_force(cm.getAdhesion());
    out->set_adhesive_overlap(cm.getAdhesiveOverlap());
    out->set_restitution(cm.getRestitution());
    out->set_tangential_restitution_primary(cm.getTangentialRestitution(zelk::ContactMaterial::PRIMARY_DIRECTION));
    out->set_tangential_restitution_secondary(cm.getTangentialRestitution(zelk::ContactMaterial::SECONDARY_DIRECTION));
    // Checked before mutable_friction_model() is called, as that call alone would create an empty
    // model in the message.
    if (cm.getFrictionModel()) putFriction(out->mutable_friction_model(), *cm.getFrictionModel());
  }

  // Vertices are flattened to x, y, z, so vertex n starts at element 3n. Texture and colour are
  // written only if there is a render material, and the colour only if it has been set.
  static void putRenderData(pb::RenderData* out, const zelkCollide::RenderData& r) {
    for (const auto& v : r.vertices)
      for (int k = 0; k < 3; ++k) out->add_vertices(v[k]);
    for (auto i : r.indices) out->add_indices(i);
    if (const auto* m = r.getRenderMaterial()) {
      out->set_texture_path(m->getTexturePath());
      out->set_texture_mode(m->getTextureMode());
      if (m->hasDiffuseColor())
        for (int k = 0; k < 4; ++k) out->add_diffuse_color(m->getDiffuseColor()[k]);
    }
  }

  void putShape(pb::Shape* out, const zelkCollide::Shape& s) {
    out->set_uuid(s.getUuid().str());
    if (const auto* render = s.getRenderData()) putRenderData(out->mutable_render_data(), *render);
    // A plain numeric cast: the values of the format's Shape::Type must stay equal to those of the
    // engine's shape type, or shapes are written under the wrong type.
    out->set_type(static_cast<pb::Shape::Type>(s.getType()));
    putMatrix(out->mutable_local(), s.getLocalTransform());
    // Used for both trimeshes and convexes. Four vertices become 12 numbers, with vertex 2 at
    // elements 6 to 8; the indices count vertices, not numbers.
    auto putMesh = [out](const zelk::VectorPOD<zelk::Vec3>& vertices, const zelk::VectorPOD<std::uint32_t>& indices) {
      for (const auto& v : vertices)
        for (int k = 0; k < 3; ++k) out->add_vertices(v[k]);
      for (auto i : indices) out->add_indices(i);
    };
    if (auto* box = dynamic_cast<const zelkCollide::Box*>(&s)) {
      putVec(out->mutable_half_extents(), box->getHalfExtents());
    } else if (auto* cyl = dynamic_cast<const zelkCollide::Cylinder*>(&s)) {
      out->set_radius(cyl->getRadius());
      out->set_height(cyl->getHeight());
    } else if (auto* cap = dynamic_cast<const zelkCollide::Capsule*>(&s)) {
      out->set_radius(cap->getRadius());
      out->set_height(cap->getHeight());
    } else if (auto* sphere = dynamic_cast<const zelkCollide::Sphere*>(&s)) {
      out->set_radius(sphere->getRadius());
    } else if (auto* mesh = dynamic_cast<const zelkCollide::Trimesh*>(&s)) {
      putMesh(mesh->getVertices(), mesh->getIndices());
      out->set_options(mesh->getOptions());
    } else if (auto* convex = dynamic_cast<const zelkCollide::Convex*>(&s)) {
      putMesh(convex->getVertices(), convex->getIndices());
    } else if (auto* group = dynamic_cast<const zelkCollide::Group*>(&s)) {
      // Children are written by the same method, so nested groups keep their structure and each
      // child its own local transform.
      for (const auto& child : group->getChildren()) putShape(out->add_children(), *child);
    }
  }

  void putGeometry(pb::Geometry* out, const zelkCollide::Geometry& g) {
    out->set_uuid(g.getUuid().str());
    out->set_name(g.getName().str());
    putMatrix(out->mutable_local(), g.getLocalTransform());
    out->set_enable_collisions(g.getEnableCollisions());
    out->set_enable_mass_properties(g.getEnableMassProperties());
    out->set_sensor(g.isSensor());
    // A geometry with the default material leaves the field unset. Any other is registered as well
    // as referenced, so that its uuid can be found in the file's material list.
    if (!g.hasDefaultMaterial()) {
      useMaterial(g.getMaterial());
      out->set_material(g.getMaterial()->getUuid().str());
    }
    for (const auto& name : g.getGroupsSet().getNames()) out->add_group_names(name.str());
    for (auto id : g.getGroupsSet().getIds()) out->add_group_ids(id);
    for (const auto& s : g.getShapes()) putShape(out->add_shapes(), *s);
  }

  void putBody(pb::RigidBody* out, const zelk::RigidBody& b) {
    out->set_uuid(b.getUuid().str());
    out->set_name(b.getName().str());
    putMatrix(out->mutable_local(), b.getLocalMatrix());
    putMatrix(out->mutable_cm_local(), b.getCmFrame()->getLocalMatrix());
    putVec(out->mutable_velocity(), b.getVelocity());
    putVec(out->mutable_angular_velocity(), b.getAngularVelocity());
    out->set_motion_control(b.getMotionControl());
    const auto* mp = b.getMassProperties();
    out->set_mass(mp->getMass());
    // Nine numbers, row by row: element (r, c) lands at 3r + c, so (1, 2) is number 5.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) out->add_inertia(mp->getInertiaTensor()(r, c));
    // Mass and inertia above are written whatever this mask says, so the file holds the current
    // values even where they are generated.
    out->set_auto_generate_mask(mp->getAutoGenerateMask());
    for (const auto& g : b.getGeometries()) putGeometry(out->add_geometries(), *g);
  }

  // Writes an attachment frame relative to its body when that body can be named in the file, and
  // otherwise by its full matrix with no parent. With a body at x = 2 and a frame 1 further along
  // x, the first case stores 1 and the uuid, the second stores 3. A null frame leaves the message
  // empty.
  void putFrame(pb::Frame* out, const zelk::Frame* frame) {
    if (!frame) return;
    const zelk::Frame* parent = frame->getParent();
    const zelk::RigidBody* body = parent ? parent->getRigidBody() : nullptr;
    // The parent must be the body's own frame. Under an intermediate frame the local matrix would
    // be relative to that one, and naming the body as parent would misplace the attachment.
    if (body && parent == body->getFrame() && mBodies.count(body)) {
      out->set_parent_body(body->getUuid().str());
      putMatrix(out->mutable_local(), frame->getLocalMatrix());
    } else {
      putMatrix(out->mutable_local(), frame->getMatrix());
    }
  }

  // `type` comes from constraintType and must not be negative; putAssembly filters out the joints
  // without one.
  void putConstraint(pb::Constraint* out, const zelk::Constraint& c, int type) {
    out->set_uuid(c.getUuid().str());
    out->set_name(c.getName().str());
    out->set_type(static_cast<pb::Constraint::Type>(type));
    out->set_enable(c.getEnable());
    out->set_solve_type(c.getSolveType());
    // Sides are kept in order, 0 as body1 and frame1, 1 as body2 and frame2. A side without a body
    // leaves its body field unset.
    for (int i = 0; i < 2; ++i) {
      const zelk::Attachment* a = c.getAttachmentPair()->getAttachment(i);
      if (a->getRigidBody()) (i == 0 ? out->mutable_body1() : out->mutable_body2())->assign(a->getRigidBody()->getUuid().str());
      putFrame(i == 0 ? out->mutable_frame1() : out->mutable_frame2(), a->getFrame());
    }
    for (unsigned r = 0; r < c.getNumRows(); ++r) putRow(out->add_rows(), c.getCompliance(r), c.getDamping(r), c.getForceRange(r));
    const auto& angles = c.getAttachmentPair()->getAngles();
    // The coordinates as they stand, with their turns; a rotational one and
    // the controllers on it in the writer's count.
    const double turns = mTurns ? mTurns(c) : 0.0;
    // The offset is added as it is, so it must be in the angle's own unit, not a count of
    // revolutions. Translational coordinates, and controllers without an angle, get 0.
    auto turnsOn = [&](const zelk::Angle* angle) {
      return angle && angle->getType() == zelk::Angle::ROTATIONAL ? turns : 0.0;
    };
    for (std::size_t k = 0; k < angles.size(); ++k) out->add_coordinates(coordinate(c, k) + turnsOn(angles[k].get()));
    // The first four secondary constraints per angle count as built in, which relies on them being
    // listed first. With one angle, indices 0 to 3 are built in and 4 onwards are added ones; with
    // two angles the limit is 8.
    std::size_t builtIn = 4 * angles.size();
    for (std::size_t i = 0; i < c.getNumSecondaryConstraints(); ++i) {
      auto* controller = dynamic_cast<const zelk::BasicControllerConstraint*>(c.getSecondaryConstraint(i));
      // Skipped entries still advance `i`, so the comparison with builtIn keeps using the joint's
      // own numbering.
      if (!controller) continue;
      auto* o = out->add_controllers();
      o->set_built_in(i < builtIn);
      o->set_name(controller->getName().str());
      o->set_enable(controller->getEnable());
      // The angle is matched by pointer and stored as its index, the same index as in the
      // coordinates list. Without a match the field stays unset.
      for (std::size_t k = 0; k < angles.size(); ++k)
        if (angles[k].get() == controller->getAngle()) o->set_angle(static_cast<std::uint32_t>(k));
      putRow(o->mutable_row(), controller->getCompliance(0), controller->getDamping(0), controller->getForceRange(0));
      if (auto* m = dynamic_cast<const zelk::TargetSpeedController*>(controller)) {
        o->set_kind(pb::Controller::TARGET_SPEED);
        // A speed does not depend on where the angle's count starts, so unlike ranges and
        // positions it gets no offset.
        o->set_speed(m->getSpeed());
        o->set_locked_at_zero_speed(m->getLockedAtZeroSpeed());
      } else if (auto* r = dynamic_cast<const zelk::RangeController*>(controller)) {
        o->set_kind(pb::Controller::RANGE);
        // Both limits move with the coordinate, which keeps their distance to it. With an offset
        // of 6.28, an angle of 0.5 in the range -1 to 1 is written as 6.78 in 5.28 to 7.28.
        o->set_range_lower(r->getRange().lower() + turnsOn(controller->getAngle()));
        o->set_range_upper(r->getRange().upper() + turnsOn(controller->getAngle()));
      } else if (auto* l = dynamic_cast<const zelk::LockController*>(controller)) {
        o->set_kind(pb::Controller::LOCK);
        o->set_position(l->getPosition() + turnsOn(controller->getAngle()));
      } else if (auto* f = dynamic_cast<const zelk::FrictionController*>(controller)) {
        o->set_kind(pb::Controller::FRICTION);
        o->set_friction_coefficient(f->getFrictionCoefficient());
        o->set_static_lower(f->getMinimumStaticFrictionForceRange().lower());
        o->set_static_upper(f->getMinimumStaticFrictionForceRange().upper());
      }
    }
    auto slack3 = [out](const zelk::Vec3& v, double angle) { putVec(out->mutable_slack(), v); out->set_slack_angle(angle); };
    // These joints have only two slack directions; the third component is filled with 0 so that
    // one field serves all slack kinds.
    auto slack2 = [out](const zelk::Vec2& v, double angle) {
      putVec(out->mutable_slack(), zelk::Vec3(v[0], v[1], 0));
      out->set_slack_angle(angle);
    };
    // Joints that are not of a slack kind match none of these tests and leave the slack fields
    // unset.
    if (auto* s = dynamic_cast<const zelk::SlackHingeJoint*>(&c)) slack3(s->getSlackAlong(), s->getSlackAngle());
    if (auto* s = dynamic_cast<const zelk::SlackLockJoint*>(&c)) slack3(s->getSlackAlong(), s->getSlackAngle());
    if (auto* s = dynamic_cast<const zelk::SlackPrismaticJoint*>(&c)) slack2(s->getSlackAlong(), s->getSlackAngle());
    if (auto* s = dynamic_cast<const zelk::SlackCylindricalJoint*>(&c)) slack2(s->getSlackAlong(), s->getSlackAngle());
  }

  void putAssembly(pb::Assembly* out, const zelkSDK::Assembly& a) {
    out->set_uuid(a.getUuid().str());
    out->set_name(a.getName().str());
    putMatrix(out->mutable_local(), a.getFrame()->getLocalMatrix());
    for (const auto& b : a.getRigidBodies()) putBody(out->add_bodies(), *b);
    // Geometries that belong to a body are written by putBody; without this test they would appear
    // twice.
    for (const auto& g : a.getGeometries())
      if (!g->getRigidBody()) putGeometry(out->add_geometries(), *g);
    for (const auto& c : a.getConstraints()) {
      int type = constraintType(c.get());
      // Decided before add_constraints(), so a joint that is left out leaves no empty entry
      // behind.
      if (type < 0) {
        SPDLOG_WARN("Not writing constraint {}: its kind has no place in an engine file", c->getName());
        continue;
      }
      putConstraint(out->add_constraints(), *c, type);
    }
    for (const auto& o : a.getObserverFrames()) {
      auto* f = out->add_observer_frames();
      f->set_uuid(o->getUuid().str());
      f->set_name(o->getName().str());
      // As in putFrame, a local matrix is used only with a body that is in this file; otherwise
      // the frame's full matrix is stored and no body is named.
      if (o->getRigidBody() && mBodies.count(o->getRigidBody())) {
        f->set_body(o->getRigidBody()->getUuid().str());
        putMatrix(f->mutable_local(), o->getLocalMatrix());
      } else {
        putMatrix(f->mutable_local(), o->getMatrix());
      }
    }
    // Sub-assemblies are nested in the message, so each one's local matrix keeps its meaning
    // relative to its parent.
    for (const auto& sub : a.getAssemblies()) putAssembly(out->add_assemblies(), *sub);
  }

  const zelkSDK::Simulation* mSimulation;
  // Held by reference: the callable must outlive the Writer. It may be empty, in which case no
  // offset is added.
  const JointTurns& mTurns;
  // The pointers here and below are not owned. The unordered containers serve only for lookups, so
  // their iteration order never reaches the file.
  std::unordered_set<const zelk::RigidBody*> mBodies;
  std::unordered_map<const zelk::Frame*, std::string> mGeometryFrames;
  std::vector<const zelk::Material*> mMaterials;
  std::unordered_set<const zelk::Material*> mMaterialSet;
};

}  // namespace

// `simulation` may be null. The file then holds the assembly and the materials on its geometries,
// but no contact materials or disabled pairs.
file::File toMessage(const zelkSDK::Simulation* simulation, const zelkSDK::Assembly& assembly,
                     const JointTurns& turns) {
  return Writer(simulation, turns).write(assembly);
}

}  // namespace zelkIO::detail
