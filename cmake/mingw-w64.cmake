# Cross build for 64-bit Windows with mingw-w64 (posix threads, so std::thread and std::mutex work),
# linked with a static runtime: the executable needs no DLL beside it. Libraries for the target come
# from the cache folder that scripts/setup.d/windows-deps fills; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KALEMO_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALEMO_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALEMO_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KALEMO_MINGW_HOST}-windres)

if(DEFINED ENV{KALEMO_MINGW_CACHE})
  set(KALEMO_MINGW_CACHE $ENV{KALEMO_MINGW_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(KALEMO_MINGW_CACHE $ENV{XDG_CACHE_HOME}/kalemo/mingw)
else()
  set(KALEMO_MINGW_CACHE $ENV{HOME}/.cache/kalemo/mingw)
endif()
set(KALEMO_MINGW_PREFIX ${KALEMO_MINGW_CACHE}/prefix)
if(NOT EXISTS ${KALEMO_MINGW_PREFIX}/lib/libsodium.a)
  message(FATAL_ERROR "The Windows libraries are missing from ${KALEMO_MINGW_PREFIX}: run ./scripts/setup")
endif()

# The WebView2 SDK from NuGet, restored into the cache by the set-up; its version is pinned here only.
# Its header is used as it stands; the loader is its WebView2Loader.dll, shipped beside the program
# (the static loader library is built for the MSVC runtime and does not link with mingw-w64).
set(KALEMO_WEBVIEW2_VERSION 1.0.3719.77)
set(KALEMO_WEBVIEW2_SDK ${KALEMO_MINGW_CACHE}/nuget/microsoft.web.webview2/${KALEMO_WEBVIEW2_VERSION})
if(NOT EXISTS ${KALEMO_WEBVIEW2_SDK}/build/native/include/WebView2.h)
  find_program(KALEMO_DOTNET dotnet)
  if(NOT KALEMO_DOTNET)
    message(FATAL_ERROR "The WebView2 SDK needs the dotnet client: install the .NET SDK 10 "
      "(dotnet-sdk-10.0 from packages.microsoft.com) and run ./scripts/setup again")
  endif()
  message(FATAL_ERROR "The WebView2 SDK ${KALEMO_WEBVIEW2_VERSION} is missing from ${KALEMO_MINGW_CACHE}/nuget: "
    "run ./scripts/setup")
endif()

set(CMAKE_FIND_ROOT_PATH ${KALEMO_MINGW_PREFIX} /usr/${KALEMO_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${KALEMO_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# NOTE: GCC 12 reports false -Wrestrict overlaps inside libstdc++'s string code once it inlines
# deeply (GCC bug 105329); the warning says nothing about our code, so it stays off here.
add_compile_options(-Wno-restrict)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# Test programs (and GoogleTest's discovery) run under Wine, in the test run's own prefix when
# WINEPREFIX is set and otherwise in the private prefix that the set-up created.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-emulator)

# Listing a test program's cases needs Wine too: do it when ctest runs (inside the test run's
# wineserver), not as a build step.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
