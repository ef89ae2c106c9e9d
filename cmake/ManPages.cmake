# quorvel_add_man_page(NAME)
#
# Installs the hand-written page doc/NAME.1 as share/man/man1/NAME.1.gz. The page is compressed
# at build time with `gzip -n` (no name or time stamp inside, so builds are reproducible, as
# Debian asks); packagers compress nothing by themselves. Without gzip the pages are left out,
# with one message at configure.
find_program(QUORVEL_GZIP gzip)
if(NOT QUORVEL_GZIP)
  message(STATUS "quorvel: man pages are not installed: gzip was not found")
endif()

function(quorvel_add_man_page name)
  if(NOT QUORVEL_GZIP)
    return()
  endif()
  set(page ${PROJECT_SOURCE_DIR}/doc/${name}.1)
  set(compressed ${PROJECT_BINARY_DIR}/doc/${name}.1.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${QUORVEL_GZIP} -DINPUT=${page} -DOUTPUT=${compressed}
            -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
    DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
    COMMENT "Compressing the man page ${name}.1"
    VERBATIM)
  add_custom_target(${name}_man_page ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
