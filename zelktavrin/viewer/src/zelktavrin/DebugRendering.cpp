// Debug rendering of the visual mapper: mate connectors as axes on their
// bodies, rotational ranges as thin spiral wedges around the connector's axis.
#include <zelktavrin/TavrinToOsgMapper.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/RangeInteraction1DOF.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/System.h>
#include <zelkOSG/Visual.h>
#include <zelkUtil/TrimeshReaderWriter.h>
#include <zelktavrin/ViewerGeometries.h>

namespace zelktavrin {

namespace {

namespace Charges = tavrin::Physics3D::Charges;
namespace Interactions = tavrin::Physics3D::Interactions;

constexpr double kPi = std::numbers::pi;
/// Angular steps of a piece: this divided by its span.
constexpr double kStepDivisor = 30.0;
/// Spans under this are drawn with its number of steps.
constexpr double kSmallestSpan = 0.01;
/// The most pieces of a range drawn: 32 turns.
constexpr std::uint64_t kMaxPieces = 64;

bool isDebugFrameMarked(const Charges::MateConnector& connector) {
  return !connector.findAnnotations("zelk_debug_render_frame").empty();
}

/// Steps of a piece of `span` rad (positive): the whole part of 30 / span,
/// and the steps of 0.01 rad for anything smaller.
std::uint64_t stepsOf(double span) {
  const double quotient = kStepDivisor / (span < kSmallestSpan ? kSmallestSpan : span);
  return std::isfinite(quotient) ? static_cast<std::uint64_t>(quotient) : 0;
}

/// The pieces a range is drawn with: `count` pieces from `from`, each of pi
/// but the last, which ends at `to`; `clipped` when they leave part of the
/// range out.
struct PieceRun {
  double from, to;
  std::uint64_t count;
  bool clipped;
};

/// For a range from `start` to `end` (finite, start <= end): pieces of pi
/// from the start and a last one of what is left, as long as that makes no
/// more than kMaxPieces whole pieces and the last one. A wider range (the
/// bundle's default reaches 1e10 rad each way) keeps kMaxPieces of those
/// pieces, the ones about the connector: about angle 0, or about the range's
/// end nearest 0 when it does not hold 0. The ones at its start would stand
/// millions of metres along the axis, as a piece stands at a height that
/// grows with its angle.
PieceRun piecesToDraw(double start, double end) {
  double from = start;
  std::uint64_t whole = 0;
  while (end - from > kPi && whole < kMaxPieces) {
    from += kPi;
    ++whole;
  }
  if (end - from <= kPi) return {start, end, whole + 1, false};
  // The piece that holds the anchor, and how many pieces lie below it and
  // from it to the end; fmod is exact, so the pieces keep their places
  // however far away the start lies.
  const double anchor = std::clamp(0.0, start, end);
  const double anchorPiece = anchor - std::fmod(anchor - start, kPi);
  const double below = std::round((anchorPiece - start) / kPi);
  const double fromAnchor = std::ceil((end - anchorPiece) / kPi);
  const double all = static_cast<double>(kMaxPieces);
  const double first = std::min(-std::min(all / 2, below), fromAnchor - all);
  const double firstFrom = first == -below ? start : anchorPiece + first * kPi;
  const double lastTo = first + all == fromAnchor ? end : anchorPiece + (first + all) * kPi;
  return {firstFrom, lastTo, kMaxPieces, true};
}

}  // namespace

void TavrinToOsgMapper::debugRenderMateConnectors(const SystemPtr& system) {
  if (!active_systems.insert(system.get()).second) return;  // a system listed inside itself
  for (const auto& connector : system->getValues<Charges::MateConnector>())
    if (isDebugFrameMarked(*connector)) mapMateConnector(connector);
  for (const auto& body : system->getValues<tavrin::Physics3D::Bodies::RigidBody>())
    for (const auto& connector : body->getValues<Charges::MateConnector>())
      if (isDebugFrameMarked(*connector)) mapMateConnector(connector);
  if (debug_render_frames) {
    for (const auto& mate : system->getValues<Interactions::Mate>()) mapMate(mate);
    for (const auto& range : system->getValues<Interactions::RotationalRange>())
      mapRange(range, zelk::Angle::ROTATIONAL);
  }
  for (const auto& sub : system->getValues<tavrin::Physics3D::System>()) debugRenderMateConnectors(sub);
  active_systems.erase(system.get());
}

void TavrinToOsgMapper::mapMate(const std::shared_ptr<Interactions::Mate>& mate) {
  if (!debug_render_frames) return;
  const auto charges = mate->charges();
  for (std::size_t i = 0; i < charges.size() && i < 2; ++i)
    if (charges[i]) mapMateConnector(charges[i]);
}

void TavrinToOsgMapper::mapMateConnector(const ConnectorPtr& connector) {
  if (drawn_mate_connectors.contains(connector)) return;
  zelk::ref_ptr<zelk::Frame> frame = to_zelk_mapper->mapMateConnector(connector);
  zelk::RigidBody* body = nullptr;
  if (auto* redirected = tavrin::Core::as<Charges::RedirectedMateConnector>(connector.get()))
    body = engineBodyOf(redirected->redirected_parent());
  else
    body = engineBodyOf(connector->getOwner());
  if (body) debugRenderFrame(body, frame, kAxesSize);
  drawn_mate_connectors.insert(connector);
}

void TavrinToOsgMapper::debugRenderFrame(zelk::RigidBody* body, zelk::ref_ptr<zelk::Frame> frame, double size) {
  const zelk::AffineMatrix4x4 transform = frame ? frame->getLocalMatrix() : zelk::AffineMatrix4x4();
  zelkOSG::createAxes(body, transform, osg_root, static_cast<float>(size), 3.0f);
}

void TavrinToOsgMapper::mapRange(const std::shared_ptr<Interactions::RangeInteraction1DOF>& range,
                                 zelk::Angle::Type type) {
  if (!debug_render_frames || type != zelk::Angle::ROTATIONAL) return;
  const auto charges = range->charges();
  auto connector = charges.empty() ? nullptr : tavrin::Core::as<Charges::MateConnector>(charges.front());
  if (!connector) return;
  if (!std::isfinite(range->start()) || !std::isfinite(range->end())) {
    SPDLOG_WARN("Range {} is not drawn: its start {} or end {} is not finite", range->getName(), range->start(),
                range->end());
    return;
  }
  zelk::RigidBody* body = engineBodyOf(connector->getOwner());
  if (!body)
    if (auto* redirected = tavrin::Core::as<Charges::RedirectedMateConnector>(connector.get()))
      body = engineBodyOf(redirected->redirected_parent());
  zelk::ref_ptr<zelk::Frame> frame = to_zelk_mapper->mapMateConnector(connector);
  if (body) debugRenderRange(body, frame, range->start(), range->end());
}

void TavrinToOsgMapper::debugRenderRange(zelk::RigidBody* body, zelk::ref_ptr<zelk::Frame> frame, double start,
                                         double end) {
  if (!debug_render_frames || !body || !std::isfinite(start) || !std::isfinite(end)) return;
  if (start > end) std::swap(start, end);
  const zelk::AffineMatrix4x4 at = frame ? frame->getLocalMatrix() : zelk::AffineMatrix4x4();
  auto attach = [&](const GeometryRef& piece) {
    if (!piece) return;
    // A piece shows the range: it weighs nothing, and collides as a new
    // geometry does.
    markAsViewerGeometry(*piece);
    body->add(piece.get(), at, false);
    zelkOSG::createVisual(piece.get(), osg_root, 1.0f, false, true);
  };
  const PieceRun run = piecesToDraw(start, end);
  if (run.clipped)
    SPDLOG_WARN("The range from {} to {} rad is drawn as its {} pieces from {} to {} rad only", start, end, run.count,
                run.from, run.to);
  double from = run.from;
  for (std::uint64_t piece = 1; piece <= run.count; ++piece) {
    const double to = piece == run.count ? run.to : from + kPi;
    attach(generateConvexSpiralCake(from, to));
    from = to;
  }
}

zelk::VectorPOD<zelk::Vec3> TavrinToOsgMapper::spiralCakePoints(double start, double end) {
  zelk::VectorPOD<zelk::Vec3> points;
  if (!std::isfinite(start) || !std::isfinite(end)) return points;
  const double span = end - start;
  const std::uint64_t n = span > 0.0 ? stepsOf(span) : 0;
  const double step = span / static_cast<double>(n + 1);
  points.reserve(n + 4);
  points.push_back(zelk::Vec3(0.0, 0.0, kSpiralClimb * start));
  double z = kSpiralClimb * start;
  for (std::uint64_t i = 0; i <= n + 1; ++i) {
    const double angle = start + static_cast<double>(i) * step;
    z += kSpiralClimb * step;
    points.push_back(zelk::Vec3(kSpiralRadius * std::cos(angle), kSpiralRadius * std::sin(angle), z));
  }
  points.push_back(zelk::Vec3(0.0, 0.0, kSpiralClimb * end));
  return points;
}

TavrinToOsgMapper::GeometryRef TavrinToOsgMapper::generateConvexSpiralCake(double start, double end) {
  const auto points = spiralCakePoints(start, end);
  if (points.empty()) return nullptr;
  auto hull = zelkUtil::ConvexReaderWriter::createConvex(points, zelk::Matrix3x3(), zelk::Vec3());
  if (!hull || hull->getVolume() == 0.0) return nullptr;
  return new zelkCollide::Geometry(hull.get());
}

}  // namespace zelktavrin
