// zelktavrin-view: shows a model file in the viewer. Each scene load reads the
// file into a fresh simulation, maps it, and builds its visuals; the viewer
// then runs frames, stepping the simulation on request ('r') or every frame
// (--autostep). Logs go to standard error.
//
//   zelktavrin-view [-b BUNDLE_PATHS] [-m MODEL] [--time-step DT] [--debug-frames] [--headless]
//                   [--frames N | --seconds S] [--fps F] [--autostep] [--size WxH]
//                   [--screenshot FILE.ppm] [--print-scene] [--watch] [--ruvo ENDPOINT] FILE
//
// --headless runs without a window, paced at F frames per second (default
// 60; 0 runs them back to back). Without --frames or --seconds the frames go
// on until the window closes, or for one frame with --screenshot or
// --print-scene. --screenshot writes the window's last frame as a binary PPM
// and needs a display. --print-scene prints one JSON line per
// node of the scene when the frames end. --watch reloads the scene when FILE
// changes; a reload whose load reports diagnostics prints them and keeps the
// scene shown. Standard output holds only the diagnostics and those lines.
//
// Exit status: 0 when the frames end (also after diagnostics of the visual
// mapping), 1 when the first load reports diagnostics, 2 for a usage error or
// a failure such as a window that cannot be opened.

#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <tavrin/JsonText.h>
#include <zelk/Object.h>
#include <zelkOSG/ExampleApplication.h>
#include <zelkOSG/Visual.h>
#include <zelktavrin/Load.h>
#include <zelktavrin/Viewer.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OsgRuvoAdapter.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/SignalQueues.h>

#include "BundlePaths.h"
#include "Usage.h"

namespace {

using zelktavrin::tools::asksForHelp;

constexpr const char* kUsage =
    "usage: zelktavrin-view [-b BUNDLE_PATHS] [-m MODEL] [--time-step DT] [--debug-frames] [--headless] "
    "[--frames N | --seconds S]\n"
    "                       [--fps F] [--autostep] [--size WxH] [--screenshot FILE.ppm] [--print-scene] [--watch] "
    "[--ruvo ENDPOINT] FILE\n";
constexpr const char* kOptions =
    "Shows a model file in the viewer: its visual geometries, or its contact geometries when it has none.\n"
    "  -b BUNDLE_PATHS       \":\"-separated bundle directories (default: $TAVRIN_BUNDLE_PATH)\n"
    "  -m MODEL              the model to load (default: the file's last model)\n"
    "  --time-step DT        seconds a step (default: the simulation's own, 1/60)\n"
    "  --debug-frames        draw the mate connectors as axes and rotational ranges as spirals\n"
    "  --headless            run without a window\n"
    "  --frames N            stop after N frames\n"
    "  --seconds S           stop after S seconds\n"
    "  --fps F               frames a second (default: 60; 0 runs them back to back)\n"
    "  --autostep            step the simulation every frame ('r' steps once)\n"
    "  --size WxH            the window's size in pixels (default: 640x480)\n"
    "  --screenshot FILE     write the last frame drawn as a binary PPM (needs a display)\n"
    "  --print-scene         print the scene's nodes as JSON lines when the frames end\n"
    "  --watch               reload the scene when FILE changes\n"
    "  --ruvo ENDPOINT       let a remote controller step, reset and end the viewer\n"
    "  -h, --help            print this help and exit\n"
    "A reload reuses what was made from unchanged file contents, up to $TAVRIN_REUSE_BUDGET bytes\n"
    "(default: 67108864; 0 reuses nothing).\n"
    "Without --frames or --seconds the viewer runs until it is closed; with --screenshot or --print-scene\n"
    "it draws one frame. Exit status: 0 when the frames end, 1 when the first load reports diagnostics,\n"
    "2 usage error or failure.\n";

struct Options {
  std::optional<std::string> bundles, model, screenshot, ruvo;
  std::optional<double> timeStep;  // else the simulation's own
  bool debugFrames = false, headless = false, autostep = false, printScene = false, watch = false;
  std::optional<long> frames;
  std::optional<double> seconds;
  double fps = 60.0;
  int width = 640, height = 480;
  std::string file;
};

int usage() {
  std::cerr << kUsage;
  return 2;
}

template <typename T>
bool number(const char* text, T& out) {
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, out);
  return error == std::errc() && at == end;
}

