# Builds quillon(1) from the program's own --help and --version and from
# docs/quillon.h2m, checks that it renders without a warning, and compresses
# it as Debian installs man pages. Run at build time by cmake/packaging.cmake:
#   cmake -DPROGRAM=... -DINCLUDE=... -DPAGE=quillon.1 -DOUTPUT=quillon.1.gz -P man-page.cmake

# Looked up here, not when configuring, so that a tree configured before
# they were installed picks them up, and a missing one stops only this step.
find_program(HELP2MAN help2man)
find_program(MAN man)
find_program(GZIP gzip)
foreach(tool IN ITEMS HELP2MAN MAN GZIP)
  if(NOT ${tool})
    string(TOLOWER ${tool} name)
    if(name STREQUAL "man")
      set(name man-db)
    endif()
    message(FATAL_ERROR "The man page needs ${name}, which is not installed: run scripts/install-deps --package")
  endif()
endforeach()

# The program must not colour its help, and help2man reads it in plain ASCII.
set(ENV{NO_COLOR} 1)
unset(ENV{CLICOLOR_FORCE})
set(ENV{LC_ALL} C.UTF-8)
execute_process(
  COMMAND ${HELP2MAN} --include=${INCLUDE} --output=${PAGE} ${PROGRAM}
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR errors)
  message(FATAL_ERROR "help2man failed on ${PROGRAM} (status ${status}):\n${errors}")
endif()

file(READ ${PAGE} page)
# The help writes "-h,--help" without a space, which help2man takes as one
# short option followed by text: set both names in bold.
string(REGEX REPLACE "\\\\fB\\\\-([A-Za-z])\\\\fR,\\\\-\\\\-([A-Za-z0-9\\\\-]+)"
       "\\\\fB\\\\-\\1\\\\fR, \\\\fB\\\\-\\\\-\\2\\\\fR" page "${page}")
# The help's footer, the author, has a section of its own in the include file.
string(REGEX REPLACE "\n\\.PP\nMarrowgate AI Labs\n" "\n" page "${page}")
file(WRITE ${PAGE} "${page}")

# What lintian does: any warning from the formatter is a mistake in the page.
set(ENV{MANROFFSEQ} "")
set(ENV{MANWIDTH} 80)
execute_process(
  COMMAND ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z ${PAGE}
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR errors)
  message(FATAL_ERROR "${PAGE} does not render cleanly (status ${status}):\n${errors}")
endif()

# -n: no name or time stamp inside, so the same page gives the same bytes.
execute_process(
  COMMAND ${GZIP} -9 -n -c ${PAGE}
  OUTPUT_FILE ${OUTPUT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${PAGE}")
endif()
