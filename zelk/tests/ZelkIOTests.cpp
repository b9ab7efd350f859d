/*
 * Builds scenes in memory, writes them with zelkIO::writeFile, reads them back into fresh
 * simulations and compares the two sides. Three means of comparison are used: describe() flattens
 * a scene to text for exact equality, slurp() compares file bytes, and standing() gathers world
 * placements and joint readings for comparison within a tolerance. Scene feeds the tests of
 * content, flags and damaged input, while NestedCell feeds those where a mechanism runs before it
 * is saved. Each test works in its own scratch directory, which the fixture makes and removes.
 * Files go through the binary and the text extension, and a refused read must leave its targets as
 * they were.
 */
#include <zelk/Joints.h>
#include <zelkIO/ZelkIO.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

using zelk::Name;
using zelk::ref_ptr;
using zelk::Vec3;
namespace fs = std::filesystem;

/// A scene touching every part of the format.
struct Scene {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef root = new zelkSDK::Assembly(Name("scene"));

  // Builds bottom up, since later parts need earlier ones: contact materials pair two materials
  // the manager already holds, the hinge needs both body frames, and the friction models refer to
  // the frames of base and ground. Most values differ from one another, so a field swapped or
  // dropped by the format shows up in describe().
  Scene() {
    zelk::MaterialRef steel = new zelk::Material("steel"), rubber = new zelk::Material("rubber");
    steel->getBulkMaterial()->setDensity(7800);
    rubber->getBulkMaterial()->setYoungsModulus(1e7);
    auto* manager = sim->getMaterialManager();
    manager->add(steel);
    manager->add(rubber);

    zelk::RigidBodyRef base = new zelk::RigidBody(Name("base"));
    base->setLocalMatrix(zelk::AffineMatrix4x4(zelk::Quat(0.3, Vec3(0, 0, 1)), Vec3(1, 2, 3)));
    base->getCmFrame()->setLocalTranslate(0, 0, 0.1);
    base->setVelocity(Vec3(0.5, 0, 0));
    base->setAngularVelocity(Vec3(0, 0.25, 0));
    base->setMotionControl(zelk::RigidBody::KINEMATICS);
    base->getMassProperties()->setMass(12.5, false);
    base->getMassProperties()->setInertiaTensor(zelk::SPDMatrix3x3(zelk::Matrix3x3(2, 0.1, 0, 0.1, 3, 0, 0, 0, 4)), false);
    base->getMassProperties()->setAutoGenerateMask(2);
    zelkCollide::GeometryRef box = new zelkCollide::Geometry(new zelkCollide::Box(1, 2, 3),
                                                             zelk::AffineMatrix4x4::translate(0, 0, 0.5));
    box->setName("box");
    box->setMaterial(steel);
    box->addGroup(Name("chassis"));
    box->addGroup(4u);
    box->setEnableCollisions(false);
    base->add(box);
    ref_ptr<zelkCollide::Group> group = new zelkCollide::Group();
    group->addChild(new zelkCollide::Sphere(0.25), zelk::AffineMatrix4x4::translate(1, 0, 0));
    group->addChild(new zelkCollide::Cylinder(0.1, 0.7));
    group->addChild(new zelkCollide::Capsule(0.1, 0.3));
    zelkCollide::GeometryRef grouped = new zelkCollide::Geometry(group.get());
    grouped->setName("grouped");
    grouped->setLocalTransform(zelk::AffineMatrix4x4::translate(0, 1, 0));
    base->add(grouped);

    zelk::RigidBodyRef arm = new zelk::RigidBody(Name("arm"));
    // Four vertices and two triangles, so six indices. The render data below copies both arrays,
    // which is where the "render 4 6" that a later test looks for comes from.
    auto mesh = zelkUtil::TrimeshReaderWriter::createTrimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                                             {0, 1, 2, 0, 2, 3}, 64);
    zelkCollide::GeometryRef meshGeometry = new zelkCollide::Geometry(mesh.get());
    meshGeometry->setName("mesh");
    ref_ptr<zelkCollide::RenderData> look = new zelkCollide::RenderData();
    look->vertices = mesh->getVertices();
    look->indices = mesh->getIndices();
    look->setRenderMaterial(new zelkCollide::RenderMaterial());
    look->getRenderMaterial()->setTexturePath("/textures/arm.png", 2);
    look->getRenderMaterial()->setDiffuseColor(zelk::Vec4f(0.5f, 0.25f, 1.0f, 1.0f));
    mesh->setRenderData(look);
    meshGeometry->setMaterial(rubber);
    arm->add(meshGeometry);
    auto hull = zelkUtil::ConvexReaderWriter::createConvex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    arm->add(new zelkCollide::Geometry(hull.get()));

    // This geometry goes straight into the assembly with no body around it, so the file must carry
    // free geometries as well as those of bodies. Its frame later serves a friction model as a
    // reference frame without a body.
    zelkCollide::GeometryRef ground = new zelkCollide::Geometry(new zelkCollide::Box(10, 10, 0.1));
    ground->setName("ground");

