#pragma once

// For a test program that opens the game window on X11 with OpenGL; include
// it in one source file of the program.

// The X11 driver's session-bus connection keeps a buffer until exit, and
// the OpenGL libraries loaded for the game window keep theirs.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libGLX\nleak:libGL.so\nleak:libGLdispatch\nleak:libglapi\nleak:libgallium\n"
           "leak:swrast_dri\nleak:libLLVM\nleak:libEGL\nleak:libdrm\nleak:libxcb\nleak:libX11\n";
}

// Libraries stay loaded to the exit, so what they keep is still known as
// theirs when the leak checker looks.
extern "C" int dlclose(void*)
{
    return 0;
}
