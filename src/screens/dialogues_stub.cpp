#include "screens/dialogues.h"

// Placeholders until the dialogues land: each goes straight back to the menu.
namespace keyvane {
Next AddMacro(Pc&, Session&) { return Next::kMenu; }
Next ListHotKeys(Pc&, Session&) { return Next::kMenu; }
Next DeleteEntries(Pc&, Session&) { return Next::kMenu; }
}  // namespace keyvane