    ref_ptr<zelk::Frame> f1 = new zelk::Frame(), f2 = new zelk::Frame();
    f1->setParent(base->getFrame());
    f1->setLocalTranslate(0, 0, 1);
    f2->setParent(arm->getFrame());
    f2->setLocalRotate(zelk::Quat(0.5, Vec3(1, 0, 0)));
    ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(arm, f2, base, f1);
    hinge->setName("hinge");
    hinge->setSolveType(zelk::Constraint::ITERATIVE);
    hinge->setCompliance(1e-7, 3);
    hinge->setDamping(0.2, 4);
    hinge->setForceRange(zelk::Range<double>(-50, 60), 1);
    hinge->getMotor1D()->setEnable(true);
    hinge->getMotor1D()->setName("motor");
    hinge->getMotor1D()->setSpeed(1.5);
    hinge->getMotor1D()->setLockedAtZeroSpeed(true);
    hinge->getMotor1D()->setForceRange(-3, 4, 0);
    hinge->getRange1D()->setRange(-1, 1);
    hinge->getFrictionController()->setMinimumStaticFrictionForceRange(-2, 2);
    // The spring acts on the first angle of the hinge's own attachment pair, so it can only be
    // made once the hinge exists. It is then stored under the name "spring" beside the motor,
    // range and friction controllers, and describe() finds it in the same list.
    ref_ptr<zelk::LockController> spring = new zelk::LockController(
        zelk::ConstraintAngleBasedData(hinge->getAttachmentPair(), hinge->getAttachmentPair()->getAngles()[0].get()));
    spring->setPosition(0.7);
    spring->setEnable(true);
    hinge->addSecondaryConstraint(Name("spring"), spring);

    // No second body and no frames are given, so describe() prints "world" for the missing body.
    // Of the slack values it prints 0.2, the second of the pair, and the angle 0.05.
    ref_ptr<zelk::SlackPrismaticJoint> slider = new zelk::SlackPrismaticJoint(arm, nullptr, nullptr, nullptr);
    slider->setName("slider");
    slider->setSlackParameters(zelk::Vec2(0.1, 0.2), 0.05);
    slider->setEnable(false);

    auto* tip = new zelk::ObserverFrame(arm, zelk::AffineMatrix4x4::translate(0, 0, 2));
    tip->setName("tip");

    zelkSDK::AssemblyRef sub = new zelkSDK::Assembly(Name("sub"));
    sub->getFrame()->setLocalTranslate(0, 0, 5);
    sub->add(arm.get());
    sub->add(tip);

    root->add(base.get());
    root->add(ground.get());
    root->add(sub.get());
    root->add(hinge.get());  // a constraint above the assembly of one of its bodies
    sub->add(slider.get());

    zelk::ContactMaterial* cm = manager->getOrCreateContactMaterial(steel, rubber);
    cm->setFrictionCoefficient(0.4);
    cm->setFrictionCoefficient(0.6, zelk::ContactMaterial::SECONDARY_DIRECTION);
    cm->setAdhesion(3, 0.01);
    cm->setUseContactAreaApproach(true);
    // The two friction models cover both kinds of reference frame: base's frame belongs to a rigid
    // body and is described by that body's name, while ground's frame, used below, belongs to a
    // free geometry and is described as "no body". The frame's matrix is written in both cases.
    cm->setFrictionModel(new zelk::OrientedBoxFrictionModel(base->getFrame(), Vec3(1, 0, 0), 2));
    zelk::ContactMaterial* onGround = manager->getOrCreateContactMaterial(rubber, rubber);
    auto* cone = new zelk::OrientedIterativeProjectedConeFrictionModel(ground->getFrame(), Vec3(0, 1, 0), 3);
    cone->setEnableDirectExactConeProjection(false);
    onGround->setFrictionModel(cone);
    // Pairs can be disabled by group name or by group number, and the space keeps the two apart,
    // so one of each is set here and describe() lists both.
    sim->getSpace()->setEnablePair(Name("chassis"), Name("wheels"), false);
    sim->getSpace()->setEnablePair(1u, 2u, false);
  }
};

