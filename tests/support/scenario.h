// Test support for whole runs of the program on the virtual PC.
#pragma once

#include "screens/program.h"
#include "support/virtual_pc.h"

namespace keyvane::support {

// Runs the whole program; a run that waits for a key the script never gives stops there (stalled),
// leaving the screen and the files as they are at that wait.
struct RunResult {
  bool exited = false;  // false: stalled at a key wait
  int status = -1;
};
inline RunResult RunProgram(VirtualPc& vpc) {
  try {
    int status = RunKeyvane(*vpc.pc);
    return RunResult{true, status};
  } catch (const KeyScriptExhausted&) {
    return RunResult{false, -1};
  }
}

}  // namespace keyvane::support
