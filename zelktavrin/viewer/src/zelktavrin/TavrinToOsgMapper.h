#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include <zelk/ElementaryConstraint.h>
#include <zelk/Frame.h>
#include <zelk/Math.h>
#include <zelk/RigidBody.h>
#include <zelk/Vector.h>
#include <zelkCollide/Geometry.h>

#include <osg/Group>

#include <tavrin/ErrorReporter.h>

#include <zelktavrin/TavrinToZelkMapper.h>

namespace tavrin {
namespace Core {
class Object;
}
namespace Physics3D {
class System;
namespace Bodies {
class Body;
class RigidBody;
}  // namespace Bodies
namespace Charges {
class MateConnector;
}
namespace Interactions {
class Mate;
class RangeInteraction1DOF;
}  // namespace Interactions
}  // namespace Physics3D
namespace Terrain {
class Terrain;
}
namespace Visuals::Geometries {
class Box;
class ConvexMesh;
class Cylinder;
class ExternalTriMeshGeometry;
class Geometry;
class Sphere;
}  // namespace Visuals::Geometries
}  // namespace tavrin

namespace zelktavrin {

/// Gives a mapped model its look in the viewer. For each rigid body of the
/// scene, the body's visual geometries (the `Visuals` bundle) become extra
/// engine geometries on the engine body that `to_zelk_mapper` made, with
/// collisions disabled, each with one shape (box, sphere, cylinder, convex
/// hull, an OBJ mesh, or a shape the shape cache holds under the visual's
/// "uuid" annotation), texture materials, and a viewer node under `osg_root`.
/// Terrains get a voxel renderer. With `debug_render_frames`, mate connectors
/// and rotational ranges are drawn too (DebugRendering.cpp), and a body
/// without visuals gets a small sensor sphere as its marker. Every engine
/// geometry the mapper adds is a viewer geometry (ViewerGeometries.h): it
/// leaves its body's mass, centre of mass and inertia as the model made
/// them, and a save writes none of them.
///
/// One mapper serves one call: construct, `mapObject(scene)`, destroy. The
/// geometries, renderers and nodes it made outlive it, held by the engine
/// bodies, the simulation and the root group. Nothing in the model changes.
///
/// Problems of the model are diagnostics in `error_reporter` (a relative or
/// unreadable mesh path, at the visual's own line and column) or warnings
/// naming the visual (missing or non-finite sizes, vertices, scales,
/// transforms, which never reach the engine); the walk always goes on.
/// Visuals are handled in field order and everything iterated keeps
/// insertion order, so the same scene gives the same nodes in the same order.
class TavrinToOsgMapper {
 public:
  using BodyPtr = std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody>;
  using SystemPtr = std::shared_ptr<tavrin::Physics3D::System>;
  using VisualPtr = std::shared_ptr<tavrin::Visuals::Geometries::Geometry>;
  using ConnectorPtr = std::shared_ptr<tavrin::Physics3D::Charges::MateConnector>;
  using GeometryRef = zelk::ref_ptr<zelkCollide::Geometry>;

  /// Spiral pieces: radius of the rim (m), climb along the axis per radian (m).
  static constexpr double kSpiralRadius = 0.05;
  static constexpr double kSpiralClimb = 0.05 / 30.0;
  /// The size of a connector's axes (m).
  static constexpr double kAxesSize = 0.1;

  TavrinToOsgMapper(std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper, osg::Group* osg_root,
                    std::shared_ptr<tavrin::ErrorReporter> error_reporter, bool debug_render_frames);