/// Text of everything the format holds, in order, for equality checks.
std::string describe(const zelkSDK::Simulation& sim, const zelkSDK::Assembly& a) {
  std::ostringstream out;
  // Seventeen significant digits are enough to tell any two different doubles apart, so equal text
  // means equal values and not merely close ones. With the default of six digits, a small loss in
  // the file would pass unseen.
  out.precision(17);
  auto m = [&](const zelk::AffineMatrix4x4& x) {
    for (int i = 0; i < 16; ++i) out << x.ptr()[i] << ',';
  };
  auto v = [&](const Vec3& x) { out << x[0] << ',' << x[1] << ',' << x[2] << ';'; };
  // A std::function and not a plain lambda, because a group calls it again for its children. The
  // children follow their group in stored order, so a reader that reordered them would change the
  // text.
  std::function<void(const zelkCollide::Shape&)> shape = [&](const zelkCollide::Shape& s) {
    out << " shape " << s.getUuid().str() << ' ' << s.getTypeName() << ' ';
    m(s.getLocalTransform());
    if (auto* b = dynamic_cast<const zelkCollide::Box*>(&s)) v(b->getHalfExtents());
    // Only the sizes of the render arrays are written, then the look. For the arm this gives
    // "render 4 6 /textures/arm.png 2 0.25", the last number being the second diffuse component;
    // 0.25 is exact in a float, so it prints without a tail of digits.
    if (const auto* r = s.getRenderData()) {
      out << " render " << r->vertices.size() << ' ' << r->indices.size() << ' ';
      if (const auto* look = r->getRenderMaterial())
        out << look->getTexturePath() << ' ' << look->getTextureMode() << ' ' << look->getDiffuseColor()[1];
    }
    if (auto* t = dynamic_cast<const zelkCollide::Trimesh*>(&s)) {
      for (const auto& p : t->getVertices()) v(p);
      for (auto i : t->getIndices()) out << i << ',';
    }
    if (auto* g = dynamic_cast<const zelkCollide::Group*>(&s))
      for (const auto& c : g->getChildren()) shape(*c);
  };
  auto geometry = [&](const zelkCollide::Geometry& g) {
    out << "\n geometry " << g.getUuid().str() << ' ' << g.getName() << ' ' << g.getEnableCollisions() << ' '
        << g.getMaterial()->getName() << ' ';
    m(g.getLocalTransform());
    for (const auto& n : g.getGroupsSet().getNames()) out << n << ',';
    for (auto id : g.getGroupsSet().getIds()) out << id << ',';
    for (const auto& s : g.getShapes()) shape(*s);
  };
  // Walks the tree depth first: an assembly's own bodies, geometries, constraints and observer
  // frames come before its child assemblies. The uuid of each part is in the text, so two scenes
  // built alike but separately do not compare equal; only one read back with its uuids kept does.
  std::function<void(const zelkSDK::Assembly&)> assembly = [&](const zelkSDK::Assembly& x) {
    out << "\nassembly " << x.getUuid().str() << ' ' << x.getName() << ' ';
    m(x.getFrame()->getLocalMatrix());
    for (const auto& b : x.getRigidBodies()) {
      out << "\n body " << b->getUuid().str() << ' ' << b->getName() << ' ' << b->getMotionControl() << ' '
          << b->getMassProperties()->getMass() << ' ' << b->getMassProperties()->getAutoGenerateMask() << ' '
          << b->getMassProperties()->getInertiaTensor()(0, 1) << ' ';
      m(b->getLocalMatrix());
      m(b->getCmFrame()->getLocalMatrix());
      v(b->getVelocity());
      v(b->getAngularVelocity());
      v(b->getPosition());
      for (const auto& g : b->getGeometries()) geometry(*g);
    }
    for (const auto& g : x.getGeometries()) geometry(*g);
    for (const auto& c : x.getConstraints()) {
      out << "\n constraint " << c->getUuid().str() << ' ' << c->getName() << ' ' << c->getEnable() << ' '
          << c->getSolveType() << ' ' << (c->getBodyAt(0) ? c->getBodyAt(0)->getName().str() : "world") << ' '
          << (c->getBodyAt(1) ? c->getBodyAt(1)->getName().str() : "world") << ' ';
      // Attachment frames are compared by where they stand in the world, not by their local
      // matrices, so a frame hung on the wrong parent shows even if its own numbers survived.
      for (int i = 0; i < 2; ++i) m(c->getAttachmentPair()->getAttachment(i)->getFrame()->getMatrix());
      for (unsigned r = 0; r < c->getNumRows(); ++r)
        out << c->getCompliance(r) << '/' << c->getDamping(r) << '/' << c->getForceRange(r).lower() << '/'
            << c->getForceRange(r).upper() << ',';
      // Every controller of the constraint is in this list, whatever its kind. The casts below
      // pick out the value that belongs to each kind; a controller matching none of them still
      // leaves its name, enabled flag and lower force limit.
      for (std::size_t i = 0; i < c->getNumSecondaryConstraints(); ++i) {
        auto* s = c->getSecondaryConstraint(i);
        out << " [" << s->getName() << ' ' << s->getEnable() << ' ' << s->getForceRange(0).lower() << ' ';
        // Speed and flag are written with nothing between them: the hinge's motor, at 1.5 and
        // locked at zero speed, gives "1.51". That serves for comparing two texts, but the text is
        // not meant to be parsed back.
        if (auto* t = dynamic_cast<const zelk::TargetSpeedController*>(s)) out << t->getSpeed() << t->getLockedAtZeroSpeed();
        if (auto* r = dynamic_cast<const zelk::RangeController*>(s)) out << r->getRange().lower();
        if (auto* l = dynamic_cast<const zelk::LockController*>(s)) out << l->getPosition();
        if (auto* f = dynamic_cast<const zelk::FrictionController*>(s)) out << f->getMinimumStaticFrictionForceRange().upper();
        out << ']';
      }
      if (auto* s = dynamic_cast<const zelk::SlackPrismaticJoint*>(c.get()))
        out << " slack " << s->getSlackAlong()[1] << ' ' << s->getSlackAngle();
    }
    for (const auto& o : x.getObserverFrames()) {
      out << "\n observer " << o->getUuid().str() << ' ' << o->getName() << ' ';
      v(o->getPosition());
    }
    for (const auto& sub : x.getAssemblies()) assembly(*sub);
  };
  // Materials, contact materials and disabled pairs belong to the simulation and not to the
  // assembly, so they follow the tree. They are listed in the order their holders return them,
  // which makes that order part of what must survive a round trip.
  assembly(a);
  for (const auto& mat : sim.getMaterialManager()->getMaterialVector())
    out << "\nmaterial " << mat->getUuid().str() << ' ' << mat->getName() << ' ' << mat->getBulkMaterial()->getDensity()
        << ' ' << mat->getBulkMaterial()->getYoungsModulus();
  for (const auto& cm : sim.getMaterialManager()->getContactMaterialVector()) {
    out << "\ncontact " << cm->getUuid().str() << ' ' << cm->getMaterial1()->getName() << ' '
        << cm->getMaterial2()->getName() << ' ' << cm->getFrictionCoefficient(1) << ' ' << cm->getAdhesion() << ' '
        << cm->getUseContactAreaApproach();
    if (auto* f = cm->getFrictionModel()) {
      out << ' ' << f->getSolveType();
      // The reference direction and frame are reached by a cast from the friction model, so a
      // model that has none adds only its solve type. A null frame is allowed for: it prints "no
      // body" and no matrix.
      if (auto* o = dynamic_cast<const zelk::OrientedFrictionData*>(f)) {
        v(o->getPrimaryDirection());
        const zelk::Frame* frame = o->getReferenceFrame();
        out << (frame && frame->getRigidBody() ? frame->getRigidBody()->getName().str() : "no body");
        if (frame) m(frame->getMatrix());
      }
      if (auto* c = dynamic_cast<const zelk::IterativeProjectedConeFriction*>(f)) out << c->getEnableDirectExactConeProjection();
    }
  }
  auto state = sim.getSpace()->findDisabledCollisionsState();
  for (const auto& [x, y] : state.getDisabledNames()) out << "\ndisabled " << x << ' ' << y;
  for (const auto& [x, y] : state.getDisabledIds()) out << "\ndisabled " << x << ' ' << y;
  return out.str();
}

class ZelkFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name both go into the directory name, so tests running at the
    // same time in separate processes, as ctest may start them, cannot overwrite or delete one
    // another's files.
    dir = fs::temp_directory_path() /
          ("zelk-io-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed to a reader. An existing file of that name is replaced, which lets a test
    // reuse one name over and over.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return path(name);
  }
  static std::string slurp(const std::string& p) {
    // Binary mode keeps line endings as they are, so comparisons are of true bytes. A file that
    // cannot be opened gives an empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
};

TEST_F(ZelkFiles, BinaryAndTextReadBackEqual) {
  Scene scene;
  std::string expected = describe(*scene.sim, *scene.root);
  // Equality alone would also hold if describe() left out the render data on both sides. This
  // check pins one known piece of the text, so the comparison below has something to compare.
  ASSERT_NE(expected.find("render 4 6 /textures/arm.png 2 0.25"), std::string::npos);
  for (const char* name : {"scene.zelk", "scene.azelk"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(zelkIO::writeFile(path(name), scene.sim, scene.root));
    zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
    zelkSDK::AssemblyRef read = new zelkSDK::Assembly();
    ASSERT_TRUE(zelkIO::readFile(path(name), sim, read, 13));
    EXPECT_EQ(describe(*sim, *read), expected);
    EXPECT_TRUE(sim->getAssemblies().empty());  // 13 does not add the assembly
    // Writing what was read gives the same bytes.
    std::string again = path(std::string("again") + fs::path(name).extension().string());
    // The second file takes the extension of the first, giving "again.zelk" or "again.azelk",
    // since a byte comparison makes sense only between two files of the same format.
    ASSERT_TRUE(zelkIO::writeFile(again, sim, read));
    EXPECT_EQ(slurp(again), slurp(path(name)));
  }
}

TEST_F(ZelkFiles, FlagsChooseUuidsMaterialsAndSimulation) {
  Scene scene;
  ASSERT_TRUE(zelkIO::writeFile(path("s.zelk"), scene.sim, scene.root));
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef read = new zelkSDK::Assembly();
  // With this flag alone the reader is not asked to keep uuids or to fill in materials and
  // disabled pairs, and the checks below confirm each absence: base gets a new uuid, and the
  // manager and the space stay empty.
  ASSERT_TRUE(zelkIO::readFile(path("s.zelk"), sim, read, zelkIO::ADD_TO_SIMULATION));
  EXPECT_NE(read->getRigidBody("base")->getUuid(), scene.root->getRigidBody("base")->getUuid());
  EXPECT_TRUE(sim->getMaterialManager()->getMaterialVector().empty());
  EXPECT_TRUE(sim->getSpace()->findDisabledCollisionsState().getDisabledNames().empty());
  EXPECT_EQ(sim->getAssemblies().size(), 1u);
  // Materials are still on the geometries.
  EXPECT_EQ(read->getRigidBody("base")->getGeometry("box")->getMaterial()->getName(), Name("steel"));
  // Without a simulation the assembly is read all the same.
  zelkSDK::AssemblyRef alone = new zelkSDK::Assembly();
  EXPECT_TRUE(zelkIO::readFile(path("s.zelk"), nullptr, alone));
  EXPECT_NE(alone->getConstraint("hinge"), nullptr);
}

TEST_F(ZelkFiles, MalformedFilesFailAndTouchNothing) {
  Scene scene;
  ASSERT_TRUE(zelkIO::writeFile(path("good.azelk"), scene.sim, scene.root));
  std::string good = slurp(path("good.azelk"));
  std::string bodyUuid = scene.root->getRigidBody("base")->getUuid().str();
  // Changes only the first occurrence. If the searched text is missing the test fails here,
  // because the returned text would be the good file unchanged and the case would no longer test
  // what its label says.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // Some cases damage a good file at one point, others are short texts written by hand. The
  // searched strings stop before the closing quote of a uuid, so the quote stays and the file
  // remains readable as text; only the meaning is broken. Base is the hinge's second body, hence
  // "body2". The mesh has four vertices, so index 3 is its last valid one and 99 lies outside.
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"missing", path("none.zelk")},
      {"wrong extension", write("scene.txt", good)},
      {"garbage binary", write("garbage.zelk", std::string("\xff\xff\xff\xff\x0f garbage", 13))},
      {"truncated binary", [&] {
         zelkIO::writeFile(path("full.zelk"), scene.sim, scene.root);
         std::string bytes = slurp(path("full.zelk"));
         return write("cut.zelk", bytes.substr(0, bytes.size() / 2));
       }()},
      {"text syntax", write("syntax.azelk", "version: 1\nassembly {\n")},
      {"unknown field", write("field.azelk", "version: 1\nnonsense: 3\n")},
      {"wrong version", write("version.azelk", "version: 7\n")},
      {"broken body reference", write("ref.azelk", replaced("body2: \"" + bodyUuid, "body2: \"00000000-0000-4000-8000-000000000000"))},
      {"bad uuid", write("uuid.azelk", replaced("uuid: \"" + bodyUuid, "uuid: \"not-a-uuid"))},
      {"bad mesh index", write("mesh.azelk", replaced("indices: 3", "indices: 99"))},
      {"short matrix", write("matrix.azelk", "version: 1\nassembly { local { e: 1 e: 2 } }\n")},
      {"row count", write("rows.azelk", "version: 1\nassembly { constraints { type: BALL uuid: \"00000000-0000-4000-8000-000000000001\" } }\n")},
      {"unknown material", write("material.azelk", "version: 1\nassembly { geometries { uuid: \"00000000-0000-4000-8000-000000000002\" material: \"00000000-0000-4000-8000-000000000003\" } }\n")},
  };
  // Each case gets a new simulation and a new assembly named "keep", and asks for everything with
  // flags 15. Anything read before the error was noticed and already stored would then show as a
  // changed name or a list that is no longer empty.
  for (const auto& c : cases) {
    zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
    zelkSDK::AssemblyRef a = new zelkSDK::Assembly(Name("keep"));
    EXPECT_FALSE(zelkIO::readFile(c.file, sim, a, 15)) << c.what;
    EXPECT_EQ(a->getName(), Name("keep")) << c.what;
    EXPECT_TRUE(a->getRigidBodies().empty() && a->getAssemblies().empty() && a->getGeometries().empty()) << c.what;
    EXPECT_TRUE(sim->getMaterialManager()->getMaterialVector().empty()) << c.what;
    EXPECT_TRUE(sim->getAssemblies().empty()) << c.what;
  }
  // Bad arguments give false as bad files do: no assembly to read into, an extension that is not
  // one of the format's, and a directory that does not exist and is not created on the way.
  EXPECT_FALSE(zelkIO::readFile(path("good.azelk"), nullptr, nullptr));
  EXPECT_FALSE(zelkIO::writeFile(path("x.obj"), scene.sim, scene.root));
  EXPECT_FALSE(zelkIO::writeFile(path("no/such/dir.zelk"), scene.sim, scene.root));
}

