# The Windows seams, cross-compiled with MinGW-w64 and run under Wine
# (scripts/test-windows.sh). Included from the root CMakeLists.txt.
if(NOT WIN32)
  add_test(NAME windows_seams_under_wine COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-windows.sh)
  # It builds with both cores: running it beside other tests would slow their
  # real processes and time-outs.
  set_tests_properties(windows_seams_under_wine PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE LABELS windows)
endif()
