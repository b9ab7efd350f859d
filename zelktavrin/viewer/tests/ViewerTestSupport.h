#pragma once

// What the viewer integration tests share: a mapped load with the Visuals and
// Terrain bundles, the visual mapper run over its root, and the scene graph
// and diagnostics read back.

#include <memory>
#include <string>
#include <vector>

#include <osg/Group>

#include <tavrin/ErrorReporter.h>
#include <zelkOSG/Visual.h>
#include <zelktavrin/TavrinToOsgMapper.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {

/// A load with every bundle the viewer reads.
inline MappedLoad viewerLoad(std::shared_ptr<ZelkCache> cache = nullptr, std::vector<std::string> extra = {}) {
  for (const char* bundle : {"Visuals", "Terrain"}) extra.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
  return MappedLoad(std::move(extra), std::move(cache));
}

/// One run of the visual mapper over a load's root.
struct VisualRun {
  osg::ref_ptr<osg::Group> root = new osg::Group();
  std::shared_ptr<tavrin::ErrorReporter> reporter = std::make_shared<tavrin::ErrorReporter>();
  bool ok = false;

  VisualRun(MappedLoad& load, bool debugRenderFrames) : load_(load) {
    TavrinToOsgMapper mapper(load.mapper, root.get(), reporter, debugRenderFrames);
    ok = mapper.mapObject(load.root);
  }

  /// "kind name" of each child of the root, in order.
  std::vector<std::string> nodes() const {
    std::vector<std::string> out;
    for (unsigned i = 0; i < root->getNumChildren(); ++i) {
      const zelkOSG::VisualInfo* info = zelkOSG::getVisualInfo(root->getChild(i));
      out.push_back(info ? std::string(zelkOSG::toString(info->kind)) + " " + info->name : "?");
    }
    return out;
  }

  /// The record of the geometry node of that name; null when none.
  const zelkOSG::VisualInfo* node(const std::string& name) const {
    for (unsigned i = 0; i < root->getNumChildren(); ++i) {
      const zelkOSG::VisualInfo* info = zelkOSG::getVisualInfo(root->getChild(i));
      if (info && info->kind == zelkOSG::VisualKind::Geometry && info->name == name) return info;
    }
    return nullptr;
  }

  /// This run's diagnostics, formatted, the scratch directory as "DIR".
  std::vector<std::string> diagnostics() const {
    ZelkTavrinErrorFormatter formatter;
    std::vector<std::string> lines;
    const std::string dir = load_.scratch.path().string();
    for (const auto& error : *reporter) {
      std::string line = formatter.format(*error);
      for (auto at = line.find(dir); at != std::string::npos; at = line.find(dir)) line.replace(at, dir.size(), "DIR");
      lines.push_back(line);
    }
    return lines;
  }

 private:
  MappedLoad& load_;
};

/// A tetrahedron as a Wavefront OBJ text.
inline const char* kTetrahedronObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

}  // namespace zelktavrin::test
