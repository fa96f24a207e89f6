// The program: start-up, the main menu as the hub of the dialogues, and the exit.
#pragma once

#include "pc/pc.h"
#include "screens/session.h"

namespace keyvane {

// Runs the whole tool on `pc`; gives the exit status: 0, or what the platform ends with after the
// fatal-error report or a break.
int RunKeyvane(Pc& pc);

std::uint8_t AnsiPresent(Pc& pc);
void SaveScreen(Pc& pc, ScreenSnapshot& snapshot);
void RestoreScreen(Pc& pc, const ScreenSnapshot& snapshot);
// Draws the menu and waits for a choice; gives the dialogue's outcome.
Next MainMenu(Pc& pc, Session& session);
// Applies the scripts and paints the saved screen back; ends the program.
[[noreturn]] void QuitTool(Pc& pc, Session& session);

}  // namespace keyvane
