# The window on Windows: a Win32 window showing the page in a WebView2 web
# view (window_webview2.cpp), linked into zephra-ondara.exe. Included by
# src/app/CMakeLists.txt once the zephra-ondara target exists, for a Windows
# build with the window.
#
# The SDK (NuGet package Microsoft.Web.WebView2, pinned and checked by
# SHA-512) is fetched at configure time by scripts/fetch-webview2-sdk.sh into
# the build folder, or taken from ZEPHRA_WEBVIEW2_SDK_DIR when that already
# holds it (the script leaves a complete folder as it is). Only WebView2.h
# and WebView2Loader.dll are used: MinGW-w64 cannot link the static loader
# (it is built with MSVC's runtime), and the SDK's options helper needs a
# template library that MinGW-w64 lacks, so the few COM objects are written
# by hand (window_webview2_com.h).

set(ZEPHRA_WEBVIEW2_SDK_DIR "${CMAKE_BINARY_DIR}/webview2-sdk" CACHE PATH
    "Folder of the WebView2 SDK (filled by scripts/fetch-webview2-sdk.sh)")
execute_process(
  COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/fetch-webview2-sdk.sh" "${ZEPHRA_WEBVIEW2_SDK_DIR}"
  RESULT_VARIABLE _zephra_webview2_fetch)
if(NOT _zephra_webview2_fetch EQUAL 0)
  message(FATAL_ERROR "The WebView2 SDK could not be fetched (scripts/fetch-webview2-sdk.sh says why above). "
                      "Configure with -DZEPHRA_BUILD_WINDOW=OFF to build the commands alone.")
endif()

# WebView2.h includes "EventToken.h"; MinGW-w64 has it as eventtoken.h, and
# Debian's file names are case-sensitive.
set(_zephra_webview2_shim "${CMAKE_CURRENT_BINARY_DIR}/webview2-mingw")
if(NOT EXISTS "${_zephra_webview2_shim}/EventToken.h")
  file(WRITE "${_zephra_webview2_shim}/EventToken.h" "#include <eventtoken.h>\n")
endif()

add_library(zephra_app_window_webview2 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window_webview2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_webview2_runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_webview2_module.cpp)
target_include_directories(zephra_app_window_webview2 SYSTEM PUBLIC
  "${ZEPHRA_WEBVIEW2_SDK_DIR}/include" "${_zephra_webview2_shim}")
target_link_libraries(zephra_app_window_webview2 PUBLIC zephra_app_bridge PRIVATE Threads::Threads dwmapi ole32)
target_compile_options(zephra_app_window_webview2 PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)

target_link_libraries(zephra-ondara PRIVATE zephra_app_window_webview2)
target_compile_definitions(zephra-ondara PRIVATE ZEPHRA_HAVE_WINDOW)

# The executable's icon, manifest (per-monitor DPI awareness, no elevation)
# and version.
set(ZEPHRA_RC_ICON "${CMAKE_SOURCE_DIR}/ui/icon/zephra.ico")
set(ZEPHRA_RC_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/zephra-ondara.manifest")
set(ZEPHRA_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(ZEPHRA_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zephra-ondara.manifest "${ZEPHRA_RC_MANIFEST}" @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zephra-ondara.rc "${CMAKE_CURRENT_BINARY_DIR}/zephra-ondara.rc" @ONLY)
target_sources(zephra-ondara PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/zephra-ondara.rc")
set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/zephra-ondara.rc" APPEND PROPERTY OBJECT_DEPENDS
  "${ZEPHRA_RC_ICON}" "${ZEPHRA_RC_MANIFEST}")

# WebView2Loader.dll beside the executable, where the host loads it from
# (and nowhere else), with the SDK's licence, which its redistribution asks for.
add_custom_command(
  OUTPUT ${ZEPHRA_BIN_DIR}/WebView2Loader.dll ${ZEPHRA_BIN_DIR}/WebView2Loader-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${ZEPHRA_WEBVIEW2_SDK_DIR}/x64/WebView2Loader.dll"
          ${ZEPHRA_BIN_DIR}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${ZEPHRA_WEBVIEW2_SDK_DIR}/LICENSE.txt"
          ${ZEPHRA_BIN_DIR}/WebView2Loader-LICENSE.txt
  DEPENDS "${ZEPHRA_WEBVIEW2_SDK_DIR}/x64/WebView2Loader.dll" "${ZEPHRA_WEBVIEW2_SDK_DIR}/LICENSE.txt"
  VERBATIM)
add_custom_target(zephra_webview2_loader ALL
  DEPENDS ${ZEPHRA_BIN_DIR}/WebView2Loader.dll ${ZEPHRA_BIN_DIR}/WebView2Loader-LICENSE.txt)
add_dependencies(zephra-ondara zephra_webview2_loader)
# On Windows everything installs beside the executable.
install(FILES ${ZEPHRA_BIN_DIR}/WebView2Loader.dll ${ZEPHRA_BIN_DIR}/WebView2Loader-LICENSE.txt DESTINATION .)
