// The three dialogues of the main menu. Each returns what comes next.
#pragma once

#include "pc/pc.h"
#include "screens/session.h"

namespace keyvane {

Next AddMacro(Pc& pc, Session& session);
Next ListHotKeys(Pc& pc, Session& session);
Next DeleteEntries(Pc& pc, Session& session);

}  // namespace keyvane
