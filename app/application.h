// The program: one GTK application with the shell as its delegate.
#pragma once

// Parses "--folder" and "--open", runs the application with the remaining
// arguments as files to open, and returns the exit status once the
// application has quit and the workers have finished.
int runNoravi(int argc, char** argv);
