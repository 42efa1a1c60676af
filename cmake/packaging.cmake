# How the program leaves the build tree. On Linux: `cmake --install` (which
# `make install` runs) puts the program, its man page quillon(1) and the
# README under the prefix, and CPack (`make package`) makes the same files a
# Debian package. On Windows: CPack makes a zip of the .exe and the README.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "Marrowgate AI Labs")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tender and auction radar with web dashboard and MCP server")
# The same install rules serve the deb and the zip, and cpack runs from a
# build tree configured for only one system.
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  # A folder of two files to copy anywhere: nothing to install on Windows.
  install(TARGETS quillon RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quillon-${PROJECT_VERSION}-windows-x86_64)
  include(CPack)
  return()
endif()

# The man page, from the program's own help and docs/quillon.h2m.
set(QUILLON_MAN_PAGE ${CMAKE_BINARY_DIR}/quillon.1)
add_custom_command(
  OUTPUT ${QUILLON_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND}
          -DPROGRAM=$<TARGET_FILE:quillon>
          -DINCLUDE=${PROJECT_SOURCE_DIR}/docs/quillon.h2m
          -DPAGE=${QUILLON_MAN_PAGE}
          -DOUTPUT=${QUILLON_MAN_PAGE}.gz
          -P ${PROJECT_SOURCE_DIR}/cmake/man-page.cmake
  DEPENDS quillon ${PROJECT_SOURCE_DIR}/docs/quillon.h2m ${PROJECT_SOURCE_DIR}/cmake/man-page.cmake
  COMMENT "Writing the man page quillon(1)"
  VERBATIM)
add_custom_target(quillon_man ALL DEPENDS ${QUILLON_MAN_PAGE}.gz)

install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLON_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# quillon_1.0.0_amd64.deb, the name Debian's own tools give it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# No address of the makers is known to this tree; a packager sets theirs.
set(QUILLON_PACKAGE_MAINTAINER "Marrowgate AI Labs <quillon@marrowgate.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLON_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description, in lines as dpkg shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quillon holds a catalogue of public tenders and bank auction properties\n"
       "in memory, searches it, composes alert texts for tenders and signs every\n"
       "alert into a SHA-256 hash chain. It has a console search, a web dashboard\n"
       "served on 127.0.0.1, an MCP server over standard input and output, and a\n"
       "self check. It reads nothing from disk or the network and sends no message\n"
       "anywhere.")
# The static program needs no other package. A build with shared libraries
# (QUILLON_STATIC=OFF) names them through dpkg-shlibdeps (package dpkg-dev).
if(QUILLON_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Folders as Debian has them, whatever the umask of whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# The installed layout and the package, checked as a user would see them; in
# the static builds, the ones that are packaged (a sanitizer build is not).
if(QUILLON_BUILD_TESTS AND QUILLON_STATIC)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME package.install_layout
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/package/test_install.py
                   ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(package.install_layout PROPERTIES TIMEOUT 300)
endif()
