# Mesa's software rasteriser, without any display server. The driver's
# threads run on to the exit, where the leak checker must stop every thread
# and its tracer died once: the leak checks stay with the tests that load no
# driver.
if(graphics_gpu_renderer_test_TESTS)
  set_tests_properties(${graphics_gpu_renderer_test_TESTS} PROPERTIES RUN_SERIAL ON
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;EGL_PLATFORM=surfaceless;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe;ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
if(graphics_stage_renderers_test_TESTS)
  set_tests_properties(${graphics_stage_renderers_test_TESTS} PROPERTIES RUN_SERIAL ON
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;EGL_PLATFORM=surfaceless;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe;ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
# GLX under Xvfb: the driver libraries it loads keep their allocations at
# exit, which the leak checker would blame on the test.
if(graphics_gpu_window_test_TESTS)
  set_tests_properties(${graphics_gpu_window_test_TESTS} PROPERTIES
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
