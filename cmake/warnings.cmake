# Every target of ours links quillon_warnings; third-party headers come in as SYSTEM.
add_library(quillon_warnings INTERFACE)
target_compile_options(quillon_warnings INTERFACE
  -Wall        # the common set
  -Wextra      # unused parameters, sign/enum mix-ups and the like
  -Wpedantic   # nothing that only GNU C++ accepts
  -Wshadow     # a local hiding a member has bitten us in lock scopes
)
if(QUILLON_WARNINGS_AS_ERRORS)
  target_compile_options(quillon_warnings INTERFACE -Werror)
endif()
