# GLX under Xvfb: the driver libraries it loads keep their allocations at
# exit, which the leak checker would blame on the test.
if(text_scene_test_TESTS)
  set_tests_properties(${text_scene_test_TESTS} PROPERTIES RUN_SERIAL ON
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