/// A cell three assemblies deep, each placed and turned in the one above: in
/// each, links hung by hinges and a slide from the world (on either side of
/// the joint) and from one another, and an observer frame on no body, every
/// joint driven by its motor. Each assembly is added to the one above before
/// it is filled, or after (so that the adds carry what stands in the world).
struct NestedCell {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef root = new zelkSDK::Assembly(Name("cell"));

  explicit NestedCell(bool addedFirst) {
    sim->setTimeStep(0.01);
    zelkSDK::Assembly* holder = root.get();
    holder->getFrame()->setLocalMatrix(zelk::AffineMatrix4x4(zelk::Quat(0.2, Vec3(0, 1, 0)), Vec3(0.5, 0, 0)));
    // Used only when bays are filled first: it remembers which assembly each bay belongs in, and
    // its references keep the bays alive until they are added.
    std::vector<std::pair<zelkSDK::Assembly*, zelkSDK::AssemblyRef>> adds;
    for (int level = 1; level <= 3; ++level) {
      zelkSDK::AssemblyRef bay = new zelkSDK::Assembly(Name("bay" + std::to_string(level)));
      // The axis changes with the level: (0, 1, 0) for the first bay, (1, 1, 0) for the second and
      // (0, 1, 1) for the third, with angles 0.3, 0.6 and 0.9. Turns about different axes do not
      // commute, so a reader that composed the frames in the wrong order would be found out.
      const zelk::Quat turn(0.3 * level, Vec3(level == 2, 1, level == 3));
      bay->getFrame()->setLocalMatrix(zelk::AffineMatrix4x4(turn, Vec3(1.5, -0.4 * level, 0.3)));
      if (addedFirst) holder->add(bay.get());
      else adds.emplace_back(holder, bay);
      fill(*bay, level);
      holder = bay.get();
    }
    // Runs from the innermost bay outwards: bay3 into bay2, bay2 into bay1, bay1 into the cell.
    // Each bay therefore already holds its whole subtree when it is moved, and the add has to
    // carry the subtree's world frames along.
    for (auto at = adds.rbegin(); at != adds.rend(); ++at) at->first->add(at->second.get());
    sim->add(root.get());
  }

