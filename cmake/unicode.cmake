# The Unicode tables the engine answers from (src/text/unicode.cpp), and
# what the Windows test compares with: written while building by a generator
# built with the host's compiler and ICU, so that the program carries no ICU
# (and none of its 30 MB of data) while ICU stays the reference. The host's
# compiler, not the project's: the cross build and the sanitizer and fuzz
# builds need the same tables, and none of those flags.
find_program(QUILLON_HOST_CXX NAMES g++ c++ REQUIRED)
set(QUILLON_UNICODE_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QUILLON_UNICODE_GENERATED})
add_custom_command(
  OUTPUT ${QUILLON_UNICODE_GENERATED}/unicode_tables.inc ${QUILLON_UNICODE_GENERATED}/lower_case_expected.inc
  COMMAND ${QUILLON_HOST_CXX} -std=c++20 -O1 -o ${QUILLON_UNICODE_GENERATED}/unicode_tables
          ${PROJECT_SOURCE_DIR}/tools/unicode_tables.cpp -licuuc
  COMMAND ${QUILLON_UNICODE_GENERATED}/unicode_tables ${QUILLON_UNICODE_GENERATED}/unicode_tables.inc
          ${QUILLON_UNICODE_GENERATED}/lower_case_expected.inc
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/unicode_tables.cpp
  COMMENT "Generating Unicode tables from the host's ICU"
  VERBATIM)
add_custom_target(quillon_unicode_tables
  DEPENDS ${QUILLON_UNICODE_GENERATED}/unicode_tables.inc ${QUILLON_UNICODE_GENERATED}/lower_case_expected.inc)

function(quillon_generate_unicode_tables target)
  add_dependencies(${target} quillon_unicode_tables)
  target_include_directories(${target} PRIVATE ${QUILLON_UNICODE_GENERATED})
endfunction()
