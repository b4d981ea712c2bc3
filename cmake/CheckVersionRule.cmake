# cmake -DVERSION_FILE=anigifConfigVersion.cmake -P CheckVersionRule.cmake
# Holds the package's compatibility rule to what its version promises: a
# consumer asking for 0.1 is refused, since 0.2 changed the headers' paths, the
# namespace and an error constant; one asking for 0.2 or an earlier 0.2.x is
# served, and one asking for a later release than this is refused.
set(cases
  "0.1|FALSE" "0.1.0|FALSE" "0.2|TRUE" "0.2.0|TRUE" "0.3|FALSE" "1.0|FALSE")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 request)
  list(GET case 1 expected)
  string(REPLACE "." ";" parts "${request}.0.0")
  list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
  list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
  set(PACKAGE_FIND_VERSION ${request})
  list(LENGTH parts count)
  math(EXPR PACKAGE_FIND_VERSION_COUNT "${count} - 2")
  unset(PACKAGE_VERSION_COMPATIBLE)
  include(${VERSION_FILE})
  if(NOT "${PACKAGE_VERSION_COMPATIBLE}" STREQUAL "${expected}")
    message(SEND_ERROR "find_package(anigif ${request}) against ${PACKAGE_VERSION}: "
      "compatible is '${PACKAGE_VERSION_COMPATIBLE}', wants ${expected}")
  endif()
endforeach()