bool size(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  return number(text.substr(0, x).c_str(), width) && number(text.substr(x + 1).c_str(), height) && width > 0 &&
         height > 0;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-b" && hasValue) options.bundles = argv[++i];
    else if (arg == "-m" && hasValue) options.model = argv[++i];
    else if (arg == "--time-step" && hasValue) {
      double dt = 0;
      if (!number(argv[++i], dt) || !(dt > 0) || !std::isfinite(dt)) return false;
      options.timeStep = dt;
    } else if (arg == "--debug-frames") options.debugFrames = true;
    else if (arg == "--headless") options.headless = true;
    else if (arg == "--frames" && hasValue) {
      long n = 0;
      if (!number(argv[++i], n) || n < 0) return false;
      options.frames = n;
    } else if (arg == "--seconds" && hasValue) {
      double s = 0;
      if (!number(argv[++i], s) || !(s >= 0) || !std::isfinite(s)) return false;
      options.seconds = s;
    } else if (arg == "--fps" && hasValue) {
      if (!number(argv[++i], options.fps) || !(options.fps >= 0) || !std::isfinite(options.fps)) return false;
    } else if (arg == "--autostep") options.autostep = true;
    else if (arg == "--size" && hasValue) {
      if (!size(argv[++i], options.width, options.height)) return false;
    } else if (arg == "--screenshot" && hasValue) options.screenshot = argv[++i];
    else if (arg == "--print-scene") options.printScene = true;
    else if (arg == "--watch") options.watch = true;
    else if (arg == "--ruvo" && hasValue) options.ruvo = argv[++i];
    else if (arg.starts_with("-") || !options.file.empty()) return false;
    else options.file = arg;
  }
  if (options.frames && options.seconds) return false;
  if (options.screenshot && options.headless) return false;
  // A picture or a listing of the scene alone is one frame.
  if ((options.screenshot || options.printScene) && !options.frames && !options.seconds) options.frames = 1;
  return !options.file.empty();
}

/// One JSON line for a node the viewer layer made, with the pose it shows.
std::string describe(const zelkOSG::VisualInfo& info, const osg::Matrixd& pose) {
  using tavrin::Core::Json::appendReal;
  using tavrin::Core::Json::appendString;
  std::string line = "{\"kind\": ";
  appendString(line, zelkOSG::toString(info.kind));
  line += ", \"name\": ";
  appendString(line, info.name);
  auto appendReals = [&line](const auto& values) {
    line += "[";
    bool first = true;
    for (double value : values) {
      if (!first) line += ", ";
      first = false;
      appendReal(line, std::abs(value) < 1e-12 ? 0.0 : value);  // no rounding noise such as -1e-17
    }
    line += "]";
  };
  if (info.kind == zelkOSG::VisualKind::Geometry) {
    line += ", \"shape\": ";
    if (info.shape) appendString(line, *info.shape);
    else line += "null";
    line += ", \"extents\": ";
    appendReals(info.extents);
    line += ", \"collisions\": ";
    line += info.collisions ? "true" : "false";
    line += ", \"triangles\": " + std::to_string(info.triangles) + ", \"texture\": ";
    if (info.texture) appendString(line, *info.texture);
    else line += "null";
  }
  const osg::Vec3d position = pose.getTrans();
  const osg::Quat rotation = pose.getRotate();
  line += ", \"position\": ";
  appendReals(std::initializer_list<double>{position.x(), position.y(), position.z()});
  line += ", \"rotation\": ";
  appendReals(std::initializer_list<double>{rotation.x(), rotation.y(), rotation.z(), rotation.w()});
  return line + "}";
}

void printScene(const osg::Group& root) {
  for (unsigned i = 0; i < root.getNumChildren(); ++i) {
    const osg::Node* node = root.getChild(i);
    if (const zelkOSG::VisualInfo* info = zelkOSG::getVisualInfo(node))
      std::cout << describe(*info, static_cast<const zelkOSG::VisualNode*>(node)->getMatrix()) << "\n";
  }
  std::cout.flush();
}

/// The frame as binary PPM, rows top to bottom (the image holds them bottom up).
bool writePpm(const osg::Image& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.s() << " " << image.t() << "\n255\n";
  for (int row = image.t() - 1; row >= 0; --row)
    out.write(reinterpret_cast<const char*>(image.data(0, row)), std::streamsize(image.s()) * 3);
  return bool(out.flush());
}

/// What the last scene load came to.
enum class LoadOutcome { Clean, Diagnostics, Failure };

