# What the Windows cross build (cmake/mingw-w64.cmake) needs in place of
# Debian's Linux packages: the header-only libraries from /usr/include without
# the rest of it, Winsock for asio, a static program, and programs under test
# run in Wine.

# Only these names of /usr/include, so no Linux header can be picked up.
set(QUILLON_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QUILLON_HOST_HEADERS})
foreach(name IN ITEMS asio asio.hpp CLI nlohmann fmt)
  if(NOT EXISTS /usr/include/${name})
    message(FATAL_ERROR "/usr/include/${name} is missing: run scripts/install-deps --windows")
  endif()
  file(CREATE_LINK /usr/include/${name} ${QUILLON_HOST_HEADERS}/${name} SYMBOLIC)
endforeach()
set(ASIO_INCLUDE_DIR ${QUILLON_HOST_HEADERS})

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${QUILLON_HOST_HEADERS})
# Debian's libfmt is built for Linux only.
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QUILLON_HOST_HEADERS})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${QUILLON_HOST_HEADERS})

# Windows 10 APIs (the virtual-terminal console); windows.h
# without its rarely used parts and without min/max macros that break std::min.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
# One .exe that needs only system DLLs: no libstdc++, libgcc or winpthread DLL beside it.
add_link_options(-static)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_link_options(-s)
endif()

# Programs under test run in Wine, in a prefix of this build's own so that no
# other Wine session is touched.
set(QUILLON_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run CONTENT [[#!/bin/sh
# Runs a Windows program in this build's Wine prefix, quietly.
export WINEPREFIX="${WINEPREFIX:-@QUILLON_WINEPREFIX@}"
export WINEDEBUG=-all
exec wine "$@"
]] @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# GoogleTest: Debian ships its sources; built once per build tree with this
# same toolchain (no MinGW package exists).
function(quillon_cross_googletest)
  set(prefix ${CMAKE_BINARY_DIR}/googletest)
  if(NOT EXISTS ${prefix}/lib/libgtest.a)
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
      message(FATAL_ERROR "/usr/src/googletest is missing: run scripts/install-deps --test")
    endif()
    message(STATUS "Building GoogleTest for Windows")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S /usr/src/googletest -B ${prefix}-build -G Ninja
              -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_INSTALL_PREFIX=${prefix} -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
    execute_process(COMMAND nice ${CMAKE_COMMAND} --build ${prefix}-build --target install
                    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  endif()
  add_library(GTest::gtest STATIC IMPORTED GLOBAL)
  set_target_properties(GTest::gtest PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libgtest.a
                        INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
  add_library(GTest::gtest_main STATIC IMPORTED GLOBAL)
  set_target_properties(GTest::gtest_main PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libgtest_main.a
                        INTERFACE_LINK_LIBRARIES GTest::gtest)
endfunction()