  /// Where `local` of the bay stands in the world.
  static zelk::AffineMatrix4x4 world(const zelkSDK::Assembly& bay, const zelk::AffineMatrix4x4& local) {
    // The local matrix comes first in the product and the bay's world matrix second. The result
    // depends on when it is asked: a bay not yet added to its holder knows only its own placement,
    // one already added includes all those above it.
    return zelk::AffineMatrix4x4::mult(local, bay.getFrame()->getMatrix());
  }
  /// A frame there that stands in the world on its own.
  static zelk::Frame* inWorld(const zelkSDK::Assembly& bay, const zelk::AffineMatrix4x4& local) {
    auto* frame = new zelk::Frame();
    frame->setLocalMatrix(world(bay, local));
    return frame;
  }
  static zelk::Frame* onBody(zelk::RigidBody* body, const zelk::AffineMatrix4x4& local) {
    auto* frame = new zelk::Frame();
    frame->setParent(body->getFrame());
    frame->setLocalMatrix(local);
    return frame;
  }

  static void fill(zelkSDK::Assembly& bay, int level) {
    const auto link = [&](const std::string& name, const Vec3& at) {
      zelk::RigidBodyRef body = new zelk::RigidBody(Name(name + std::to_string(level)));
      body->setMotionControl(zelk::RigidBody::DYNAMICS);
      // The body joins the bay before it is placed, so the matrix below is taken relative to the
      // bay. The add also keeps the body alive: the local reference ends with this lambda, and the
      // raw pointer returned is good only because the bay holds one too.
      bay.add(body.get());
      body->setLocalMatrix(zelk::AffineMatrix4x4(zelk::Quat(0.1 * level, Vec3(0, 0, 1)), at));
      return body.get();
    };
    const zelk::AffineMatrix4x4 end = zelk::AffineMatrix4x4::translate(-0.2, 0, 0);
    const auto turned = [&](const Vec3& at) {
      return zelk::AffineMatrix4x4::mult(end, zelk::AffineMatrix4x4(zelk::Quat(0.25, Vec3(1, 0, 0)), at));
    };
    zelk::RigidBody* first = link("first", Vec3(0.2, 0, 0));
    zelk::RigidBody* second = link("second", Vec3(0.2, 0.5, 0));
    zelk::RigidBody* slider = link("slider", Vec3(0, 1, 0));
    zelk::RigidBody* hung = link("hung", Vec3(0.6, 0, 0));
    // The joints differ in which side is the world: the second hinge has no first body, the others
    // no second one, except the last, which hangs one link from another. A format that assumed the
    // world was always on the same side would fail on one of them.
    std::vector<zelk::ref_ptr<zelk::Constraint1DOF>> joints = {
        new zelk::Hinge(first, onBody(first, end), nullptr, inWorld(bay, turned(Vec3()))),
        new zelk::Hinge(nullptr, inWorld(bay, turned(Vec3(0, 0.5, 0))), second, onBody(second, end)),
        new zelk::Prismatic(slider, onBody(slider, end), nullptr, inWorld(bay, turned(Vec3(0, 1, 0)))),
        new zelk::Hinge(hung, onBody(hung, end), first, onBody(first, zelk::AffineMatrix4x4::translate(0.2, 0, 0))),
    };
    for (std::size_t i = 0; i < joints.size(); ++i) {
      joints[i]->setName(Name("joint" + std::to_string(level) + std::to_string(i)));
      joints[i]->getMotor1D()->setEnable(true);
      // The speeds fall with the index: 0.5, 0.3, 0.1 and -0.1. Joints of one bay thus move
      // differently, and one of them runs backwards.
      joints[i]->getMotor1D()->setSpeed(0.5 - 0.2 * double(i));
      bay.add(joints[i].get());
    }
    zelk::ref_ptr<zelk::ObserverFrame> mark =
        new zelk::ObserverFrame(nullptr, world(bay, zelk::AffineMatrix4x4::translate(0, 0, 1)));
    mark->setName(Name("mark" + std::to_string(level)));
    bay.add(mark.get());
  }
};

