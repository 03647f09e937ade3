#pragma once
// The process: start-up settings, the main window's life, shut-down and the exit code.

namespace quarvel::app {

// Whole process: refuses to start without a display (exit code 2), creates the GUI
// application and runs the program. Returns the exit code.
int Run(int argc, char** argv);

// The start-up settings made once before the main window is built.
void PRIMERO();

// The program proper, once the GUI application exists: error report installed, start-up
// settings, main window built, initialised, shown and run; tables closed at the end.
// Returns 0, or 1 when an error report was shown.
int RunMain();

// Whether a graphical display can be expected (always on platforms without X11/Wayland).
bool DisplayAvailable();

}  // namespace quarvel::app
