# The real Codex CLI and Claude Code CLI (pinned npm packages, cached under
# build/real-clients) run against files the program wrote, through the
# simulator. The first run installs them from npm; later runs install nothing.
if(ZEPHRA_BUILD_TESTS AND NOT WIN32 AND TARGET zephra-ondara AND TARGET zephra-gateway-sim)
  add_test(NAME real_clients COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-real-clients.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(real_clients PROPERTIES TIMEOUT 1200 LABELS real_clients)
endif()

# Their Windows builds, same versions, under Wine, against files written by the
# Windows program (build/windows, made by the windows_build test) and this
# build's simulator. Wine keeps both cores busy: it runs alone.
if(ZEPHRA_BUILD_TESTS AND NOT WIN32 AND TARGET zephra-gateway-sim)
  add_test(NAME real_clients_windows
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-real-clients-windows.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR}/build/windows)
  set_tests_properties(real_clients_windows PROPERTIES TIMEOUT 1200 RUN_SERIAL TRUE
    LABELS "real_clients_windows;windows" FIXTURES_REQUIRED windows_program)
endif()
