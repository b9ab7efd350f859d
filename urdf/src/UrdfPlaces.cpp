#include "UrdfPlaces.h"

#include <tinyxml.h>

namespace tavrin::Plugins::Urdf {

namespace {

Place placeOf(const TiXmlNode* node) {
  if (!node || node->Row() <= 0) return {};
  return {static_cast<std::size_t>(node->Row()), static_cast<std::size_t>(node->Column() > 0 ? node->Column() : 1)};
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
    if (const TiXmlElement* collision = link->FirstChildElement("collision")) {
      entry.collision = placeOf(collision);
      if (const TiXmlElement* geometry = collision->FirstChildElement("geometry"))
        entry.mesh = placeOf(geometry->FirstChildElement("mesh"));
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
  for (const TiXmlElement* joint = robot->FirstChildElement("joint"); joint;
       joint = joint->NextSiblingElement("joint"))
    if (const char* name = joint->Attribute("name")) places.joints.emplace(name, placeOf(joint));
  return places;
}

}  // namespace tavrin::Plugins::Urdf