/// Where everything of an assembly's tree stands in the world, and what its
/// joints read, by name.
std::map<std::string, std::vector<double>> standing(const zelkSDK::Assembly& a) {
  std::map<std::string, std::vector<double>> found;
  const auto put = [&](const std::string& name, const zelk::AffineMatrix4x4& m) {
    // Values are appended under the name, so a joint collects 33 numbers: sixteen for each
    // attachment frame and then its angle. A body or an observer frame has sixteen.
    auto& values = found[name];
    values.insert(values.end(), m.ptr(), m.ptr() + 16);
  };
  for (const auto& b : a.getRigidBodies()) put(b->getName().str(), b->getTransform());
  for (const auto& c : a.getConstraints()) {
    const std::string name = c->getName().str();
    for (std::size_t i = 0; i < 2; ++i) put(name, c->getAttachmentPair()->getAttachment(i)->getFrame()->getMatrix());
    if (auto* joint = dynamic_cast<const zelk::Constraint1DOF*>(c.get())) found[name].push_back(joint->getAngle());
  }
  for (const auto& o : a.getObserverFrames()) put(o->getName().str(), o->getMatrix());
  // A merge keeps the entry already present and drops a later one of the same name, so names must
  // be unique over the whole tree. NestedCell ensures this by putting the level into each name.
  for (const auto& sub : a.getAssemblies()) found.merge(standing(*sub));
  return found;
}

// The asserts leave only this function, not the test that called it. They come first because the
// loop below would otherwise look up missing names or read past the end of a shorter list.
void expectStandingAlike(const zelkSDK::Assembly& actual, const zelkSDK::Assembly& expected) {
  const auto got = standing(actual), wanted = standing(expected);
  ASSERT_EQ(got.size(), wanted.size());
  for (const auto& [name, values] : wanted) {
    ASSERT_TRUE(got.count(name)) << name;
    ASSERT_EQ(got.at(name).size(), values.size()) << name;
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(got.at(name)[i], values[i], 1e-12) << name << " " << i;
  }
}

// Written while it runs and read again, the cell stands where it stood: every
// body, every attachment frame (those in the world included) and every
// observer frame, each joint reading what it read; stepped on beside the
// cell, it moves as the cell does.
TEST_F(ZelkFiles, ANestedRunningCellReopensWhereItStood) {
  for (const auto& [name, addedFirst] : {std::pair{"cell.zelk", true}, {"cell.azelk", true}, {"cell.zelk", false}}) {
    SCOPED_TRACE(std::string(name) + (addedFirst ? ", each assembly added first" : ", each assembly filled first"));
    NestedCell cell(addedFirst);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(cell.sim->stepForward());
    ASSERT_TRUE(zelkIO::writeFile(path(name), cell.sim, cell.root));
    zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
    sim->setTimeStep(0.01);
    zelkSDK::AssemblyRef read = new zelkSDK::Assembly();
    ASSERT_TRUE(zelkIO::readFile(path(name), sim, read, zelkIO::READ_DEFAULT | zelkIO::ADD_TO_SIMULATION));
    // Three bays of four links, four joints and one mark give 27 names; the cell itself holds
    // nothing but bays. The count also shows that no two names fell together in the map, which
    // would hide a part from the comparison.
    ASSERT_EQ(standing(*read).size(), 3 * (4 + 4 + 1u));
    expectStandingAlike(*read, *cell.root);
    // Equal placement is not enough for equal motion: velocities, motor settings and joint
    // coordinates must have been restored too, or the two would drift apart over these steps. Both
    // simulations use a time step of 0.01, without which they could not be compared.
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(cell.sim->stepForward());
      ASSERT_TRUE(sim->stepForward());
    }
    expectStandingAlike(*read, *cell.root);
  }
}

