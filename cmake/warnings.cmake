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
# In a unity batch every source is an included file, so gcc takes a class in
# one that uses that file's anonymous namespace for one in a shared header.
# The debug build compiles one file at a time, where the warning keeps its
# meaning.
if(CMAKE_UNITY_BUILD)
  target_compile_options(quillon_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()