  /// Maps a rigid body or a system scene; false for any other object, and
  /// when the scene produced no visual, renderer or mapped sub-object.
  bool mapObject(std::shared_ptr<tavrin::Core::Object> object);
  /// Sub-systems, then bodies, then terrains; true when any of them was.
  bool mapSystem(const SystemPtr& system);
  /// True when at least one visual of the body got an engine geometry. A
  /// body is handled once; one without an engine body is logged each time.
  bool mapBody(const BodyPtr& body);
  /// True when a voxel renderer was added to the simulation.
  bool mapTerrain(const std::shared_ptr<tavrin::Terrain::Terrain>& terrain);
  /// Names and places the engine geometry after the visual; collisions off,
  /// and out of the body's mass properties.
  void mapGeometry(const tavrin::Visuals::Geometries::Geometry& visual, const GeometryRef& geometry);
  /// Gives each engine geometry of `visual_geometries` its visual's shape.
  void mapVisuals();
  /// Applies the texture materials of the visuals in `visual_geometries`.
  void mapMaterials();
  void mapBox(const tavrin::Visuals::Geometries::Box& visual, const GeometryRef& geometry);
  void mapSphere(const tavrin::Visuals::Geometries::Sphere& visual, const GeometryRef& geometry);
  void mapCylinder(const tavrin::Visuals::Geometries::Cylinder& visual, const GeometryRef& geometry);
  void mapConvexMesh(const tavrin::Visuals::Geometries::ConvexMesh& visual, const GeometryRef& geometry);
  void mapExternalTriMeshGeometry(const tavrin::Visuals::Geometries::ExternalTriMeshGeometry& visual,
                                  const GeometryRef& geometry);

  // --- Debug rendering (DebugRendering.cpp) ---------------------------------
  /// Annotated connectors of the system and of its bodies; with the flag,
  /// the mates' connectors and the rotational ranges; then the sub-systems.
  void debugRenderMateConnectors(const SystemPtr& system);
  /// With the flag, the mate's first two connectors.
  void mapMate(const std::shared_ptr<tavrin::Physics3D::Interactions::Mate>& mate);
  /// The connector's frame as axes on its body, at most once per mapper.
  void mapMateConnector(const ConnectorPtr& connector);
  /// With the flag and the rotational type, the range as spiral pieces on the
  /// body of its first connector.
  void mapRange(const std::shared_ptr<tavrin::Physics3D::Interactions::RangeInteraction1DOF>& range,
                zelk::Angle::Type type);
  void debugRenderFrame(zelk::RigidBody* body, zelk::ref_ptr<zelk::Frame> frame, double size);
  /// Pieces of at most pi, attached at the frame's local matrix.
  void debugRenderRange(zelk::RigidBody* body, zelk::ref_ptr<zelk::Frame> frame, double start, double end);
  /// One spiral piece from `start` to `end` (rad); null when its hull has no
  /// volume (a zero span) or an angle is not finite.
  static GeometryRef generateConvexSpiralCake(double start, double end);
  /// The points whose hull is that piece: the start centre, n + 2 rim
  /// points, the end centre. A positive span under 0.01 rad takes the n of
  /// 0.01 rad, so that a tiny span stays bounded.
  static zelk::VectorPOD<zelk::Vec3> spiralCakePoints(double start, double end);

  // --- What was mapped (for callers and tests) --------------------------------
  const std::vector<std::pair<VisualPtr, GeometryRef>>& getVisualGeometries() const { return visual_geometries; }
  bool isMapped(const VisualPtr& visual) const { return mapped_visuals.contains(visual); }
  /// Whether the scene had any visual geometry, drawn or not.
  bool hasVisuals() const { return !mapped_visuals.empty(); }

 private:
  /// A visual given a cached shape; false when no "uuid" annotation of it
  /// names a cached shape with render data.
  bool mapCachedVisual(const VisualPtr& visual, zelk::RigidBody& body);
  void markBody(zelk::RigidBody& body);
  /// The engine body of a model body; null when it is no mapped rigid body.
  zelk::RigidBody* engineBodyOf(const std::shared_ptr<tavrin::Core::Object>& body) const;
  void report(const tavrin::Core::Object& object, tavrin::ErrorCode code);
  void report(const tavrin::Core::Object& object, tavrin::ErrorCode code, const std::string& parameter);

  std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper;
  osg::Group* osg_root;
  std::shared_ptr<tavrin::ErrorReporter> error_reporter;
  bool debug_render_frames;
  std::unordered_set<ConnectorPtr> drawn_mate_connectors;
  std::unordered_set<VisualPtr> mapped_visuals;
  /// In insertion order: the shape, material and node steps walk it.
  std::vector<std::pair<VisualPtr, GeometryRef>> visual_geometries;
  std::unordered_set<std::shared_ptr<tavrin::Physics3D::Bodies::Body>> mapped_bodies;
  /// The systems being walked, so that a system listed inside itself ends.
  std::unordered_set<const tavrin::Physics3D::System*> active_systems;
};

}  // namespace zelktavrin
