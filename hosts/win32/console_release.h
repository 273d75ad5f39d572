// The console of a program started from Explorer: a console program gets a
// console window of its own, and closing that stray window ends the program
// with its dialog. Systems that honour the manifest's consoleAllocationPolicy
// (Windows 11 24H2 and later) make none; on older ones the window is let go
// once the dialog shows.
#pragma once

// Frees the console when this process is the only one attached to it (the
// console was made for it, not shared with the shell that started it).
// True when it was freed.
bool ReleaseLoneConsole();
