# Checks that run whole scripts rather than a test binary. Each builds with
# both cores, so they run alone, after the unit tests.
if(ZEPHRA_BUILD_TESTS AND NOT WIN32)
  if(EXISTS ${CMAKE_SOURCE_DIR}/wintest/ctest.cmake)
    include(${CMAKE_SOURCE_DIR}/wintest/ctest.cmake)
  endif()
endif()
