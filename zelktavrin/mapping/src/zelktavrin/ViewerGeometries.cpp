#include <zelktavrin/ViewerGeometries.h>

#include <mutex>
#include <unordered_map>

#include <zelkCollide/Geometry.h>

namespace zelktavrin {

namespace {

struct ViewerRecords {
  std::mutex mutex;
  std::unordered_map<const zelkCollide::Geometry*, zelk::observer_ptr<const zelkCollide::Geometry>> geometries;
  /// The entries left by the last sweep; the next comes at twice as many.
  std::size_t sweptSize = 0;
};

ViewerRecords& viewerRecords() {
  static ViewerRecords* all = new ViewerRecords();  // outlives every static that shows a model
  return *all;
}

}  // namespace

void markAsViewerGeometry(zelkCollide::Geometry& geometry) {
  geometry.setEnableMassProperties(false);
  ViewerRecords& all = viewerRecords();
  std::lock_guard lock(all.mutex);
  if (all.geometries.size() >= 2 * all.sweptSize) {
    std::erase_if(all.geometries, [](const auto& entry) { return !entry.second; });
    all.sweptSize = all.geometries.size();
  }
  // An entry of a geometry gone at this address is replaced.
  all.geometries[&geometry] = &geometry;
}

bool isViewerGeometry(const zelkCollide::Geometry& geometry) {
  ViewerRecords& all = viewerRecords();
  std::lock_guard lock(all.mutex);
  auto found = all.geometries.find(&geometry);
  return found != all.geometries.end() && found->second.get() == &geometry;
}

}  // namespace zelktavrin
