# The Windows program cross-built on Debian with MinGW-w64 (scripts/build-windows.sh).
#
# Third-party libraries come from scripts/windows-deps.sh (ZEPHRA_WINDOWS_DEPS:
# its prefixes, one list); the header-only ones (nlohmann/json, toml++, CLI11)
# and GoogleTest's sources from the build machine's Debian packages. Only their
# own folders go on the include path, never /usr/include itself.
#
# Defines the targets the layers link, under the names the Linux build gets
# from find_package / pkg-config: nlohmann_json::nlohmann_json, ICU::uc,
# ICU::i18n (headers only: ICU is bound at run time from icu.dll), OpenSSL::SSL,
# OpenSSL::Crypto, PkgConfig::CURL, PkgConfig::HTTPLIB, GTest::gtest,
# GTest::gmock, GTest::gtest_main.

set(ZEPHRA_WINDOWS_DEPS "" CACHE STRING "Prefixes printed by scripts/windows-deps.sh (a CMake list)")
if(NOT ZEPHRA_WINDOWS_DEPS)
  message(FATAL_ERROR "The Windows build needs -DZEPHRA_WINDOWS_DEPS=<prefixes>: use scripts/build-windows.sh")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${ZEPHRA_WINDOWS_DEPS})

function(_zephra_dep_prefix var pattern)
  foreach(p IN LISTS ZEPHRA_WINDOWS_DEPS)
    get_filename_component(_name ${p} NAME)
    if(_name MATCHES "^${pattern}")
      set(${var} ${p} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "ZEPHRA_WINDOWS_DEPS has no ${pattern} prefix")
endfunction()
_zephra_dep_prefix(ZEPHRA_OPENSSL_PREFIX openssl-)
_zephra_dep_prefix(ZEPHRA_CURL_PREFIX curl-)
_zephra_dep_prefix(ZEPHRA_ICU_PREFIX icu-)
_zephra_dep_prefix(ZEPHRA_HTTPLIB_PREFIX cpp-httplib-)
set(ZEPHRA_ICU_DLL ${ZEPHRA_ICU_PREFIX}/bin/icu.dll)

# Windows 10 is the oldest system the program supports.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
# The program's own executables carry the runtime (libstdc++, libgcc,
# winpthread) statically: nothing of MinGW ships beside them.
add_link_options(-static)

# Header-only libraries of the build machine.
set(ZEPHRA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ZEPHRA_HOST_HEADERS})
foreach(_dir nlohmann toml++ CLI)
  if(NOT EXISTS /usr/include/${_dir})
    message(FATAL_ERROR "/usr/include/${_dir} is missing: run scripts/setup.sh")
  endif()
  if(NOT EXISTS ${ZEPHRA_HOST_HEADERS}/${_dir})
    file(CREATE_LINK /usr/include/${_dir} ${ZEPHRA_HOST_HEADERS}/${_dir} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ZEPHRA_HOST_HEADERS}
  INTERFACE_INCLUDE_DIRECTORIES ${ZEPHRA_HOST_HEADERS})

# ICU: the headers of the MinGW build, without version renaming, matching the
# unversioned names of the system's icu.dll (core/icu_api.cpp binds them).
foreach(_c uc i18n)
  add_library(ICU::${_c} INTERFACE IMPORTED GLOBAL)
  set_target_properties(ICU::${_c} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${ZEPHRA_ICU_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS U_DISABLE_RENAMING=1)
endforeach()

set(OPENSSL_ROOT_DIR ${ZEPHRA_OPENSSL_PREFIX})
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)

add_library(PkgConfig::CURL STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::CURL PROPERTIES
  IMPORTED_LOCATION ${ZEPHRA_CURL_PREFIX}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${ZEPHRA_CURL_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ws2_32;crypt32;bcrypt")

add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ZEPHRA_HTTPLIB_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ws2_32;crypt32")

if(ZEPHRA_BUILD_TESTS)
  set(ZEPHRA_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (package googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZEPHRA_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(_t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
endif()

# The tests under Wine (which has no icu.dll) find the one built by
# windows-deps.sh beside them. Never installed: Windows carries its own.
add_custom_command(OUTPUT ${ZEPHRA_BIN_DIR}/icu.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZEPHRA_ICU_DLL} ${ZEPHRA_BIN_DIR}/icu.dll
  DEPENDS ${ZEPHRA_ICU_DLL} VERBATIM)
add_custom_target(zephra_test_icu ALL DEPENDS ${ZEPHRA_BIN_DIR}/icu.dll)
