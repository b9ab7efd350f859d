// The mass step: which links have mass of their own, and what a weld group's
// links are written with. URDF's convention is followed: a link without
// <inertial>, or with mass 0, is massless; a link welded by fixed joints
// never moves alone, so the mass of one whose own tensor is not positive
// definite is counted with the link it is welded to, and the robot keeps the
// file's total mass. A tensor whose entries are all below 1e-12 m² times the
// link's mass is the zero tensor written with rounding noise, and is read as
// the zero tensor.

#include <array>
#include <cmath>

#include "UrdfPluginImpl.h"

namespace tavrin::Plugins::Urdf {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Sylvester's criterion on the six independent entries; an entry that is
// not finite fails it.
bool positiveDefinite(const urdf::Inertial& i) {
  for (double v : {i.ixx, i.ixy, i.ixz, i.iyy, i.iyz, i.izz})
    if (!std::isfinite(v)) return false;
  const double minor2 = i.ixx * i.iyy - i.ixy * i.ixy;
  const double determinant = i.ixx * (i.iyy * i.izz - i.iyz * i.iyz) - i.ixy * (i.ixy * i.izz - i.iyz * i.ixz) +
                             i.ixz * (i.ixy * i.iyz - i.iyy * i.ixz);
  return i.ixx > 0 && minor2 > 0 && determinant > 0;
}

// The rotation matrix of a quaternion, normalised first (the identity for a
// zero one).
Matrix matrixOf(const urdf::Rotation& q) {
  const double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(norm > 0)) return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const double x = q.x / norm, y = q.y / norm, z = q.z / norm, w = q.w / norm;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

Matrix tensorOf(const urdf::Inertial& i) {
  return {{{i.ixx, i.ixy, i.ixz}, {i.ixy, i.iyy, i.iyz}, {i.ixz, i.iyz, i.izz}}};
}

// a · b, or aᵀ · b when `transposeA`.
Matrix multiply(const Matrix& a, const Matrix& b, bool transposeA = false) {
  Matrix out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) out[r][c] += (transposeA ? a[k][r] : a[r][k]) * b[k][c];
  return out;
}

// r · t · rᵀ: a tensor given in the frame r turned into the outer frame.
Matrix turnOut(const Matrix& r, const Matrix& t) {
  const Matrix rt = multiply(r, t);
  Matrix out{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int k = 0; k < 3; ++k) out[a][b] += rt[a][k] * r[b][k];
  return out;
}

// Whether every entry of the tensor is below 1e-12 m² times the mass: a
// radius of gyration under a micrometre about every axis, which no part of a
// robot has, while tools that export URDF leave such rounding noise where
// they mean zero.
bool isRoundingNoise(const urdf::Inertial& i) {
  const double bound = 1e-12 * i.mass;
  for (double v : {i.ixx, i.ixy, i.ixz, i.iyy, i.iyz, i.izz})
    if (!(std::abs(v) < bound)) return false;
  return true;
}

void zeroTensor(urdf::Inertial& i) { i.ixx = i.ixy = i.ixz = i.iyy = i.iyz = i.izz = 0; }

urdf::Vector3 add(const urdf::Vector3& a, const urdf::Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

urdf::Vector3 scaled(const urdf::Vector3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }

}  // namespace

urdf::Pose composePoses(const urdf::Pose& a, const urdf::Pose& b) {
  urdf::Pose out;
  out.position = add(a.position, a.rotation * b.position);
  out.rotation = a.rotation * b.rotation;
  return out;
}

urdf::Pose invertPose(const urdf::Pose& p) {
  urdf::Pose out;
  out.rotation = p.rotation.GetInverse();
  out.position = scaled(out.rotation * p.position, -1);
  return out;
}

void UrdfPluginImpl::readRoundingNoiseAsZero(urdf::ModelInterface& model) {
  for (const auto& entry : model.links_)
    if (entry.second && entry.second->inertial && isRoundingNoise(*entry.second->inertial))
      zeroTensor(*entry.second->inertial);
}

