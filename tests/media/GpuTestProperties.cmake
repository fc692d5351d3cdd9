# Mesa's software rasteriser, without any display server, one context at a
# time. The driver's threads run on to the exit, where the leak checker
# would have to stop them all: the leak checks stay with the other tests.
if(media_movie_renderers_test_TESTS)
  set_tests_properties(${media_movie_renderers_test_TESTS} PROPERTIES RUN_SERIAL ON
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;EGL_PLATFORM=surfaceless;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe;ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
