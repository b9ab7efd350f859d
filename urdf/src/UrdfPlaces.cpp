/*
 * Reads the URDF text a second time as plain XML, to learn where its elements stand and which one
 * to blame when the robot is refused. findPlaces walks the robot's links, then its joints, filling
 * tables keyed by name, and hands the joints to findLoop last. Its result owns copies of all names
 * and positions, so nothing in it depends on the XML tree, which is gone on return. The lookups
 * answer an unknown name with an empty place rather than an error.
 */
#include "UrdfPlaces.h"

#include <tinyxml.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

namespace tavrin::Plugins::Urdf {

namespace {

// Accepts null, so callers can pass the result of a child search unchecked.
Place placeOf(const TiXmlNode* node) {
  if (!node || node->Row() <= 0) return {};
  return {static_cast<std::size_t>(node->Row()), static_cast<std::size_t>(node->Column() > 0 ? node->Column() : 1)};
}

// The returned text belongs to the XML document and lasts only as long as it does; null when the
// end element or its attribute is missing.
const char* linkOf(const TiXmlElement* joint, const char* end) {
  const TiXmlElement* element = joint->FirstChildElement(end);
  return element ? element->Attribute("link") : nullptr;
}

// The first loop of the joints' parent-to-child edges, in document order, as
// the reason to refuse the robot; "" when they form none. `culprit` is set to
// the joint that closes it.
std::string findLoop(const TiXmlElement* robot, std::string& culprit) {
  struct Edge {
    std::string joint, child;
  };
  // Sorted by parent name, so the walk's starting links, and with them the joint blamed, don't
  // vary between runs; edges of one parent stay in file order.
  std::map<std::string, std::vector<Edge>> children;
  for (const TiXmlElement* joint = robot->FirstChildElement("joint"); joint;
       joint = joint->NextSiblingElement("joint")) {
    const char* name = joint->Attribute("name");
    const char* parent = linkOf(joint, "parent");
    const char* child = linkOf(joint, "child");
    if (!name || !parent || !child) continue;
    if (std::string(parent) == child) {
      culprit = name;
      return std::string("Joint [") + name + "] has link [" + parent + "] as both its parent and its child";
    }
    children[parent].push_back({name, child});
  }
  // Depth first, without recursion: a link met again while it is on the
  // path closes a loop.
  enum class Mark { New, OnPath, Done };
  // A link looked up for the first time is value-initialised to New, which works only while New is
  // the first enumerator.
  std::map<std::string, Mark> marks;
  for (const auto& [start, edges] : children) {
    if (marks[start] != Mark::New) continue;
    // Each entry is a link and the index of its next edge to follow. With j1 a→b, j2 b→c and j3
    // c→a, the path grows to a, b, c; j3 then meets a still on the path and is the culprit.
    std::vector<std::pair<std::string, std::size_t>> path{{start, 0}};
    marks[start] = Mark::OnPath;
    while (!path.empty()) {
      auto& [link, next] = path.back();
      auto found = children.find(link);
      if (found == children.end() || next == found->second.size()) {
        marks[link] = Mark::Done;
        path.pop_back();
        continue;
      }
      // The index must advance before emplace_back below, which may move the path's entries and
      // leave `link` and `next` dangling.
      const Edge& edge = found->second[next++];
      Mark& mark = marks[edge.child];
      if (mark == Mark::OnPath) {
        culprit = edge.joint;
        return "Joint [" + edge.joint + "] makes link [" + edge.child + "] its own ancestor: the joints form a loop";
      }
      // A link already Done is passed over: two parents sharing a child make no loop.
      if (mark == Mark::New) {
        mark = Mark::OnPath;
        path.emplace_back(edge.child, 0);
      }
    }
  }
  return {};
}

}  // namespace

const UrdfPlaces::LinkPlaces& UrdfPlaces::link(const std::string& name) const {
  static const LinkPlaces none;
  auto it = links.find(name);
  return it == links.end() ? none : it->second;
}

Place UrdfPlaces::joint(const std::string& name) const {
  auto it = joints.find(name);
  return it == joints.end() ? Place{} : it->second;
}

Place UrdfPlaces::mimic(const std::string& name) const {
  auto it = mimics.find(name);
  return it == mimics.end() ? Place{} : it->second;
}

UrdfPlaces findPlaces(const std::string& text) {
  UrdfPlaces places;
  TiXmlDocument document;
  document.Parse(text.c_str());
  if (document.Error()) return places;
  const TiXmlElement* robot = document.FirstChildElement("robot");
  if (!robot) return places;
  places.robot = placeOf(robot);
  for (const TiXmlElement* link = robot->FirstChildElement("link"); link; link = link->NextSiblingElement("link")) {
    const char* name = link->Attribute("name");
    if (!name) continue;
    UrdfPlaces::LinkPlaces entry;
    entry.link = placeOf(link);
    entry.inertial = placeOf(link->FirstChildElement("inertial"));
    for (const TiXmlElement* collision = link->FirstChildElement("collision"); collision;
         collision = collision->NextSiblingElement("collision")) {
      const TiXmlElement* geometry = collision->FirstChildElement("geometry");
      // Both lists grow together, so one index finds a collision and its mesh.
      entry.collisions.push_back(placeOf(collision));
      entry.collisionMeshes.push_back(placeOf(geometry ? geometry->FirstChildElement("mesh") : nullptr));
    }
    places.links.emplace(name, entry);
    for (const char* kind : {"visual", "collision"})
      for (const TiXmlElement* element = link->FirstChildElement(kind); element;
           element = element->NextSiblingElement(kind))
        if (const TiXmlElement* geometry = element->FirstChildElement("geometry"))
          if (const TiXmlElement* mesh = geometry->FirstChildElement("mesh"))
            if (const char* filename = mesh->Attribute("filename"))
              places.meshes.push_back({name, filename, placeOf(mesh), kind[0] == 'v'});
  }
  // The culprit, in urdfdom's order: links named twice, then joints named
  // twice, then joints naming a link that is not there.
  auto blame = [&](const char* name, const TiXmlElement* element) {
    // The first named element blamed stays, so the order of the passes below sets the priority.
    if (places.culprit.name.empty()) places.culprit = {name, placeOf(element)};
  };
  std::unordered_map<std::string, bool> linkNames;
  for (const TiXmlElement* link = robot->FirstChildElement("link"); link; link = link->NextSiblingElement("link"))
    if (const char* name = link->Attribute("name"); name && !linkNames.emplace(name, true).second) blame(name, link);
  // The emplace both records the joint and detects a repeat; a repeated joint's mimic is not
  // recorded.
  for (const TiXmlElement* joint = robot->FirstChildElement("joint"); joint;
       joint = joint->NextSiblingElement("joint"))
    if (const char* name = joint->Attribute("name"); name && !places.joints.emplace(name, placeOf(joint)).second)
      blame(name, joint);
    else if (const TiXmlElement* mimic = joint->FirstChildElement("mimic"); name && mimic)
      places.mimics.emplace(name, placeOf(mimic));
  // A separate pass, so that a repeated joint name anywhere in the file is blamed before a missing
  // link.
  for (const TiXmlElement* joint = robot->FirstChildElement("joint"); joint;
       joint = joint->NextSiblingElement("joint")) {
    const char* name = joint->Attribute("name");
    if (!name) continue;
    for (const char* end : {"parent", "child"})
      if (const char* link = linkOf(joint, end); link && !linkNames.count(link)) blame(name, joint);
  }
  std::string loopJoint;
  places.loop = findLoop(robot, loopJoint);
  // A loop overrides any earlier culprit, because parse then refuses with the loop's reason alone.
  if (!places.loop.empty()) places.culprit = {loopJoint, places.joint(loopJoint)};
  return places;
}

}  // namespace tavrin::Plugins::Urdf