int run(const Options& options) {
  std::string bundles;
  if (options.bundles) bundles = *options.bundles;
  else if (const char* env = std::getenv("TAVRIN_BUNDLE_PATH")) bundles = env;
  if (auto bad = zelktavrin::tools::badBundlePath(bundles)) {
    std::cerr << "zelktavrin-view: bundle path " << *bad << "\n";
    return 2;
  }
  zelk::AutoInit engine;
  // One adapter, and so one server, for every scene the tool loads; it
  // outlives the application, which holds its input listener.
  zelktavrin::OsgRuvoAdapter adapter;
  using Mode = zelkOSG::ExampleApplication::Mode;
  zelk::ref_ptr<zelkOSG::ExampleApplication> app =
      new zelkOSG::ExampleApplication(options.headless ? Mode::Headless : Mode::Windowed);
  if (options.timeStep) app->getSimulation()->setTimeStep(*options.timeStep);
  // Under remote control the controller's messages step the simulation: the
  // bridge takes auto-stepping as enabled, and its first empty poll turns it
  // off until a control arrives.
  app->setAutoStepping(options.autostep || options.ruvo, false);

  LoadOutcome outcome = LoadOutcome::Clean;
  std::string failure;
  app->setSceneLoader([&](zelkOSG::ExampleApplication& a) {
    outcome = LoadOutcome::Failure;
    try {
      zelktavrin::OptParams params;
      if (options.model) params = params.with_model_name(*options.model);
      zelktavrin::Result result = zelktavrin::load_from_file(a.getSimulation(), options.file, bundles, params);
      if (!result.errors().empty()) {
        outcome = LoadOutcome::Diagnostics;  // printed by the load
        return false;
      }
      zelkSDK::Simulation* simulation = a.getSimulation();
      simulation->add(result.assembly());
      zelktavrin::addVisuals(result, a.getRoot(), options.debugFrames);
      zelktavrin::addDeformableVisualUpdaters(result, a.getRoot());
      if (options.ruvo) {
        auto inputs = zelktavrin::InputSignalQueue::create();
        auto outputs = zelktavrin::OutputSignalQueue::create();
        zelk::ref_ptr<zelktavrin::InputSignalListener> applier =
            new zelktavrin::InputSignalListener(result.assembly(), inputs);
        zelk::ref_ptr<zelktavrin::OutputSignalListener> reader =
            new zelktavrin::OutputSignalListener(result.assembly(), result.scene(), outputs);
        simulation->add(applier.get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
        simulation->add(reader.get(), zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
        // The bridge says where it listens and which robot got which name
        // at info level, as zelktavrin-sim shows it; the viewer's own lines
        // stay at the level set.
        const auto level = spdlog::get_level();
        struct Restore {
          spdlog::level::level_enum level;
          ~Restore() { spdlog::set_level(level); }
        } restore{level};
        if (level > spdlog::level::info) spdlog::set_level(spdlog::level::info);
        adapter.add_listeners(&a, simulation, *options.ruvo, result.scene(), inputs, outputs, reader.get());
      }
      outcome = LoadOutcome::Clean;
      return true;
    } catch (const std::exception& e) {
      failure = e.what();
      throw;
    }
  });
  // Watched from before the first load reads the file: an edit made while
  // it loads is a change the watch sees. (A missing file fails the load.)
  std::error_code missing;
  if (options.watch && std::filesystem::exists(options.file, missing))
    zelktavrin::add_file_changed_listener(app.get(), options.file);
  if (!app->reloadScene()) {
    if (outcome == LoadOutcome::Diagnostics) return 1;
    std::cerr << "zelktavrin-view: " << (failure.empty() ? "the model could not be loaded" : failure) << "\n";
    return 2;
  }

  if (!options.headless) {
    if (!app->realize(options.width, options.height)) {
      std::cerr << "zelktavrin-view: the window cannot be opened\n";
      return 2;
    }
    app->setCaptureFrames(bool(options.screenshot));
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto period = options.fps > 0 ? std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(1.0 / options.fps))
                                      : Clock::duration::zero();
  auto next = start;
  for (long frame = 0;; ++frame) {
    if (options.frames && frame >= *options.frames) break;
    if (options.seconds && Clock::now() - start >= std::chrono::duration<double>(*options.seconds)) break;
    if (app->isDone()) break;
    app->frame();
    if (period > Clock::duration::zero()) {
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  if (options.screenshot) {
    const osg::Image* image = app->getCapturedFrame();
    if (!image || !writePpm(*image, *options.screenshot)) {
      std::cerr << "zelktavrin-view: cannot write " << *options.screenshot << "\n";
      return 2;
    }
  }
  if (options.printScene) printScene(*app->getRoot());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kUsage << kOptions;
    return 0;
  }
  Options options;
  if (!parse(argc, argv, options)) return usage();
  try {
    spdlog::set_default_logger(spdlog::stderr_color_st("zelktavrin-view"));
    spdlog::set_level(spdlog::level::warn);
    return run(options);
  } catch (const std::bad_alloc&) {
    std::cerr << "zelktavrin-view: out of memory: the model or a file it names is too large to load\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zelktavrin-view: " << e.what() << "\n";
    return 2;
  } catch (...) {
    std::cerr << "zelktavrin-view: unknown failure\n";
    return 2;
  }
}
