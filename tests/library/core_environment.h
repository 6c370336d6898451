#pragma once
// The environment of a player core over the real library whose data and program folders are one
// scratch folder.
#include "core/player_core.h"
#include "support/test_dir.h"

namespace orv::testing {

inline CoreEnvironment CoreEnvironmentIn(const TestDir& dir, Settings& settings, CoreFactory* factory) {
  CoreEnvironment environment;
  environment.settings = &settings;
  environment.factory = factory;
  environment.dataFolder = dir.u();
  environment.programFolder = dir.u();
  return environment;
}

}  // namespace orv::testing
