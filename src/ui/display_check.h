// Whether the desktop program has somewhere to show its window, asked before
// Qt is started: without a display Qt ends the program with its own English
// message.
#pragma once

namespace corvane {

// True when Qt will find a platform to show windows on: always on Windows; on
// Linux a display (DISPLAY, WAYLAND_DISPLAY) or a platform named by the user
// (QT_QPA_PLATFORM, the "-platform" argument), e.g. offscreen.
bool DisplayAvailable(int argc, char** argv);

// What the program says when there is none, in Russian.
const char* NoDisplayText();

}  // namespace corvane
