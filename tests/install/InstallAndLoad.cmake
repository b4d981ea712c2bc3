# cmake -DBUILD=... -DSTAGE=... -DCHECK=installed_check -DGIF=... -DQML_DIR=... -DDESIGNER_DIR=... -DREADELF=... -P InstallAndLoad.cmake
# Installs the build under STAGE as `cmake --install` does for a user, checks
# that the QML plugin needs no Qt Widgets (a Qt Quick application need not
# ship them), then loads the QML module and the Designer plugin from there,
# each in a fresh process that sees only STAGE: its QML and plugin folders on
# the paths, and no library path of the build's.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${STAGE} failed")
endif()

set(qml_plugin ${STAGE}/${QML_DIR}/AniGif/libanigif_qmlplugin.so)
execute_process(COMMAND ${READELF} -d ${qml_plugin} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "libQt6Quick")
  message(FATAL_ERROR "cannot read what ${qml_plugin} needs")
endif()
if(dynamic MATCHES "libQt6Widgets")
  message(FATAL_ERROR "the installed QML plugin needs Qt Widgets")
endif()

set(run ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
  QML_IMPORT_PATH=${STAGE}/${QML_DIR} QT_PLUGIN_PATH=${STAGE}/${DESIGNER_DIR}/.. ${CHECK})
execute_process(COMMAND ${run} qml ${STAGE} ${GIF} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed QML module does not load and play")
endif()
execute_process(COMMAND ${run} designer ${STAGE}/${DESIGNER_DIR}/libanigif_designer.so ${GIF} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed Designer plugin does not load and play")
endif()