// A cell whose motors turned its hinges beyond half a turn reopens with each
// joint reading the whole turns it made, which its frames cannot tell; a
// writer that counts a joint's turns otherwise than the engine has the joint
// and the controllers on its angle written in its count; a file written
// before the coordinates were kept reads them from the frames, as it did.
TEST_F(ZelkFiles, AJointReopensWithItsWholeTurns) {
  constexpr double kTurn = 2 * 3.141592653589793;
  NestedCell cell(true);
  zelk::Vector<zelk::Constraint1DOF*> hinges;
  std::vector<double> speeds = {12, -9, 0, 20};  // rad/s of each bay's joints; the slider's 0
  // Moves down before it works, so the cell itself is passed over and each of the three bays is
  // handled once; the innermost has no child and ends the loop. Three hinges per bay make nine,
  // and the first of them is the one driven at 12 rad/s.
  for (const auto* bay = cell.root.get(); !bay->getAssemblies().empty();) {
    bay = bay->getAssemblies().front().get();
    for (std::size_t i = 0; i < bay->getConstraints().size(); ++i) {
      auto* joint = dynamic_cast<zelk::Constraint1DOF*>(bay->getConstraints()[i].get());
      joint->getMotor1D()->setSpeed(speeds[i]);
      if (dynamic_cast<zelk::Hinge*>(joint)) hinges.push_back(joint);
    }
  }
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(cell.sim->stepForward());
  // Fifty steps of 0.01 s at 12 rad/s come to about 6 rad, well past the half turn of 3.14. Below
  // that the folded and the counted angle would be the same and the test would prove nothing.
  ASSERT_GT(std::abs(hinges.front()->getAngle()), 5.0);
  // Limits and lock position are set only after the run, around the angle reached, so they do not
  // affect the motion. They exist to be shifted with the angle when the file is written in another
  // count.
  hinges.front()->getRange1D()->setRange(zelk::Range<double>(5.5, 6.5));
  hinges.front()->getLock1D()->setPosition(6.0);
  auto reopened = [&](const std::string& name, const zelkIO::JointTurns& turns) {
    // Failures are recorded with EXPECT and not ASSERT, because an assert returns without a value
    // and this lambda must return the assembly. The simulation ends with the call; the returned
    // reference keeps the assembly.
    EXPECT_TRUE(zelkIO::writeFile(path(name), cell.sim, cell.root, turns));
    zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
    zelkSDK::AssemblyRef read = new zelkSDK::Assembly();
    EXPECT_TRUE(zelkIO::readFile(path(name), sim, read, zelkIO::READ_DEFAULT | zelkIO::ADD_TO_SIMULATION));
    return read;
  };
  for (const char* name : {"cell.zelk", "cell.azelk"}) {
    SCOPED_TRACE(name);
    expectStandingAlike(*reopened(name, {}), *cell.root);
  }
  // Counted a turn below the engine's for the first hinge, two above for the rest.
  const auto turnsOf = [&](const zelk::Constraint& joint) {
    // A slide has no turns to count, so its coordinate must be written unshifted.
    if (!dynamic_cast<const zelk::Hinge*>(&joint)) return 0.0;
    return &joint == hinges.front() ? -kTurn : 2 * kTurn;
  };
  auto counted = reopened("counted.azelk", turnsOf);
  for (const auto* hinge : hinges) {
    // The hinges sit in nested bays and none in the assembly asked, so the lookup has to go down
    // the tree.
    auto* read = dynamic_cast<zelk::Constraint1DOF*>(counted->getConstraint(hinge->getName(), true));
    ASSERT_TRUE(read) << hinge->getName();
    EXPECT_NEAR(read->getAngle(), hinge->getAngle() + turnsOf(*hinge), 1e-9) << hinge->getName();
  }
  auto* first = dynamic_cast<zelk::Constraint1DOF*>(counted->getConstraint(hinges.front()->getName(), true));
  // The controllers must move with the angle: less one turn of 6.283, the range 5.5 to 6.5 becomes
  // about -0.783 to 0.217 and the lock 6.0 becomes -0.283. Were they left alone, the reopened
  // joint would stand far outside its own limits.
  EXPECT_NEAR(first->getRange1D()->getRange().lower(), 5.5 - kTurn, 1e-12);
  EXPECT_NEAR(first->getRange1D()->getRange().upper(), 6.5 - kTurn, 1e-12);
  EXPECT_NEAR(first->getLock1D()->getPosition(), 6.0 - kTurn, 1e-12);
  // Without its coordinates, a hinge reads where its frames stand, folded.
  std::string text = slurp(path("cell.azelk"));
  // Makes sure there is something to remove. The text format puts the field on a line of its own,
  // so dropping those lines leaves a readable file that differs only in lacking the coordinates.
  ASSERT_NE(text.find("coordinates:"), std::string::npos);
  std::string older;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find("coordinates:") == std::string::npos) older += line + "\n";
  write("older.azelk", older);
  zelkSDK::AssemblyRef read = new zelkSDK::Assembly();
  ASSERT_TRUE(zelkIO::readFile(path("older.azelk"), nullptr, read));
  auto* folded = dynamic_cast<zelk::Constraint1DOF*>(read->getConstraint(hinges.front()->getName(), true));
  ASSERT_TRUE(folded);
  // The remainder lies between minus and plus half a turn, so an angle near 6 is expected back as
  // about -0.283: the same pose, with the whole turn forgotten.
  EXPECT_NEAR(folded->getAngle(), std::remainder(hinges.front()->getAngle(), kTurn), 1e-9);
}

TEST_F(ZelkFiles, FuzzedBinaryNeverCrashes) {
  Scene scene;
  ASSERT_TRUE(zelkIO::writeFile(path("seed.zelk"), scene.sim, scene.root));
  std::string seed = slurp(path("seed.zelk"));
  // A fixed seed and plain remainders, not library distributions, give the same mutations on every
  // run and platform, so a crash in some round can be repeated.
  std::mt19937 rng(7);
  auto logger = spdlog::default_logger();
  auto level = logger->level();
  logger->set_level(spdlog::level::off);  // hundreds of expected failures
  // Setting no handler silences protobuf's own messages and returns the previous handler. Both log
  // settings are put back after the loop, since later tests in the same process would otherwise
  // run without logs.
  auto* protobufLog = google::protobuf::SetLogHandler(nullptr);
  int accepted = 0;
  for (int i = 0; i < 400; ++i) {
    std::string bytes = seed;
    // Between one and six random positions are overwritten, always starting from the intact seed,
    // so damage does not pile up from round to round. The length stays the same.
    for (int e = 0, n = 1 + int(rng() % 6); e < n; ++e) bytes[rng() % bytes.size()] = static_cast<char>(rng() % 256);
    std::string file = write("fuzz.zelk", bytes);
    zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
    zelkSDK::AssemblyRef a = new zelkSDK::Assembly();
    // Either answer is acceptable, as a changed byte may still give a valid file; the count is
    // only reported. What the loop demands is that each call returns, with flags 15 so that every
    // part of the reading is exercised.
    accepted += zelkIO::readFile(file, sim, a, 15);
  }
  logger->set_level(level);
  google::protobuf::SetLogHandler(protobufLog);
  SUCCEED() << accepted << " mutated files were still well-formed";
}

}  // namespace
