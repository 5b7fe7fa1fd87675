// The hand-shakes of the exit-hold library (tools/exit_hold.cpp, loaded into
// the program) with what watches the program's exit: the simulated panel,
// which takes the program's last view before the window goes, and the test
// of the way from the library's shut-down to the exec.
#pragma once

constexpr const char* kExitHoldFolderVariable = "EXIT_HOLD_DIR";  // the folder both sides use
constexpr const char* kExitingFile = "exiting";                   // made by the library when the program shuts down
constexpr const char* kReleasedFile = "released";                 // made by the panel once the view is taken
constexpr const char* kArmedFile = "armed";  // made by the hold by breakpoint once it is in place (device/quithold.cpp)
constexpr long kExitHoldLongestMs = 10000;   // the library lets the program go after this anyway

// The hand-over hold: at the point named by HANDOVER_HOLD_AT, "SDL_Init" (just
// before the graphics library starts), "SDL_Quit" (just after it is down) or
// "execl" (at the exec), the library makes "handing-over" in
// HANDOVER_HOLD_DIR and lets the program go on once "go-on" appears there.
constexpr const char* kHandOverFolderVariable = "HANDOVER_HOLD_DIR";
constexpr const char* kHandOverPointVariable = "HANDOVER_HOLD_AT";
constexpr const char* kHandingOverFile = "handing-over";
constexpr const char* kGoOnFile = "go-on";
