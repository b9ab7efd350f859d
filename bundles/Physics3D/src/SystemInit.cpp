// The native initialisation of a system. It runs from triggerOnInit before
// the system is marked initialised and given its UUID, which Object's own
// initialisation does right after it: the system chooses its reference body,
// initialises its sub-systems, and the system without owner snaps the tree.
#include <algorithm>
#include <unordered_set>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/NameOrder.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Bodies/RigidBodyKinematics.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/RuntimeContext.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D {

namespace {

using BodyEntries = std::vector<std::pair<std::string, std::shared_ptr<Bodies::RigidBody>>>;

// The body with the smallest entry name among those accepted; the first in
// list order among equal names.
template <typename Accept>
std::shared_ptr<Bodies::RigidBody> smallestName(const BodyEntries& entries, Accept accept) {
  const BodyEntries::value_type* best = nullptr;
  for (const auto& entry : entries) {
    if (accept(*entry.second) && (!best || nameBefore(entry.first, best->first))) best = &entry;
  }
  return best ? best->second : nullptr;
}

// A body counts as placed by the model when its pose is not at its default;
// one without kinematics or pose counts as default.
bool placedByModel(const Bodies::RigidBody& body) {
  auto kinematics = body.kinematics();
  return !Snap::SnapFrame::transformIsDefault(kinematics ? kinematics->local_transform() : nullptr);
}

// The systems whose on_init is running on this thread. A system reached
// again through cyclic object fields while it initialises returns at once.
// The mark is kept here rather than in the class, so the generated layout of
// System is the same for every unit that includes it.
thread_local std::unordered_set<const System*> initialising;

// The sub-systems among the members, each once, in member order (as
// getValues<System>), and whether any member is a rigid body.
std::vector<std::shared_ptr<System>> subSystemsOf(const System& system, bool& rigidMember) {
  Core::Object::ObjectList fields;
  system.extractObjectFieldsTo(fields);
  std::vector<std::shared_ptr<System>> subSystems;
  rigidMember = false;
  for (auto& field : fields) {
    if (!field) continue;
    rigidMember = rigidMember || Core::isA<Bodies::RigidBody>(*field);
    if (auto sub = Core::as<System>(field)) subSystems.push_back(std::move(sub));
  }
  std::vector<const System*> sorted;
  sorted.reserve(subSystems.size());
  for (const auto& sub : subSystems) sorted.push_back(sub.get());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    std::unordered_set<const System*> seen;
    std::erase_if(subSystems, [&](const std::shared_ptr<System>& sub) { return !seen.insert(sub.get()).second; });
  }
  return subSystems;
}

}  // namespace

void System::on_init(const tavrin::RuntimeContext& context) {
  if (!initialising.insert(this).second) return;
  struct Done {
    const System* system;
    ~Done() { initialising.erase(system); }
  } done{this};

  // The members are read once: a rigid body chosen below is no system, so
  // choosing it leaves the sub-systems as they are. Every rigid body held
  // by name is among the object members, so without one there is nothing
  // to choose from.
  bool rigidMember = false;
  const auto subSystems = subSystemsOf(*this, rigidMember);
  if (rigidMember && !Core::isA<Bodies::RigidBody>(reference_body().get())) {
    auto entries = getEntries<Bodies::RigidBody>();
    auto chosen = smallestName(entries, placedByModel);
    if (!chosen) chosen = smallestName(entries, [](const Bodies::RigidBody&) { return true; });
    if (chosen) setDynamic("reference_body", Core::Any(std::shared_ptr<Core::Object>(chosen)));
  }

  // Sub-systems held in single-object fields first, each once.
  for (const auto& sub : subSystems) sub->triggerOnInit(context);

  if (!getOwner()) {
    Snap::Snap solver;
    solver.snap(this);
  }
}

}  // namespace tavrin::Physics3D
