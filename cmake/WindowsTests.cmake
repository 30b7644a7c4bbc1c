# The Windows program, cross-built here and run under Wine (label "windows").
# windows_build makes build/windows once (third-party libraries cached outside
# the clone, see scripts/windows-deps.sh) and the installer; the others use it.
if(ZEPHRA_BUILD_TESTS AND NOT WIN32 AND TARGET zephra-gateway-sim)
  set(_win_build ${CMAKE_SOURCE_DIR}/build/windows)
  add_test(NAME windows_build COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-windows.sh --installer --program-only)
  # It compiles with both cores: nothing else runs beside it.
  set_tests_properties(windows_build PROPERTIES TIMEOUT 3000 RUN_SERIAL TRUE LABELS windows
    FIXTURES_SETUP windows_program)

  add_test(NAME windows_units_under_wine COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-windows-units.sh ${_win_build})
  add_test(NAME windows_cli_under_wine
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-windows-e2e.sh ${_win_build} ${CMAKE_BINARY_DIR})
  add_test(NAME windows_installer_under_wine
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-windows-installer.sh ${_win_build})
  set(_win_tests windows_units_under_wine windows_cli_under_wine windows_installer_under_wine)
  add_test(NAME windows_desktop_under_wine
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-windows-desktop.sh ${_win_build} ${CMAKE_BINARY_DIR})
  list(APPEND _win_tests windows_desktop_under_wine)
  if(EXISTS ${CMAKE_SOURCE_DIR}/scripts/test-windows-window.sh)
    add_test(NAME windows_window_under_wine COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-windows-window.sh ${_win_build})
    list(APPEND _win_tests windows_window_under_wine)
  endif()
  set_tests_properties(${_win_tests} PROPERTIES TIMEOUT 1800 LABELS windows FIXTURES_REQUIRED windows_program)
  # It compiles the test programs first, with both cores.
  set_tests_properties(windows_units_under_wine PROPERTIES RUN_SERIAL TRUE TIMEOUT 2400)
endif()
