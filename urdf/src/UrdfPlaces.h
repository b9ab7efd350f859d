#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrin::Plugins::Urdf {

// Where an element of a URDF file begins: line and column of its "<", both
// counted from 1; 0 and 0 when not known.
struct Place {
  std::size_t line = 0;
  std::size_t column = 0;
};

// The places of the elements the conversion turns into models and members,
// found by reading the text once more with the XML parser urdfdom uses
// (urdfdom keeps no positions).
struct UrdfPlaces {
  struct LinkPlaces {
    Place link, inertial;
    // Each collision element, and the mesh of its geometry (none when it
    // has another shape), in the order of the file.
    std::vector<Place> collisions, collisionMeshes;
  };
  Place robot;
  // By link name: the link, its inertial element, its collision elements
  // and their meshes.
  std::unordered_map<std::string, LinkPlaces> links;
  // By joint name.
  std::unordered_map<std::string, Place> joints;
  // By joint name, the joint's <mimic> element.
  std::unordered_map<std::string, Place> mimics;
  // Every mesh of a visual or collision element: link by link, in each link
  // its visual meshes, then its collision meshes.
  struct Mesh {
    std::string link;
    std::string filename;
    Place place;
    bool visual = false;
  };
  std::vector<Mesh> meshes;
  // Why the joints cannot form a tree, when a link is its own ancestor
  // through them; "" otherwise. urdfdom builds such a robot's links into a
  // loop of shared pointers and, as it then refuses the robot, never frees
  // them: a robot with a loop is refused before urdfdom reads it.
  std::string loop;
  // The first element that keeps the robot from being read on its own
  // account, in the order urdfdom looks: a link or joint named like an
  // earlier one, a joint naming a link that does not exist, the joint of a
  // loop (or from a link to itself). Its name, and where it is; empty when
  // there is none.
  struct Culprit {
    std::string name;
    Place place;
  };
  Culprit culprit;

  // The link's places, or none.
  const LinkPlaces& link(const std::string& name) const;
  Place joint(const std::string& name) const;
  Place mimic(const std::string& name) const;
};

// The most links a robot may have: the load's time grows faster than its
// link count, and a robot of many thousands would take minutes and
// gigabytes (real robots have tens of links, a few hundred at most).
inline constexpr std::size_t kMaxUrdfLinks = 20000;

// The deepest nesting of elements a URDF document may have: urdfdom's XML
// parser recurses once a level, so a deeper document is refused unread. Real
// robots nest under ten levels; at this depth the parse takes a few tens of
// kilobytes of stack, safe on any thread.
inline constexpr std::size_t kMaxUrdfDepth = 100;

// The places in `text`; empty when the text is no XML or has no robot.
UrdfPlaces findPlaces(const std::string& text);

}  // namespace tavrin::Plugins::Urdf
