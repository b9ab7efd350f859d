// The headers of every engine class that zelk.i declares. A module that
// %imports zelk.i %includes this file too: its wrapper converts between those
// classes. Add a header here with each class added to zelk.i.
%{
#include <zelk/Constraint.h>
#include <zelk/ContactMaterial.h>
#include <zelk/Frame.h>
#include <zelk/FrictionModel.h>
#include <zelk/Joints.h>
#include <zelk/Material.h>
#include <zelkCollide/Geometry.h>
#include <zelkSDK/MaterialManager.h>
#include <zelkDriveTrain/DriveTrain.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkTerrain/Terrain.h>
#include <zelkVehicle/Track.h>
#include <zelkCollide/Shape.h>
#include <zelk/Math.h>
#include <zelk/Name.h>
#include <zelk/Notify.h>
#include <zelk/Object.h>
#include <zelk/RigidBody.h>
#include <zelk/Uuid.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/EventListener.h>
#include <zelkSDK/Simulation.h>
%}
