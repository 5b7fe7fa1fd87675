// The hand-shake between the exit-hold library (tools/exit_hold.cpp, loaded
// into the program) and the simulated panel, which takes the program's last
// view before the window goes.
#pragma once

constexpr const char* kExitHoldFolderVariable = "EXIT_HOLD_DIR";  // the folder both sides use
constexpr const char* kExitingFile = "exiting";    // made by the library when the program shuts down
constexpr const char* kReleasedFile = "released";  // made by the panel once the view is taken
constexpr const char* kArmedFile = "armed";        // made by the hold by breakpoint once it is in place (device/quithold.cpp)
constexpr long kExitHoldLongestMs = 10000;         // the library lets the window go after this anyway
