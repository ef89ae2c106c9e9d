# Windows: each executable carries an application manifest and a version resource.
# quorvel_windows_resources(TARGET DESCRIPTION) compiles both into TARGET.
#
# The manifest declares the process long-path aware (paths beyond 260 characters, where the
# system allows them), gives it UTF-8 as its ANSI code page (so that no narrow call of a
# library loses a name), lists the Windows versions it was made for, and asks for no elevation.
# The version resource shows QUORVEL_VERSION in Explorer's properties; its numeric form is
# MAJOR.MINOR.LETTER.0, the letter counted from a = 1 ("1.03d" is 1.3.4.0).
if(NOT WIN32)
  return()
endif()
enable_language(RC)

function(quorvel_windows_resources target description)
  if(NOT QUORVEL_VERSION MATCHES "^([0-9]+)\\.([0-9]+)([a-z]?)$")
    message(FATAL_ERROR "QUORVEL_VERSION ${QUORVEL_VERSION} is not MAJOR.MINOR with a letter")
  endif()
  set(QUORVEL_VERSION_MAJOR ${CMAKE_MATCH_1})
  math(EXPR QUORVEL_VERSION_MINOR "${CMAKE_MATCH_2} + 0")
  set(QUORVEL_VERSION_LETTER 0)
  if(CMAKE_MATCH_3)
    string(FIND "abcdefghijklmnopqrstuvwxyz" "${CMAKE_MATCH_3}" letter)
    math(EXPR QUORVEL_VERSION_LETTER "${letter} + 1")
  endif()
  set(QUORVEL_EXE_NAME ${target})
  set(QUORVEL_EXE_DESCRIPTION "${description}")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(QUORVEL_MANIFEST ${folder}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/application.manifest.in ${QUORVEL_MANIFEST}
                 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/resources.rc.in ${folder}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
  # The resource compiler does not know that the .rc takes in the manifest.
  set_source_files_properties(${folder}/${target}.rc PROPERTIES OBJECT_DEPENDS ${QUORVEL_MANIFEST})
endfunction()
