#pragma once
// Where the user guide lies: installed with the program, at a place relative to the program's folder
// that is fixed when the program is configured, or, for a program run from its build folder, in the
// source tree it was built from. Stateless; any thread.

#include <string>

// The guide's page for a program in programFolder, or empty when there is none to show.
std::string UserGuideFile(const std::string& programFolder);
