# Checks that run whole scripts rather than a test binary. Each builds with
# both cores, so they run alone.
if(ZEPHRA_BUILD_TESTS AND NOT WIN32)
  # Every libFuzzer target (clang, address + undefined sanitizers) for a short
  # bounded time; longer runs: scripts/fuzz-smoke.sh SECONDS.
  add_test(NAME fuzz_smoke COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-smoke.sh 20)
  set_tests_properties(fuzz_smoke PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE LABELS fuzz
    ENVIRONMENT "ZEPHRA_SHARED_DIR=${CMAKE_SOURCE_DIR}/../shared")
  if(EXISTS ${CMAKE_SOURCE_DIR}/wintest/ctest.cmake)
    include(${CMAKE_SOURCE_DIR}/wintest/ctest.cmake)
  endif()
endif()
include(${CMAKE_SOURCE_DIR}/cmake/RealClients.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/WindowsTests.cmake)
