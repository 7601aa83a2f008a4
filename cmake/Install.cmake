# The installed tree (`cmake --install build/dev --prefix P`) and its Debian
# package (`cpack -G DEB` in the build folder):
#   P/bin/miravel                         link to the program
#   P/lib/miravel/                        the program, the App and web libraries (and the engines beside it)
#   P/share/miravel/tex/helper/           the formula renderer's script and its pinned node_modules
#   P/share/applications, icons, metainfo what the desktop reads
# The program finds everything relative to its own folder. The stand-ins stand
# for what a deployment brings (engines, service): installed with
# -DORVANTA_INSTALL_STANDINS=ON, or on request as the "standins" component
# (`cmake --install build/dev --component standins`).
include(GNUInstallDirs)

option(ORVANTA_INSTALL_STANDINS "Install the stand-in engines and service with the application" OFF)

install(TARGETS dorvik App AppWebEngine
  RUNTIME DESTINATION ${ORVANTA_INSTALL_APP_DIR}
  LIBRARY DESTINATION ${ORVANTA_INSTALL_APP_DIR})
# The launcher on the PATH; the program resolves the link to find its own folder.
install(CODE "
  set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${_bin}\")
  file(CREATE_LINK \"../${ORVANTA_INSTALL_APP_DIR}/dorvik\" \"\${_bin}/${ORVANTA_INSTALL_NAME}\" SYMBOLIC)
  message(STATUS \"Installing: \${_bin}/${ORVANTA_INSTALL_NAME}\")")

# The formula renderer with the node_modules `./dev build` put beside it
# (npm ci against its lock file).
install(CODE "
  if(NOT EXISTS \"${ORVANTA_TEX_HELPER_DIR}/node_modules/mathjax-full\")
    message(FATAL_ERROR \"${ORVANTA_TEX_HELPER_DIR}/node_modules is missing: run ./dev build first\")
  endif()")
install(DIRECTORY ${ORVANTA_TEX_HELPER_DIR}/ DESTINATION ${ORVANTA_INSTALL_DATA_DIR}/tex/helper
  PATTERN ".orvanta-lock.sha256" EXCLUDE)

configure_file(${PROJECT_SOURCE_DIR}/packaging/app.desktop.in
  ${PROJECT_BINARY_DIR}/packaging/${ORVANTA_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/app.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/packaging/${ORVANTA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${ORVANTA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${ORVANTA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ORVANTA_APP_ID}.svg)

if(ORVANTA_INSTALL_STANDINS)
  set(_standins_component "Unspecified")
  set(_standins_optional "")
else()
  set(_standins_component "standins")
  set(_standins_optional EXCLUDE_FROM_ALL)
endif()
foreach(_engine gavrin_c lumeo_c)
  if(TARGET ${_engine})
    install(TARGETS ${_engine} LIBRARY DESTINATION ${ORVANTA_INSTALL_APP_DIR}
      COMPONENT ${_standins_component} ${_standins_optional})
  endif()
endforeach()
install(TARGETS orvanta_standin_service RUNTIME DESTINATION ${ORVANTA_INSTALL_APP_DIR}
  COMPONENT ${_standins_component} ${_standins_optional})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/standins/service/files/ DESTINATION ${ORVANTA_INSTALL_DATA_DIR}/standin-files
  COMPONENT ${_standins_component} ${_standins_optional})

# The Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${ORVANTA_INSTALL_NAME}")
set(CPACK_PACKAGE_VENDOR "${ORVANTA_ORGANIZATION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop assistant for legal work")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANTA_ORGANIZATION} <support@orvanta.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
# Dependencies from the libraries the program, App and the web library link
# (cmake/PackageDepends.cmake runs dpkg-shlibdeps on them at packing time).
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake")
set(CPACK_ORVANTA_PRIVATE_LIB_DIR "${CMAKE_BINARY_DIR}/bin")
set(CPACK_ORVANTA_ELF_FILES
  "${CMAKE_BINARY_DIR}/bin/dorvik" "${CMAKE_BINARY_DIR}/bin/libApp.so" "${CMAKE_BINARY_DIR}/bin/libAppWebEngine.so")
# Without a Node on the system the formulas use the managed runtime the app
# downloads; without Qt's translations its dialogs speak English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs, qt6-translations-l10n")
include(CPack)
