# Every target of the project links this, so all code sees the same warnings.
add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(QUORVEL_WARNINGS_AS_ERRORS)
  target_compile_options(quorvel_warnings INTERFACE -Werror)
endif()
