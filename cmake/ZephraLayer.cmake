# zephra_layer(NAME DEPS...): a static library zephra_NAME from every .cpp of
# the calling folder, except tests (*_test.cpp), the other platform's seam files
# and files named *_main.cpp (executables). New files need no CMake edit.
function(zephra_layer name)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_srcs)
  foreach(f IN LISTS _all)
    get_filename_component(_n ${f} NAME)
    if(_n MATCHES "_test\\.cpp$" OR _n MATCHES "_main\\.cpp$"
       OR _n MATCHES "_${ZEPHRA_OTHER_PLATFORM_SUFFIX}\\.cpp$")
      continue()
    endif()
    list(APPEND _srcs ${f})
  endforeach()
  if(NOT _srcs)
    # A layer whose code has not landed yet: an empty interface keeps the
    # layers below it linkable.
    add_library(zephra_${name} INTERFACE)
    target_include_directories(zephra_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zephra_${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(zephra_${name} STATIC ${_srcs})
  target_include_directories(zephra_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(zephra_${name} PUBLIC ${ARGN})
  target_compile_options(zephra_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
endfunction()

# zephra_layer_tests(NAME DEPS...): one GoogleTest binary zephra_NAME_tests from
# every *_test.cpp of the calling folder, registered with ctest.
function(zephra_layer_tests name)
  if(NOT ZEPHRA_BUILD_TESTS)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _tests)
    return()
  endif()
  add_executable(zephra_${name}_tests ${_tests})
  target_link_libraries(zephra_${name}_tests PRIVATE zephra_${name} zephra_testing ${ARGN}
                        GTest::gmock GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Windows test programs run under Wine, all in one prefix, from
    # scripts/test-windows.sh; they list themselves in a file it reads.
    set_property(GLOBAL APPEND PROPERTY ZEPHRA_CROSS_TESTS zephra_${name}_tests)
    return()
  endif()
  gtest_discover_tests(zephra_${name}_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZEPHRA_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZEPHRA_SHARED_DIR=${CMAKE_SOURCE_DIR}/../shared"
               TIMEOUT 300)
endfunction()
