# Installing the component: the libraries, their public headers, the anigif
# tool and a CMake package, so another project can say find_package(anigif).
# A Debian package of the same comes from cpack (cpack -G DEB in the build).
#
# Components: "libraries" and "tools" hold what is built; everything else
# (headers, the CMake package) falls into "development", which the API
# reference installs on its own to document exactly the headers a consumer gets.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME development)

set(ANIGIF_INCLUDE_DEST ${CMAKE_INSTALL_INCLUDEDIR}/anigif)
set(ANIGIF_CMAKE_DEST ${CMAKE_INSTALL_LIBDIR}/cmake/anigif)

# The libraries a consumer links. anigif_gif holds the parser the control runs
# on; it is installed for the link, its headers are not.
set(_anigif_libs anigif_base anigif_gif anigif_platform anigif_soft anigif_headless anigif_control)
if(ANIGIF_WITH_QT)
  list(APPEND _anigif_libs anigif_platform_qt anigif_qt_core anigif_qt)
endif()
foreach(_lib IN LISTS _anigif_libs)
  set_property(TARGET ${_lib} PROPERTY EXPORT_NAME ${_lib})
endforeach()

install(TARGETS ${_anigif_libs} EXPORT anigifTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries)
install(TARGETS anigif RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# A stripped install (cpack, or cmake --install --strip) strips the programs
# and plugins; the static libraries lose their debug sections only, as Debian
# ships them, so they still link.
foreach(_lib IN LISTS _anigif_libs)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${_lib}>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT libraries)
endforeach()

# The headers a consumer includes, as <anigif/control/ucAniGIF.h>, and what
# they include in turn. The parser's, reader's, wrapper's and encoder's
# headers stay inside.
install(FILES base/AniError.h base/BoundedArray.h base/ByteStore.h base/Checked.h DESTINATION ${ANIGIF_INCLUDE_DEST}/base)
install(FILES gif/GifState.h DESTINATION ${ANIGIF_INCLUDE_DEST}/gif)
install(FILES
  platform/Gdi.h platform/Picture.h platform/Variant.h platform/PropertyBag.h platform/Host.h
  DESTINATION ${ANIGIF_INCLUDE_DEST}/platform)
install(FILES platform/headless/HeadlessHost.h DESTINATION ${ANIGIF_INCLUDE_DEST}/platform/headless)
install(FILES control/ucAniGIF.h control/Dispatch.h DESTINATION ${ANIGIF_INCLUDE_DEST}/control)
if(ANIGIF_WITH_QT)
  install(FILES qt/AniGifWidget.h qt/AniGifEnums.h DESTINATION ${ANIGIF_INCLUDE_DEST}/qt)
  install(FILES platform/qt/QtControlSite.h DESTINATION ${ANIGIF_INCLUDE_DEST}/platform/qt)
  install(FILES control/ShownPicture.h DESTINATION ${ANIGIF_INCLUDE_DEST}/control)
endif()

install(EXPORT anigifTargets NAMESPACE anigif:: DESTINATION ${ANIGIF_CMAKE_DEST})
set(ANIGIF_HAVE_QT ${ANIGIF_WITH_QT})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/anigifConfig.cmake.in
  ${PROJECT_BINARY_DIR}/anigifConfig.cmake INSTALL_DESTINATION ${ANIGIF_CMAKE_DEST})
# Until 1.0 every minor version may break its users, and 0.2 did: the headers
# moved under <anigif/...>, the classes into the anigif namespace, and one
# error constant changed. So a request for 0.1 does not accept 0.2; a request
# for 0.2 accepts any 0.2.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/anigifConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/anigifConfig.cmake ${PROJECT_BINARY_DIR}/anigifConfigVersion.cmake
  DESTINATION ${ANIGIF_CMAKE_DEST})
if(ANIGIF_WITH_TESTS)
  add_test(NAME package_version_rule COMMAND ${CMAKE_COMMAND}
    -DVERSION_FILE=${PROJECT_BINARY_DIR}/anigifConfigVersion.cmake
    -P ${PROJECT_SOURCE_DIR}/cmake/CheckVersionRule.cmake)
endif()

# The Debian packages, split as Debian splits a library (cpack -G DEB in the
# build): one package for each group below, each with its copyright and
# changelog in /usr/share/doc/<package>. CPack indents the descriptions'
# lines and turns an empty one into the paragraph mark. What the binaries link at run time
# comes from dpkg-shlibdeps; the development package names the -dev packages
# a consumer's find_package(anigif) looks for.
set(_anigif_packages dev tool)
set(_anigif_dev_package libanigif-dev)
set(_anigif_tool_package anigif)
if(ANIGIF_WITH_QT)
  list(APPEND _anigif_packages qml designer)
  set(_anigif_qml_package qml6-module-anigif)
  set(_anigif_designer_package anigif-designer-plugin)
endif()
set(_anigif_dev_components libraries development)
set(_anigif_tool_components tools)
set(_anigif_qml_components qml)
set(_anigif_designer_components designer)

set(_anigif_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${PROJECT_SOURCE_DIR}/packaging/debian/anigif.1)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  OUTPUT_FILE ${_anigif_changelog} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/anigif.1
  OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/anigif.1.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/anigif.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
foreach(_group IN LISTS _anigif_packages)
  list(GET _anigif_${_group}_components 0 _component)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${_anigif_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_anigif_${_group}_package} COMPONENT ${_component})
  foreach(_c IN LISTS _anigif_${_group}_components)
    string(TOUPPER ${_c} _C)
    set(CPACK_COMPONENT_${_C}_GROUP ${_group})
  endforeach()
  string(TOUPPER ${_group} _G)
  set(CPACK_DEBIAN_${_G}_PACKAGE_NAME ${_anigif_${_group}_package})
  set(CPACK_DEBIAN_${_G}_FILE_NAME DEB-DEFAULT)
endforeach()

set(CPACK_PACKAGE_NAME "anigif")
set(CPACK_PACKAGE_VENDOR "anigif")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(ANIGIF_PACKAGE_CONTACT "anigif developers <anigif@example.org>" CACHE STRING
    "The Maintainer of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${ANIGIF_PACKAGE_CONTACT}")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE anigif)

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "animated-GIF player control for C++ (development files)
ucAniGIF plays GIF87a and GIF89a animations: it decodes the stream itself,
composes each frame with its disposal and transparency, scales and mirrors
it, and plays it with per-frame delays and a loop count.

This package holds the headers, the static libraries and the CMake package
(find_package(anigif)), with the headless host and the Qt widget.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "")
if(ANIGIF_WITH_QT)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qt6-base-dev")
  set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "${_anigif_qml_package}, ${_anigif_designer_package}")
endif()

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line tool of the anigif animated-GIF player
anigif prints the frames a GIF holds as JSON, plays an animation without a
window and writes every frame it shows as a PNG, and writes back the GIF the
player hands over for one frame.")

set(CPACK_DEBIAN_QML_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_QML_DESCRIPTION "animated-GIF player as a Qt Quick element
The QML module AniGif, with its element AnimatedGif: the anigif player in a
Qt Quick scene (import AniGif). It plays GIF87a and GIF89a animations with
per-frame delays, a loop count, five stretch modes and mirroring.")

set(CPACK_DEBIAN_DESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DESIGNER_DESCRIPTION "animated-GIF player widget for Qt Designer
The Qt Designer plugin of the anigif player: its widget, AniGifWidget, in
Designer's widget box, to place in forms and set up in the property editor.")
set(CPACK_DEBIAN_DESIGNER_PACKAGE_ENHANCES "designer-qt6")
include(CPack)
