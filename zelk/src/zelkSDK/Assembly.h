#pragma once

#include <zelk/Constraint.h>
#include <zelk/MergedBody.h>
#include <zelk/ObserverFrame.h>
#include <zelk/RigidBody.h>
#include <zelk/StandIn.h>
#include <zelkCollide/Geometry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zelkTerrain {
class Terrain;
}

namespace zelkSDK {

/// A named container of bodies, geometries, constraints, observer frames,
/// merged bodies, terrains and sub-assemblies, each kept in insertion order.
/// Adding a body or a body-less geometry whose frame has no parent yet places
/// that frame in the assembly's frame.
///
/// A sub-assembly lies in one assembly at a time: the one whose list holds
/// it, which getParent() names and through which the simulation steps it.
/// Adding it to another moves it there, as removing it from the first and
/// adding it would; removing it from an assembly that does not hold it
/// changes nothing. Its frame lies in the frame of the assembly that holds
/// it, with its local transform kept, and in the world while none does; so
/// it stands wherever it lies as if added there first. What stands in the
/// world on its own inside it (a joint's attachment to the world, an
/// observer frame on no body) moves with it: the first time an add or a
/// remove moves it in the world, each such frame is placed, where it stands,
/// in the frame of the assembly that lists its joint or observer frame.
///
/// Lookups by name go through lazily built indices, rebuilt after an add, a
/// remove or any rename, so the lookups that listeners make every step cost
/// one hash probe. With `recursive` the search continues depth-first through
/// the sub-assemblies in order; the first match wins.
class Assembly : public zelk::Object, public zelkStream::Serializable {
public:
  explicit Assembly(const zelk::Name& name = {});

  zelk::Frame* getFrame() const { return mFrame.get(); }
  /// The assembly this one was added to, or null.
  Assembly* getParent() const { return mParent.get(); }

  /// Each add refuses null and an object already at this level (false).
  bool add(zelk::RigidBody* body);
  bool add(zelkCollide::Geometry* geometry);
  bool add(zelk::Constraint* constraint);
  bool add(zelk::ObserverFrame* frame);
  bool add(zelk::MergedBody* merged);
  bool add(zelkTerrain::Terrain* terrain);
  /// Also refuses this assembly itself and any of its ancestors. An assembly
  /// held by another is moved out of it, to the end of this one's list.
  bool add(Assembly* assembly);

  bool remove(zelk::RigidBody* body);
  bool remove(zelkCollide::Geometry* geometry);
  bool remove(zelk::Constraint* constraint);
  bool remove(zelk::ObserverFrame* frame);
  /// False, and nothing changed, unless this assembly holds it.
  bool remove(Assembly* assembly);

  const zelk::Vector<zelk::RigidBodyRef>& getRigidBodies() const { return mBodies; }
  const zelk::Vector<zelkCollide::GeometryRef>& getGeometries() const { return mGeometries; }
  const zelk::Vector<zelk::ConstraintRef>& getConstraints() const { return mConstraints; }
  const zelk::Vector<zelk::ObserverFrameRef>& getObserverFrames() const { return mObserverFrames; }
  const zelk::Vector<zelk::MergedBodyRef>& getMergedBodies() const { return mMergedBodies; }
  const zelk::Vector<zelk::ref_ptr<zelkTerrain::Terrain>>& getTerrains() const { return mTerrains; }
  const zelk::Vector<zelk::ref_ptr<Assembly>>& getAssemblies() const { return mAssemblies; }

  zelk::RigidBody* getRigidBody(const zelk::Name& name, bool recursive = true) const;
  zelkCollide::Geometry* getGeometry(const zelk::Name& name, bool recursive = true) const;
  zelk::Constraint* getConstraint(const zelk::Name& name, bool recursive = true) const;
  zelk::ObserverFrame* getObserverFrame(const zelk::Name& name, bool recursive = true) const;
  Assembly* getAssembly(const zelk::Name& name, bool recursive = true) const;

  /// Advances what this assembly itself keeps (a power line's units, ...)
  /// during the solve; bodies and constraints are stepped by the simulation.
  virtual void stepKinematics(double dt);

#if ZELK_STANDIN_EXTRAS
  /// Grows whenever an assembly anywhere gains or loses content; the
  /// simulation rebuilds its flat lists when it changes.
  static unsigned long getContentRevision();
#endif

protected:
  ~Assembly() override;

private:
  struct Index {
    unsigned long nameRevision = ~0ul;
    std::unordered_map<std::string, zelk::RigidBody*> bodies;
    std::unordered_map<std::string, zelkCollide::Geometry*> geometries;
    std::unordered_map<std::string, zelk::Constraint*> constraints;
    std::unordered_map<std::string, zelk::ObserverFrame*> observers;
    std::unordered_map<std::string, Assembly*> assemblies;
  };
  /// Puts the frame in `parent` (null: the world), local transform kept.
  void placeFrameIn(zelk::Frame* parent);
  void anchorWorldFrames();
  const Index& index() const;
  /// The names of the whole tree, for recursive lookups; rebuilt when any
  /// assembly's content or any name changes.
  const Index& treeIndex() const;
  void mergeInto(Index& tree) const;
  void changed();
  template <typename T>
  static std::uintptr_t memberKey(const T* item);
  void indexMembers();
  template <typename T>
  bool insert(zelk::Vector<zelk::ref_ptr<T>>& list, T* item);
  template <typename T>
  bool erase(zelk::Vector<zelk::ref_ptr<T>>& list, T* item);
  template <typename T>
  T* find(const zelk::Name& name, bool recursive, std::unordered_map<std::string, T*> Index::*table) const;

  zelk::ref_ptr<zelk::Frame> mFrame;
  zelk::observer_ptr<Assembly> mParent;
  zelk::Vector<zelk::RigidBodyRef> mBodies;
  zelk::Vector<zelkCollide::GeometryRef> mGeometries;
  zelk::Vector<zelk::ConstraintRef> mConstraints;
  zelk::Vector<zelk::ObserverFrameRef> mObserverFrames;
  zelk::Vector<zelk::MergedBodyRef> mMergedBodies;
  zelk::Vector<zelk::ref_ptr<zelkTerrain::Terrain>> mTerrains;
  zelk::Vector<zelk::ref_ptr<Assembly>> mAssemblies;
  // What the lists hold, once they hold more than a short search covers, so
  // that adding to a long list does not search it.
  static constexpr std::size_t kSearchedMembers = 256;
  std::size_t mMemberCount = 0;
  std::unique_ptr<std::unordered_set<std::uintptr_t>> mMembers;
  mutable Index mIndex;
  mutable Index mTreeIndex;
  mutable unsigned long mTreeContentRevision = ~0ul;
};

using AssemblyRef = zelk::ref_ptr<Assembly>;

}  // namespace zelkSDK
