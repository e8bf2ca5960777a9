#pragma once

#include <string>

#include "filemanager/app/Application.h"

// The application as the tests build it: no interface services and no scan
// of the programs, its data under `base` (the program's own folder is
// base/program), and the documents folder `documents` when one is given.
inline AppEnvironment HeadlessAppEnvironment(const std::string& base,
                                             const std::string& documents = std::string()) {
  AppEnvironment environment;
  environment.base_folder = base.c_str();
  environment.program_folder = (base + "/program").c_str();
  if (!documents.empty()) environment.documents_folder = documents.c_str();
  environment.with_interface = false;
  environment.start_executable_scan = false;
  return environment;
}
