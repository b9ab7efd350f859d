// Exported geometries: one contact geometry model per collision shape (and a
// visual geometry model for a shape with render data), declared as a member
// of the body or root model that owns the geometry.

#include <spdlog/spdlog.h>
#include <tavrin/Document.h>
#include <zelkUtil/TrimeshReaderWriter.h>
#include <zelktavrin/ViewerGeometries.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <ostream>
#include <type_traits>

namespace zelktavrin {

using namespace detail;
using tavrin::Token;
using tavrin::TokenType;
using zelkCollide::Shape;

namespace {

// Gives the shapes to export: none for a geometry without a shape, the shape itself when it is no
// group, otherwise the group's children. Only one level is opened, so a group inside a group comes
// back as a single entry.
std::vector<zelkCollide::ShapeRef> flattenShapes(const zelkCollide::Geometry& geometry) {
  std::vector<zelkCollide::ShapeRef> shapes;
  const Shape* top = geometry.getShape();
  if (!top) return shapes;
  if (top->getType() != Shape::GROUP) {
    shapes.emplace_back(const_cast<Shape*>(top));
    return shapes;
  }
  for (const auto& child : static_cast<const zelkCollide::Group*>(top)->getChildren()) shapes.push_back(child);
  return shapes;
}

// A file name made of the model name: characters that are not portable in
// file names become "_".
std::string objFileStem(const std::string& modelName) {
  std::string stem = modelName;
  for (char& c : stem) {
    // std::isalnum is undefined for negative values, which a plain char may hold for bytes outside
    // ASCII.
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-' && c != '.') c = '_';
  }
  // Keeps the stem from being empty or starting with a dot, which Unix systems treat as hidden:
  // ".a b" becomes ".a_b" above and "_.a_b" here.
  if (stem.empty() || stem[0] == '.') stem.insert(0, "_");
  return stem;
}

}  // namespace

// Writes every shape of one geometry as its own model. The index belongs to the caller and goes up
// by one per shape, so numbering can run on over several geometries of one owner; a viewer's
// geometry uses up no number.
void ZelkToTavrinMapper::mapShapes(const zelkCollide::GeometryRef& geometry, const ModelPtr& owner,
                                   const DocPtr& document, std::size_t& index) {
  // What a viewer added to show the model is no part of the scene saved.
  if (isViewerGeometry(*geometry)) return;
  for (const auto& shape : flattenShapes(*geometry)) {
    if (trimesh_mode == ZelkToTavrinTrimeshMode::CACHED) {
      mapCachedShape(shape, geometry, owner, document, index);
    } else {
      mapNonCachedShape(shape, geometry, owner, document, index);
    }
    ++index;
  }
}

// Writes a shape so that the model text, or an OBJ file beside it, carries the mesh. The name is
// taken first because the shape identifier, the OBJ file name and the model all have to use the
// same one.
void ZelkToTavrinMapper::mapNonCachedShape(const zelkCollide::ShapeRef& shape, const zelkCollide::GeometryRef& geometry,
                                           const ModelPtr& owner, const DocPtr& document, std::size_t index) {
  const std::string suffix = nameWithIndexOrUuid(geometry->getName(), index, shape->getUuid());
  const std::string name = takeTopLevelName(owner->getName() + "_" + suffix);
  insertZelkShapeIdentifier(*geometry, *shape, name);

  std::string typeName = shape->getTypeName();
  std::string objPath;
  if (shape->getType() == Shape::TRIMESH) {
    if (trimesh_mode == ZelkToTavrinTrimeshMode::OBJ_EXPORT) {
      objPath = exportObj(static_cast<const zelkCollide::Trimesh&>(*shape), name);
      // A mesh whose file could not be written goes into the model text, so
      // that nothing is lost and no model names a missing file.
      typeName = objPath.empty() ? "TriMesh" : "ExternalTriMeshGeometry";
    } else {
      // In the remaining modes the type is TriMeshGeometry, and such a model gets no mesh data:
      // mapShape below adds nothing for a trimesh.
      typeName = trimesh_mode == ZelkToTavrinTrimeshMode::INLINE ? "TriMesh" : "TriMeshGeometry";
    }
  }
  // The model stands for shape and geometry together, so its transform joins the shape's placement
  // in the geometry with the geometry's own.
  const auto transform = zelk::AffineMatrix4x4::mult(shape->getLocalTransform(), geometry->getLocalTransform());
  auto model = mapContactGeometry(name, typeName, document, owner, geometry, *shape, transform, false);
  if (!objPath.empty()) {
    // Tested before the type name: a filled path means the OBJ file was written, and the model
    // then needs the path alone. After a failed export the path is empty and the type is TriMesh,
    // which leads to the inline branch.
    appendMember(model, stringAssignment("path", objPath, obj_relative_path));
  } else if (shape->getType() == Shape::TRIMESH && typeName == "TriMesh") {
    const auto& mesh = static_cast<const zelkCollide::Trimesh&>(*shape);
    mapInlineMesh(mesh, mesh.getVertices(), &mesh.getIndices(), model);
  } else {
    mapShape(*shape, model);
  }

  // Render data has no model form but in the shape cache of an engine
  // file's import: a visual without it would show nothing, and keep a
  // viewer from showing the contact geometries.
  if (shape->getRenderData()) {
    // One entry per name: a geometry with three rendered shapes is listed once if it is named, and
    // once per shape UUID if it is not.
    const std::string named = geometry->getName().empty() ? shape->getUuid().str() : geometry->getName().str();
    if (std::find(render_data_left_out.begin(), render_data_left_out.end(), named) == render_data_left_out.end())
      render_data_left_out.push_back(named);
  }
}

// Writes a shape that is to be found again by its UUID. A trimesh becomes a plain ContactGeometry
// holding the UUID annotation in place of vertices and indices, while other shapes still write
// their dimensions and get no annotation.
void ZelkToTavrinMapper::mapCachedShape(const zelkCollide::ShapeRef& shape, const zelkCollide::GeometryRef& geometry,
                                        const ModelPtr& owner, const DocPtr& document, std::size_t index) {
  // Has to come before anything reads the UUID: the name suffix and the annotations below must
  // carry the new one.
  if (regenerate_shape_uuids) shape->setUuid(zelk::UuidGenerator().generate());
  const std::string suffix = nameWithIndexOrUuid(geometry->getName(), index, shape->getUuid());
  const std::string name = takeTopLevelName(owner->getName() + "_" + suffix);
  insertZelkShapeIdentifier(*geometry, *shape, name);

  const bool trimesh = shape->getType() == Shape::TRIMESH;
  const std::string typeName = trimesh ? "ContactGeometry" : shape->getTypeName();
  const auto transform = zelk::AffineMatrix4x4::mult(shape->getLocalTransform(), geometry->getLocalTransform());
  auto model = mapContactGeometry(name, typeName, document, owner, geometry, *shape, transform, trimesh);
  if (!trimesh) mapShape(*shape, model);

  if (shape->getRenderData()) {
    // The visual shares the contact model's suffix but needs a top-level name of its own. Both
    // models of a trimesh are annotated with the same shape UUID.
    const std::string visual = takeTopLevelName(owner->getName() + "_visual_" + suffix);
    mapVisualGeometry(visual, "Geometry", document, owner, geometry, *shape, geometry->getLocalTransform(), true);
  }
}

ZelkToTavrinMapper::ModelPtr ZelkToTavrinMapper::mapContactGeometry(
    const std::string& name, const std::string& typeName, const DocPtr& document, const ModelPtr& owner,
    const zelkCollide::GeometryRef& geometry, const Shape& shape, const zelk::AffineMatrix4x4& transform,
    bool withUuid) {
  // The engine's convex hull is the bundle's ConvexMesh.
  const std::string bundleType = typeName == "Convex" ? "ConvexMesh" : typeName;
  auto model = mapGeometry(name, {"Physics3D", "Charges", bundleType}, document, owner, geometry, shape, transform,
                           withUuid, false);
  // Only a switched-off flag is written; when it is on, the member is left out and the model
  // type's default applies. The same holds for the mass properties.
  if (!geometry->getEnableCollisions()) appendMember(model, boolAssignment("enable_collisions", false));
  if (!geometry->getEnableMassProperties()) appendMember(model, boolAssignment("include_in_mass_properties", false));
  return model;
}

ZelkToTavrinMapper::ModelPtr ZelkToTavrinMapper::mapVisualGeometry(const std::string& name, const std::string& typeName,
                                                                   const DocPtr& document, const ModelPtr& owner,
                                                                   const zelkCollide::GeometryRef& geometry,
                                                                   const Shape& shape,
                                                                   const zelk::AffineMatrix4x4& transform,
                                                                   bool withUuid) {
  return mapGeometry(name, {"Visuals", "Geometries", typeName}, document, owner, geometry, shape, transform, withUuid,
                     true);
}

// Shared by contact and visual geometries. Each geometry is written in two places: a top-level
// model in the document that holds the data, and a member of the owner whose type is that model.
// Callers must pass a name already taken at top level, and they add shape-specific members to the
// returned model.
ZelkToTavrinMapper::ModelPtr ZelkToTavrinMapper::mapGeometry(const std::string& name,
                                                             const std::vector<std::string>& typePath,
                                                             const DocPtr& document, const ModelPtr& owner,
                                                             const zelkCollide::GeometryRef& geometry,
                                                             const Shape& shape, const zelk::AffineMatrix4x4& transform,
                                                             bool withUuid, bool visual) {
  auto model = makeModel(name, typePath, Token::None());
  models_by_name.try_emplace(name, model);
  document->appendToMembers(model);
  for (auto& member : mapLocalTransform(transform)) appendMember(model, member);

  // Member and model share one name, so "wheel_1" is declared in the owner as a wheel_1.
  auto declaration = typedMember(name, TokenType::Is, {name});
  appendMember(owner, declaration, true);
  // Visuals stay out of geometry_paths, since mapCollisionGroups turns its entries into the
  // references of a collision group. With member_path a, b and the name g, the recorded path is
  // a.b.g.
  if (!visual) {
    std::vector<Token> path = member_path;
    path.push_back(identifier(name));
    geometry_paths.emplace_back(geometry, std::move(path));
  }
  if (withUuid) model->appendToAnnotations(annotation("uuid", stringToken(shape.getUuid().str())));
  if (!visual && geometry->getMaterial()) {
    // A material that was given no name in material_names is left out, so the model never refers
    // to an undeclared one.
    auto material = material_names.find(geometry->getMaterial()->getUuid().str());
    if (material != material_names.end()) appendMember(model, symbolAssignment("material", material->second));
  }
  return model;
}

// Adds the members that give a primitive its dimensions, or a convex hull its vertices. Other
// types, trimeshes among them, fall to the default and add nothing, so the callers deal with
// meshes themselves.
void ZelkToTavrinMapper::mapShape(const Shape& shape, const ModelPtr& model) {
  switch (shape.getType()) {
    case Shape::BOX: {
      // The engine keeps half extents and the model full sizes: half extents 0.5, 1, 2 are written
      // as 1, 2, 4.
      const zelk::Vec3& h = static_cast<const zelkCollide::Box&>(shape).getHalfExtents();
      appendMember(model, realAssignment("size.x", 2 * h.x()));
      appendMember(model, realAssignment("size.y", 2 * h.y()));
      appendMember(model, realAssignment("size.z", 2 * h.z()));
      break;
    }
    case Shape::CYLINDER: {
      const auto& cylinder = static_cast<const zelkCollide::Cylinder&>(shape);
      appendMember(model, realAssignment("radius", cylinder.getRadius()));
      appendMember(model, realAssignment("height", cylinder.getHeight()));
      break;
    }
    case Shape::CAPSULE: {
      const auto& capsule = static_cast<const zelkCollide::Capsule&>(shape);
      appendMember(model, realAssignment("radius", capsule.getRadius()));
      appendMember(model, realAssignment("height", capsule.getHeight()));
      break;
    }
    case Shape::SPHERE:
      appendMember(model, realAssignment("radius", static_cast<const zelkCollide::Sphere&>(shape).getRadius()));
      break;
    case Shape::CONVEX:
      // A hull is written by its vertices alone; the null pointer leaves out the indices member.
      mapInlineMesh(shape, static_cast<const zelkCollide::Convex&>(shape).getVertices(), nullptr, model);
      break;
    default:
      break;
  }
}

// Writes a mesh as array members. Without streaming, each number or point becomes an expression
// node. With streaming, the arrays stay empty and are registered in streamed_lists, so that
// writeStreamedList can produce their text straight from the shape without a node per element.
void ZelkToTavrinMapper::mapInlineMesh(const Shape& shape, const zelk::VectorPOD<zelk::Vec3>& vertices,
                                       const zelk::VectorPOD<std::uint32_t>* indices, const ModelPtr& model) {
  auto list = [&](bool ofIndices, std::vector<std::shared_ptr<tavrin::Expression>> elements) {
    auto array = tavrin::Array::create(std::move(elements), Token::None(), Token::None());
    // The key is the array's address, so an entry is good only while that array lives, and the
    // text must come from this very array and not from a copy.
    if (stream_meshes) streamed_lists.emplace(array.get(), StreamedList{const_cast<Shape*>(&shape), ofIndices});
    return array;
  };
  if (indices) {
    std::vector<std::shared_ptr<tavrin::Expression>> values;
    if (!stream_meshes) {
      values.reserve(indices->size());
      for (std::uint32_t i : *indices) values.push_back(constant(Token(TokenType::Number, std::to_string(i), 0, 0)));
    }
    appendMember(model, valueAssignment({identifier("indices")}, list(true, std::move(values))));
  }
  std::vector<std::shared_ptr<tavrin::Expression>> points;
  if (!stream_meshes) {
    points.reserve(vertices.size());
    const auto fromXyz = [] { return tavrin::MemberAccess::create(access("Math", "Vec3"), identifier("from_xyz")); };
    // One scale for the whole mesh, handed on with each coordinate; writeStreamedList works it out
    // in the same way.
    const double scale = meshScale(vertices);
    for (const zelk::Vec3& v : vertices) {
      points.push_back(tavrin::Call::create(fromXyz(), {realValue(v.x(), "vertex x", scale),
                                                        realValue(v.y(), "vertex y", scale),
                                                        realValue(v.z(), "vertex z", scale)}));
    }
  }
  appendMember(model, valueAssignment({identifier("vertices")}, list(false, std::move(points))));
}

// Writes the text of one list that mapInlineMesh left empty, brackets included. It must keep to
// the same form as the nodes built there: comma-separated indices, or Math.Vec3.from_xyz calls.
void ZelkToTavrinMapper::writeStreamedList(const StreamedList& list, std::ostream& out) const {
  // Gathered a block at a time; a number takes at most kMaxRealText.
  constexpr std::size_t kBlock = std::size_t{1} << 16, kNumber = kMaxRealText;
  // The fill level is tested only after a whole element, so the space past kBlock must hold one
  // more: three numbers plus at most 26 characters of separator, call and brackets, and the
  // closing bracket of the list. The 64 covers that text.
  std::vector<char> block(kBlock + 3 * kNumber + 64);
  char* at = block.data();
  auto flush = [&] {
    out.write(block.data(), at - block.data());
    at = block.data();
  };
  auto put = [&](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
  // Captured by reference in putReal, so it must be set before putList runs over vertices. Indices
  // don't use it.
  double scale = 0;
  auto putReal = [&](double value, std::string_view what) {
    value = writtenReal(value, what);
    if (value == std::numeric_limits<double>::infinity()) return put("Math.INF");
    if (value == -std::numeric_limits<double>::infinity()) return put("Math.NEG_INF");
    at = writeReal(at, value, scale);
  };
  auto putList = [&](const auto& elements) {
    put("[");
    bool first = true;
    for (const auto& element : elements) {
      if (!first) put(", ");
      first = false;
      if constexpr (std::is_same_v<std::decay_t<decltype(element)>, zelk::Vec3>) {
        put("Math.Vec3.from_xyz(");
        putReal(element.x(), "vertex x");
        put(", ");
        putReal(element.y(), "vertex y");
        put(", ");
        putReal(element.z(), "vertex z");
        put(")");
      } else {
        // Sixteen characters are enough for a 32-bit index, whose longest text is the ten digits
        // of 4294967295, so the error result needs no check.
        at = std::to_chars(at, at + 16, element).ptr;
      }
      if (at >= block.data() + kBlock) flush();
    }
    put("]");
    flush();
  };
  // Only a trimesh's lists and a convex hull's vertices are streamed.
  const Shape& shape = *list.shape;
  if (shape.getType() == Shape::TRIMESH) {
    const auto& mesh = static_cast<const zelkCollide::Trimesh&>(shape);
    if (list.indices) return putList(mesh.getIndices());
    scale = meshScale(mesh.getVertices());
    return putList(mesh.getVertices());
  }
  const auto& vertices = static_cast<const zelkCollide::Convex&>(shape).getVertices();
  scale = meshScale(vertices);
  putList(vertices);
}

// The largest scaleOf over all vertices, or 0 for an empty mesh.
double ZelkToTavrinMapper::meshScale(const zelk::VectorPOD<zelk::Vec3>& vertices) {
  double scale = 0;
  for (const zelk::Vec3& v : vertices) scale = std::max(scale, scaleOf(v));
  return scale;
}

// Writes the mesh to export_folder and returns the text for the model's path member. An empty
// result means no usable file, and mapNonCachedShape then puts the mesh inline.
std::string ZelkToTavrinMapper::exportObj(const zelkCollide::Trimesh& trimesh, const std::string& modelName) {
  std::string stem = objFileStem(modelName);
  std::string file = stem + ".obj";
  // Different model names can give one stem, as "a b" and "a:b" both do. The insert tests and
  // reserves in one step, so the names run a_b.obj, a_b_2.obj, a_b_3.obj.
  for (int n = 2; !obj_file_names.insert(file).second; ++n) file = stem + "_" + std::to_string(n) + ".obj";
  const std::filesystem::path full = export_folder / file;
  std::error_code error;
  // The error code overload doesn't throw when the path cannot be made absolute; the path as given
  // is used instead.
  const std::filesystem::path absolute = std::filesystem::absolute(full, error);
  const std::string text = obj_relative_path ? file : (error ? full.string() : absolute.string());
  // A quote or line break would end the string literal in the model text. The stem can't hold one,
  // but the folder of an absolute path can. Testing before the export avoids leaving a file that
  // no model names.
  if (text.find_first_of("\"\n\r") != std::string::npos) {
    SPDLOG_ERROR("Cannot name the OBJ file {} in model text; trimesh {} written inline", text, modelName);
    return {};
  }
  if (!zelkUtil::TrimeshReaderWriter::exportTrimesh(&trimesh, full.string())) {
    SPDLOG_ERROR("Could not write trimesh {} to {}; written inline instead", modelName, full.string());
    return {};
  }
  return text;
}

void ZelkToTavrinMapper::insertZelkShapeIdentifier(const zelkCollide::Geometry& geometry, const Shape& shape,
                                                   const std::string& name) {
  std::string bodyPath;
  if (const zelk::RigidBody* body = geometry.getRigidBody()) {
    auto it = body_paths.find(body);
    if (it != body_paths.end()) bodyPath = it->second;
  } else {
    // A geometry without a body is a member of its assembly's System model,
    // so its path starts at the root as a body's path does.
    bodyPath = system_name;
    // With the system name S, the segments a and b and the name g, the identifier becomes S.a.b.g.
    for (const auto& segment : member_path) bodyPath += "." + segment.lexeme;
  }
  // Keyed by the shape's address; the first identifier recorded for a shape stays.
  shape_identifiers.try_emplace(&shape, bodyPath + "." + name);
}

// Maps each frame to its geometry, through loose geometries, those on bodies and then
// sub-assemblies by recursion. Since try_emplace keeps the first entry, a geometry met again
// further down changes nothing.
void ZelkToTavrinMapper::appendAssemblyFrameGeometryMap(const zelkSDK::Assembly& assembly) {
  for (const auto& geometry : assembly.getGeometries())
    frame_geometries.try_emplace(geometry->getFrame(), geometry.get());
  for (const auto& body : assembly.getRigidBodies()) {
    for (const auto& geometry : body->getGeometries()) {
      frame_geometries.try_emplace(geometry->getFrame(), geometry.get());
    }
  }
  for (const auto& sub : assembly.getAssemblies()) appendAssemblyFrameGeometryMap(*sub);
}

}  // namespace zelktavrin
