#include "UrdfPlugin.h"

#include <spdlog/spdlog.h>
#include <tavrin/CodedErrors.h>
#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeArena.h>
#include <tavrin/VarAssignment.h>
#include <urdf_parser/urdf_parser.h>
#include <zelkUtil/XmlGate.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "UrdfConsole.h"
#include "UrdfPluginImpl.h"

namespace tavrin::Plugins::Urdf {

// --- UrdfPlugin ---------------------------------------------------------------

UrdfPlugin::UrdfPlugin() : impl(std::make_unique<UrdfPluginImpl>()) {}

UrdfPlugin::~UrdfPlugin() = default;

std::shared_ptr<Document> UrdfPlugin::parse(const std::string& key, std::shared_ptr<Import> import,
                                            ErrorReporter& reporter) {
  auto document = impl->parse(key, import);
  // The diagnostic keeps the model from loading without the robot. A reason
  // that concerns one element of the file is placed at that element.
  if (!document && import) {
    const Place at = impl->failurePlace;
    if (at.line > 0 && !import->getPath().empty())
      reportUnreadableImport(*import, reporter, impl->failure, {at.line, at.column, import->getPath()});
    else
      reportUnreadableImport(*import, reporter, impl->failure);
  }
  // Visual meshes are not mapped: a missing one is named in the log and
  // keeps nothing from loading. A missing collision mesh does.
  if (document)
    for (const auto& mesh : impl->missingMeshes) {
      if (mesh.visual)
        SPDLOG_WARN("{}:{}:{} Visual mesh file \"{}\" of link {} not found; the robot loads without it (visual "
                    "meshes are not mapped)",
                    document->getSourceId(), mesh.place.line, mesh.place.column, mesh.path, mesh.link);
      else
        reporter.reportError(MeshFileNotFound::create(mesh.place.line, mesh.place.column, document->getSourceId(),
                                                      mesh.path, mesh.link));
    }
  impl->missingMeshes.clear();
  // Joints that mimic another do not follow it here: one warning per robot
  // names them. The other joint data left unread (velocity limits, dynamics,
  // safety, calibration), which nearly every robot carries, are listed in the
  // README rather than in every load's log.
  if (document && !impl->mimicJoints.empty()) {
    const auto& first = impl->mimicJoints.front();
    std::string joints;
    for (const auto& joint : impl->mimicJoints) {
      if (!joints.empty()) joints += ", ";
      joints += joint.name + " (mimics " + joint.mimicked;
      if (&joint != &first && joint.place.line > 0) joints += ", line " + std::to_string(joint.place.line);
      joints += ")";
    }
    SPDLOG_WARN("{}:{}:{} <mimic> is not imported: {} {} on {} own", document->getSourceId(), first.place.line,
                first.place.column, joints, impl->mimicJoints.size() == 1 ? "moves" : "move",
                impl->mimicJoints.size() == 1 ? "its" : "their");
  }
  // A floating joint holds nothing, as the file says; a planar one would
  // hold its child to a plane, which is not imported.
  if (document)
    for (const auto& joint : impl->freeJoints)
      SPDLOG_WARN("{}:{}:{} Joint {} is {}: link {} starts at the joint's pose and moves free of link {}{}",
                  document->getSourceId(), joint.place.line, joint.place.column, joint.name,
                  joint.planar ? "planar, which is not imported" : "floating", joint.child, joint.parent,
                  joint.planar ? ", not held to the joint's plane" : "");
  return document;
}

std::vector<std::string> UrdfPlugin::extensions() { return {".urdf"}; }

void UrdfPlugin::setPrecision(int precision) { impl->precision = precision; }

bool UrdfPlugin::keyShouldBeSource() { return true; }

std::optional<std::string> UrdfPlugin::reuseKey() {
  // A document that names mesh files depends on more files than the URDF
  // (whether they exist); one with mimic, floating or planar joints comes
  // with warnings that a load reusing it would not give again.
  if (impl->namedMeshes || !impl->mimicJoints.empty() || !impl->freeJoints.empty()) return std::nullopt;
  return "urdf precision " + std::to_string(impl->precision);
}

// --- The conversion -------------------------------------------------------------

namespace {

// How the log names what was imported.
std::string describeSource(const std::shared_ptr<Import>& import) {
  if (!import) return "URDF text";
  return "URDF file \"" + import->getPath() + "\"";
}

std::string joinReasons(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return "urdfdom found no robot in it";
  std::string text = reasons.front();
  for (size_t i = 1; i < reasons.size(); ++i) text += "; " + reasons[i];
  return text;
}

// urdfdom's links hold their child links and joints strongly; dropping those
// lists frees the model whatever shape it has.
void releaseLinkTree(urdf::ModelInterface& model) {
  for (const auto& entry : model.links_) {
    entry.second->child_links.clear();
    entry.second->child_joints.clear();
  }
}

// The robot model's name: the last name written after `as`, else the name
// of the URDF's robot element.
std::string robotNameFor(const urdf::ModelInterface& model, const std::shared_ptr<Import>& import) {
  if (import && !import->getTypeSegments().empty()) return import->getTypeSegments().back().lexeme;
  return model.getName();
}

}  // namespace

std::shared_ptr<Document> UrdfPluginImpl::parse(const std::string& key, const std::shared_ptr<Import>& import) {
  failurePlace = {};
  urdf::ModelInterfaceSharedPtr model;
  std::vector<std::string> complaints;
  // Both XML readers below recurse once a level: a document nested deeper
  // than the limit is read by neither. The gate finds nesting and link count
  // as those readers would read the text, before either builds anything, and
  // refuses what they might read otherwise; the places of the robot's
  // elements (where its diagnostics go) come after.
  if (const zelkUtil::XmlGateReport gate = zelkUtil::readXmlGate(key, kMaxUrdfDepth); !gate.accepted()) {
    places = {};
    complaints.push_back(gate.refusal);
  } else if (gate.rootLinks > kMaxUrdfLinks) {
    places = {};
    complaints.push_back("the robot has " + std::to_string(gate.rootLinks) + " links, more than the " +
                         std::to_string(kMaxUrdfLinks) + " a robot may have");
  } else if (places = findPlaces(key); !places.loop.empty()) {
    complaints.push_back(places.loop);
  } else {
    UrdfConsole console;
    try {
      model = urdf::parseURDF(key);
    } catch (const std::exception& e) {
      console.addError(e.what());
    }
    complaints = console.errors();
  }
  failure.clear();
  missingMeshes.clear();
  mimicJoints.clear();
  freeJoints.clear();
  auto refuse = [&](const std::string& reason, Place concerned = {}) -> std::shared_ptr<Document> {
    failure = reason;
    failurePlace = concerned;
    // The reason concerns the culprit when it names it as urdfdom and the
    // loop check name elements: in brackets or single quotes.
    const std::string& culprit = places.culprit.name;
    if (!culprit.empty() && (reason.find('[' + culprit + ']') != std::string::npos ||
                             reason.find('\'' + culprit + '\'') != std::string::npos))
      failurePlace = places.culprit.place;
    SPDLOG_ERROR("Could not import {}: {}", describeSource(import), reason);
    clear();
    return nullptr;
  };
  if (!model || !complaints.empty()) {
    if (model) releaseLinkTree(*model);
    return refuse(joinReasons(complaints));
  }
  struct Release {
    urdf::ModelInterface& model;
    ~Release() { releaseLinkTree(model); }
  } release{*model};

  const std::string robotName = robotNameFor(*model, import);
  if (std::string reason = findUnwritableText(*model, robotName); !reason.empty()) return refuse(reason);
  if (const Refusal directionless = findAxisWithoutDirection(*model); !directionless.reason.empty())
    return refuse(directionless.reason, directionless.place);

  std::string sourceId = "urdf";
  if (import && !import->getPath().empty()) {
    sourceId = import->getPath();
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(import->getPath(), ec);
    if (!ec) meshFolder = absolute.parent_path().string();
  }
  readRoundingNoiseAsZero(*model);
  auto document = convert(*model, robotName, sourceId);
  collectMissingMeshes();
  collectMimicJoints(*model);
  if (!nonFinitePath.empty()) {
    const std::string reason = "the value of " + nonFinitePath + " is not a finite number";
    document->unbind();
    return refuse(reason);
  }
  clear();
  return document;
}

std::shared_ptr<Document> UrdfPluginImpl::convert(const urdf::ModelInterface& model, const std::string& robotName,
                                                  const std::string& sourceId) {
  // A robot converts to a few dozen nodes per link, which come from one
  // arena, as a parsed document's do: a large robot's document is made and
  // freed as a few blocks rather than as many small ones.
  NodeArena::Scope arena;
  at = places.robot;
  auto robot = ModelDeclaration::create(
      Token::None(), identifierToken(robotName), Token::None(),
      {identifierToken("Robotics"), identifierToken("Robots"), identifierToken("Robot")}, {}, {}, {}, {});
  auto document = Document::create(sourceId, {robot});
  document->setConverted(true);

  // urdfdom keeps its links in a map by name: that is the order of every
  // step below. The weld groups come first, as they settle what each link's
  // model is written with; the locks are written last.
  for (const auto& entry : model.links_)
    if (!isWeldable(*entry.second)) traverse(entry.second, entry.second);
  for (const auto& entry : model.links_)
    if (isWeldable(*entry.second)) traverse(entry.second, entry.second);
  settleMasses();
  for (const auto& entry : model.links_) mapLink(entry.second, robot, document);
  for (const auto& entry : model.links_) mapChildJointsOf(entry.second, robot, document);
  mapKinematicLocks(robot);
  mapReferenceBody(model, robot);
  return document;
}

void UrdfPluginImpl::mapReferenceBody(const urdf::ModelInterface& model,
                                      const std::shared_ptr<ModelDeclaration>& robot) {
  const urdf::LinkConstSharedPtr root = model.getRoot();
  if (!root) return;
  at = places.link(root->name).link;
  auto reference = VarAssignment::create({identifierToken("reference_body")}, Token::None(), {}, {}, {},
                                         Constant::create(identifierToken(root->name)));
  robot->appendToMembers(reference);
  reference->setOwningModel(robot);
}

void UrdfPluginImpl::clear() {
  lockGroups.clear();
  lockRoots.clear();
  settledInertials.clear();
  weldedMasses.clear();
  childJointsMapped.clear();
  movingJoints.clear();
  linkDeclarations.clear();
  nonFinitePath.clear();
  places = {};
  at = {};
  meshFolder.clear();
}

}  // namespace tavrin::Plugins::Urdf
