#pragma once

// The engine's reader of COLLADA mesh documents: the triangles a document's
// scene places, read in one pass over the XML with a stack of its own (the
// XML parser under it does not recurse per level), so that no nesting or
// instancing a document holds can exhaust the reader's stack.
//
// It reads what robot meshes use: positions in a <float_array> through
// their source's <accessor> (offset, stride, the X, Y and Z parameters),
// the <vertices> of a mesh and the VERTEX input of its <triangles>,
// <polylist>, <polygons>, <tristrips> and <trifans> (polygons are
// triangulated inside their outline, PolygonTriangulation.h; a polygon with
// holes, <ph>, is refused), the nodes of <library_visual_scenes> and
// <library_nodes> with their <instance_geometry> and <instance_node> and
// their <matrix>, <translate>, <rotate> and <scale> in document order, the
// visual scene <scene> names, and the <unit> of the document's asset. The up
// axis is not applied: robot meshes are written in the frame of their link.
// Materials, images, lines, animation, skins and controllers are passed over.
//
// Every list of numbers is checked against the count its element (or its
// <vcount>) announces while it is read, and no block may hold more triangles
// than the bound, so that a long list is refused once it passes them.
//
// Before any vertex is built, the whole document is checked: every reference
// stays inside the document and names what it should, no node instances
// itself or a node holding it, every index lies inside its array, positions
// come from a <float_array>, and the triangles the scene places (counted
// through the instance graph) are at least one and at most the bound.

#include <zelkUtil/ObjReader.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelkUtil {

/// The triangles the scene of the COLLADA document `bytes` places, each
/// corner moved by the transforms of the nodes above it and scaled to
/// metres; corners of one block of triangles that share a position share a
/// vertex. None, with the reason in `error` (plain ASCII, one line), when
/// the document is malformed, names anything outside itself, or places no
/// triangle or more than `maxTriangles`.
std::optional<ObjMesh> readColladaDocument(std::string_view bytes, std::size_t maxTriangles, std::string& error);

}  // namespace zelkUtil
