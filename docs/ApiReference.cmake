# cmake -DBUILD_DIR=... -DSTAGE=... -DDOXYGEN=... -DDOXYFILE=... -P ApiReference.cmake
# Installs the headers into STAGE and runs Doxygen over them; any warning fails.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component development --prefix ${STAGE}
  OUTPUT_QUIET RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "the headers could not be installed into ${STAGE}")
endif()
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE documented)
if(NOT documented EQUAL 0)
  message(FATAL_ERROR "Doxygen reported the warnings above")
endif()