bool UrdfPluginImpl::hasMass(const urdf::Link& link) { return link.inertial && link.inertial->mass > 0; }

bool UrdfPluginImpl::isWeldable(const urdf::Link& link) {
  if (!link.inertial || link.inertial->mass == 0) return true;
  return hasMass(link) && !positiveDefinite(*link.inertial);
}

const urdf::Inertial* UrdfPluginImpl::inertialOf(const urdf::Link& link) const {
  if (auto settled = settledInertials.find(&link); settled != settledInertials.end()) return settled->second.get();
  if (!link.inertial || link.inertial->mass == 0) return nullptr;
  return link.inertial.get();
}

void UrdfPluginImpl::settleMasses() {
  for (const auto& entry : lockGroups) {
    const LockGroup& group = entry.second;
    struct Part {
      const urdf::Link* link;
      urdf::Pose pose;  // in the root's frame
    };
    std::vector<Part> parts{{group.root.get(), urdf::Pose()}};
    for (std::size_t i = 0; i < group.members.size(); ++i) parts.push_back({group.members[i].get(), group.poses[i]});

    // The first link with mass carries the group's; the others are written
    // massless and get the negligible mass of a welded link.
    const Part* carrier = nullptr;
    std::size_t massive = 0;
    for (const Part& part : parts) {
      if (!hasMass(*part.link)) continue;
      if (!carrier) carrier = &part;
      ++massive;
    }
    for (const Part& part : parts)
      if (part.link != (carrier ? carrier->link : nullptr)) settledInertials[part.link] = nullptr;
    if (!carrier || massive == 1) continue;

    // Everything in the carrier's link frame: total mass, centre of mass,
    // then each tensor turned into that frame and moved to the common centre
    // (parallel axes).
    const urdf::Pose toCarrier = invertPose(carrier->pose);
    struct Mass {
      double mass;
      urdf::Vector3 centre;
      Matrix tensor;
    };
    std::vector<Mass> masses;
    double total = 0;
    urdf::Vector3 weighted;
    std::vector<std::string>& summed = weldedMasses[carrier->link];
    for (const Part& part : parts) {
      if (!hasMass(*part.link)) continue;
      summed.push_back(part.link->name);
      const urdf::Inertial& own = *part.link->inertial;
      const urdf::Pose frame = composePoses(composePoses(toCarrier, part.pose), own.origin);
      masses.push_back({own.mass, frame.position, turnOut(matrixOf(frame.rotation), tensorOf(own))});
      total += own.mass;
      weighted = add(weighted, scaled(frame.position, own.mass));
    }
    const urdf::Vector3 centre = scaled(weighted, 1 / total);
    Matrix sum{};
    for (const Mass& m : masses) {
      const double d[3] = {m.centre.x - centre.x, m.centre.y - centre.y, m.centre.z - centre.z};
      const double squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum[r][c] += m.tensor[r][c] + m.mass * ((r == c ? squared : 0) - d[r] * d[c]);
    }

    // Written in the orientation of the carrier's own inertial frame.
    auto composed = std::make_shared<urdf::Inertial>(*carrier->link->inertial);
    const Matrix turn = matrixOf(composed->origin.rotation);
    const Matrix inFrame = multiply(multiply(turn, sum, true), turn);
    composed->origin.position = centre;
    composed->mass = total;
    composed->ixx = inFrame[0][0];
    composed->iyy = inFrame[1][1];
    composed->izz = inFrame[2][2];
    composed->ixy = (inFrame[0][1] + inFrame[1][0]) / 2;
    composed->ixz = (inFrame[0][2] + inFrame[2][0]) / 2;
    composed->iyz = (inFrame[1][2] + inFrame[2][1]) / 2;
    if (isRoundingNoise(*composed)) zeroTensor(*composed);
    settledInertials[carrier->link] = std::move(composed);
  }
}

}  // namespace tavrin::Plugins::Urdf
