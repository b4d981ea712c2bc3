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
  list(APPEND _anigif_libs anigif_platform_qt anigif_qt)
endif()
foreach(_lib IN LISTS _anigif_libs)
  set_property(TARGET ${_lib} PROPERTY EXPORT_NAME ${_lib})
endforeach()

install(TARGETS ${_anigif_libs} EXPORT anigifTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries)
install(TARGETS anigif RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# The headers a consumer includes, as <anigif/control/ucAniGIF.h>, and what
# they include in turn. The parser's, reader's, wrapper's and encoder's
# headers stay inside.
install(FILES base/AniError.h base/BoundedArray.h base/Checked.h DESTINATION ${ANIGIF_INCLUDE_DEST}/base)
install(FILES gif/GifState.h DESTINATION ${ANIGIF_INCLUDE_DEST}/gif)
install(FILES
  platform/Gdi.h platform/Picture.h platform/Variant.h platform/PropertyBag.h platform/Host.h
  DESTINATION ${ANIGIF_INCLUDE_DEST}/platform)
install(FILES platform/headless/HeadlessHost.h DESTINATION ${ANIGIF_INCLUDE_DEST}/platform/headless)
install(FILES control/ucAniGIF.h control/Dispatch.h DESTINATION ${ANIGIF_INCLUDE_DEST}/control)
if(ANIGIF_WITH_QT)
  install(FILES qt/AniGifWidget.h DESTINATION ${ANIGIF_INCLUDE_DEST}/qt)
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

set(CPACK_PACKAGE_NAME "libanigif-dev")
set(CPACK_PACKAGE_VENDOR "anigif")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Animated-GIF player control for C++, with a Qt widget host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "anigif developers <anigif@localhost>")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpng-dev")
if(ANIGIF_HAVE_QT)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-base-dev, libqt6designer6, qt6-declarative-dev")
endif()
include(CPack)
