#pragma once

namespace tavrin::Core {
class EvaluatorContext;
}

// Enters the factories, static functions, operators and methods of every
// standard bundle that is built into `context`, in the order a load registers
// them: Math, Physics, Physics1D, Physics3D, DriveTrain, Robotics, Simulation,
// Vehicles, Terrain, Visuals, Urdf. Running it again changes nothing.
void registerStandardBundles(tavrin::Core::EvaluatorContext& context);
