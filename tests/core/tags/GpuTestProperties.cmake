# After the helper's own property file, whose environment it replaces; Mesa's
# threads run on to the exit, so the leak checker stays out (see
# tests/graphics/GpuTestProperties.cmake).
if(core_tags_gpu_shader_test_TESTS)
  set_tests_properties(${core_tags_gpu_shader_test_TESTS} PROPERTIES RUN_SERIAL ON
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;EGL_PLATFORM=surfaceless;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe;ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
