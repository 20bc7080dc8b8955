#pragma once

// What starting vrt520 takes on each system: programplatform_linux.cpp, programplatform_win.cpp.

// First thing in main: connects standard output and error to wherever a command's log goes.
// On Windows, vrt520.exe is a window program, so when cmd or PowerShell started it, it joins
// their console.
void connectCommandOutput();
// Keeps command mode running when its log can no longer be written (a closed pipe).
void ignoreClosedOutput();
// Runs the window program in this program's place with the same arguments; returns the exit
// status when it could not be started (on Windows, also when it has ended).
int startWindow(char *argv[]);
