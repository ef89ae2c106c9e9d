# Packages of everything `cmake --install` installs: `cpack -G DEB` (one Debian package for every
# executable of the project) and `cpack -G TGZ`. A generator for another system goes beside
# these, chosen by the platform.
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${QUORVEL_VERSION})
set(CPACK_PACKAGE_VENDOR "The QUORVEL authors")
set(CPACK_PACKAGE_CONTACT "The QUORVEL authors <support@narvelix.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://narvelix.example/quorvel/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cross-reference matrix of the CALLs in COBOL sources")
# Lines of at most 79 characters: the Debian control file shows them as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "QUORVEL tells you who calls whom in a COBOL application before you change"
  "a module. It reads a group of fixed-format COBOL sources named by one"
  "wildcard path, finds the CALL statements of each program's PROCEDURE"
  "DIVISION and writes a cross-reference matrix of calls: a .XRF file of"
  "comma-separated records, one row per program, one column per called module,"
  "and in each cell how often the program calls it. With /T the file also gives"
  "the source line of each program's first CALL of each module, for an editor's"
  "tag jump."
  ""
  "The companion quorvel-view reads one or more reports as one call graph and"
  "answers who calls a module, directly and through others, and what a program"
  "depends on: as trees and lists, JSON, Graphviz drawings, quickfix lines and"
  "tags for editors, and one HTML page that opens offline in any browser."
  ""
  "Released under the MIT licence.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR TGZ)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
elseif(WIN32)
  # `cpack -G ZIP`: quorvel-VERSION-win64.zip, one folder of that name inside.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
endif()

# Debian: installed under /usr; the file name follows Debian's name_version_arch form.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are found by dpkg-shlibdeps (from dpkg-dev) on the built executables.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# quorvel-view draws its graphs through Graphviz when it is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS graphviz)

include(CPack)
