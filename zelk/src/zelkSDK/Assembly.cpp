#include <zelkSDK/Assembly.h>
#include <zelkTerrain/Terrain.h>

#include <algorithm>
#include <atomic>
#include <type_traits>

namespace zelkSDK {
namespace {

std::atomic<unsigned long> contentRevision{0};

template <typename T>
auto findItem(zelk::Vector<zelk::ref_ptr<T>>& list, const T* item) {
  return std::find_if(list.begin(), list.end(), [item](const zelk::ref_ptr<T>& ref) { return ref.get() == item; });
}

void placeIn(zelk::Frame* frame, zelk::Frame* parent) {
  if (frame && !frame->getParent()) frame->setParent(parent);
}

template <typename T>
void indexNames(std::unordered_map<std::string, T*>& table, const zelk::Vector<zelk::ref_ptr<T>>& list) {
  table.clear();
  for (const auto& item : list) table.emplace(item->getName().str(), item.get());  // first one wins
}

}  // namespace

Assembly::Assembly(const zelk::Name& name) : zelk::Object(name), mFrame(new zelk::Frame()) {}

Assembly::~Assembly() = default;

unsigned long Assembly::getContentRevision() { return contentRevision.load(std::memory_order_relaxed); }

void Assembly::changed() {
  mIndex.nameRevision = ~0ul;
  contentRevision.fetch_add(1, std::memory_order_relaxed);
}

// The key of an item in the member set: its address, with the kind of list
// in the low bits that an object's alignment leaves clear, as one object may
// be of two kinds.
template <typename T>
std::uintptr_t Assembly::memberKey(const T* item) {
  static_assert(alignof(T) >= 8, "the low three bits of an address tell the kind");
  std::uintptr_t kind = 0;
  if constexpr (std::is_same_v<T, zelkCollide::Geometry>) kind = 1;
  if constexpr (std::is_same_v<T, zelk::Constraint>) kind = 2;
  if constexpr (std::is_same_v<T, zelk::ObserverFrame>) kind = 3;
  if constexpr (std::is_same_v<T, zelk::MergedBody>) kind = 4;
  if constexpr (std::is_same_v<T, zelkTerrain::Terrain>) kind = 5;
  if constexpr (std::is_same_v<T, Assembly>) kind = 6;
  return reinterpret_cast<std::uintptr_t>(item) | kind;
}

void Assembly::indexMembers() {
  mMembers = std::make_unique<std::unordered_set<std::uintptr_t>>();
  const auto addAll = [this](const auto& list) {
    for (const auto& item : list) mMembers->insert(memberKey(item.get()));
  };
  addAll(mBodies);
  addAll(mGeometries);
  addAll(mConstraints);
  addAll(mObserverFrames);
  addAll(mMergedBodies);
  addAll(mTerrains);
  addAll(mAssemblies);
}

template <typename T>
bool Assembly::insert(zelk::Vector<zelk::ref_ptr<T>>& list, T* item) {
  if (!item) return false;
  if (mMembers) {
    if (!mMembers->insert(memberKey(item)).second) return false;
  } else if (findItem(list, item) != list.end()) {
    return false;
  }
  list.push_back(zelk::ref_ptr<T>(item));
  if (!mMembers && ++mMemberCount > kSearchedMembers) indexMembers();
  changed();
  return true;
}

template <typename T>
bool Assembly::erase(zelk::Vector<zelk::ref_ptr<T>>& list, T* item) {
  if (!item) return false;
  const auto it = findItem(list, item);
  if (it == list.end()) return false;
  if (mMembers) mMembers->erase(memberKey(item));
  else --mMemberCount;
  list.erase(it);
  changed();
  return true;
}

bool Assembly::add(zelk::RigidBody* body) {
  if (!insert(mBodies, body)) return false;
  placeIn(body->getFrame(), mFrame.get());
  return true;
}

bool Assembly::add(zelkCollide::Geometry* geometry) {
  if (!insert(mGeometries, geometry)) return false;
  if (!geometry->getRigidBody()) placeIn(geometry->getFrame(), mFrame.get());
  return true;
}

bool Assembly::add(zelk::Constraint* constraint) { return insert(mConstraints, constraint); }
bool Assembly::add(zelk::ObserverFrame* frame) { return insert(mObserverFrames, frame); }
bool Assembly::add(zelk::MergedBody* merged) { return insert(mMergedBodies, merged); }
bool Assembly::add(zelkTerrain::Terrain* terrain) { return insert(mTerrains, terrain); }

bool Assembly::add(Assembly* assembly) {
  for (const Assembly* a = this; a; a = a->getParent())
    if (a == assembly) return false;
  if (!insert(mAssemblies, assembly)) return false;
  // Inserted first, so that the list it leaves does not hold its last reference.
  if (Assembly* previous = assembly->getParent(); previous && previous != this)
    previous->erase(previous->mAssemblies, assembly);
  assembly->mParent = this;
  assembly->placeFrameIn(mFrame.get());
  return true;
}

bool Assembly::remove(zelk::RigidBody* body) { return erase(mBodies, body); }
bool Assembly::remove(zelkCollide::Geometry* geometry) { return erase(mGeometries, geometry); }
bool Assembly::remove(zelk::Constraint* constraint) { return erase(mConstraints, constraint); }
bool Assembly::remove(zelk::ObserverFrame* frame) { return erase(mObserverFrames, frame); }

bool Assembly::remove(Assembly* assembly) {
  zelk::ref_ptr<Assembly> keep(assembly);
  if (!erase(mAssemblies, assembly)) return false;
  assembly->mParent = nullptr;
  assembly->placeFrameIn(nullptr);
  return true;
}

void Assembly::placeFrameIn(zelk::Frame* parent) {
  zelk::Frame* previous = mFrame->getParent();
  const zelk::AffineMatrix4x4 before = mFrame->getMatrix();
  mFrame->setParent(parent);
  // Where nothing moves in the world nothing needs to follow, and the frames
  // stay as they are to the last bit.
  if (mFrame->getMatrix() == before) return;
  mFrame->setParent(previous);
  anchorWorldFrames();
  mFrame->setParent(parent);
}

// A joint's attachment to the world, or an observer frame on no body, stands
// in the world on its own; placed in the frame of the assembly that lists it,
// where it stands, it moves with that assembly from then on.
void Assembly::anchorWorldFrames() {
  const auto anchor = [this](zelk::Frame* frame) {
    if (!frame || frame->getParent()) return;
    const zelk::AffineMatrix4x4 world = frame->getMatrix();
    frame->setParent(mFrame.get());
    frame->setMatrix(world);
  };
  for (const auto& joint : mConstraints)
    for (std::size_t side = 0; side < 2; ++side)
      if (!joint->getBodyAt(side)) anchor(joint->getAttachmentPair()->getAttachment(side)->getFrame());
  for (const auto& observer : mObserverFrames)
    if (!observer->getRigidBody()) anchor(observer->getFrame());
  for (const auto& sub : mAssemblies) sub->anchorWorldFrames();
}

const Assembly::Index& Assembly::index() const {
  unsigned long revision = zelk::Object::getNameRevision();
  if (mIndex.nameRevision != revision) {
    indexNames(mIndex.bodies, mBodies);
    indexNames(mIndex.geometries, mGeometries);
    indexNames(mIndex.constraints, mConstraints);
    indexNames(mIndex.observers, mObserverFrames);
    indexNames(mIndex.assemblies, mAssemblies);
    mIndex.nameRevision = revision;
  }
  return mIndex;
}

void Assembly::mergeInto(Index& tree) const {
  const Index& own = index();
  tree.bodies.insert(own.bodies.begin(), own.bodies.end());  // present names keep their first match
  tree.geometries.insert(own.geometries.begin(), own.geometries.end());
  tree.constraints.insert(own.constraints.begin(), own.constraints.end());
  tree.observers.insert(own.observers.begin(), own.observers.end());
  tree.assemblies.insert(own.assemblies.begin(), own.assemblies.end());
  for (const auto& sub : mAssemblies) sub->mergeInto(tree);
}

// The tree index merges the own indices depth first, the assembly's own
// level before each sub-assembly in order, so the first entry of a name is
// the one the depth-first search would meet first.
const Assembly::Index& Assembly::treeIndex() const {
  const unsigned long names = zelk::Object::getNameRevision(), content = getContentRevision();
  if (mTreeIndex.nameRevision != names || mTreeContentRevision != content) {
    mTreeIndex = Index();
    mergeInto(mTreeIndex);
    mTreeIndex.nameRevision = names;
    mTreeContentRevision = content;
  }
  return mTreeIndex;
}

template <typename T>
T* Assembly::find(const zelk::Name& name, bool recursive, std::unordered_map<std::string, T*> Index::*table) const {
  const auto& found = (recursive && !mAssemblies.empty() ? treeIndex() : index()).*table;
  auto it = found.find(name.str());
  return it != found.end() ? it->second : nullptr;
}

zelk::RigidBody* Assembly::getRigidBody(const zelk::Name& name, bool recursive) const {
  return find(name, recursive, &Index::bodies);
}

zelkCollide::Geometry* Assembly::getGeometry(const zelk::Name& name, bool recursive) const {
  return find(name, recursive, &Index::geometries);
}

zelk::Constraint* Assembly::getConstraint(const zelk::Name& name, bool recursive) const {
  return find(name, recursive, &Index::constraints);
}

zelk::ObserverFrame* Assembly::getObserverFrame(const zelk::Name& name, bool recursive) const {
  return find(name, recursive, &Index::observers);
}

Assembly* Assembly::getAssembly(const zelk::Name& name, bool recursive) const {
  return find(name, recursive, &Index::assemblies);
}

void Assembly::stepKinematics(double) {}

}  // namespace zelkSDK
