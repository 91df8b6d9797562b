# The desktop: the thumbnailer's scaling, the programs, manual pages, completion, file type,
# desktop entry, icons, AppStream metadata, and the Debian package. Every path is below the install
# prefix (GNUInstallDirs), so any prefix and DESTDIR work.
include(GNUInstallDirs)

pkg_check_modules(KIVO_SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
target_link_libraries(kivo_tools PUBLIC PkgConfig::KIVO_SWSCALE)

# The name the desktop knows the player by: its desktop entry, icon and AppStream component.
set(KIVO_APP_ID example.kivo.ZivaRaro)
set(KIVO_DESKTOP_OUT ${CMAKE_BINARY_DIR}/desktop)

install(TARGETS ZivaRaro kivo_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kivo_runtime)

# The icon: the end picture's film reel, drawn at build time.
add_library(kivo_desktop STATIC ${CMAKE_SOURCE_DIR}/desktop/reel_icon.cpp)
target_include_directories(kivo_desktop PUBLIC ${CMAKE_SOURCE_DIR})
add_executable(kivo_make_icons ${CMAKE_SOURCE_DIR}/desktop/make_icons.cpp)
target_link_libraries(kivo_make_icons PRIVATE kivo_desktop kivo_tools)
set(KIVO_ICON_FILES "")
foreach(size 48 128 256)
  list(APPEND KIVO_ICON_FILES ${KIVO_DESKTOP_OUT}/icons/${size}x${size}/apps/${KIVO_APP_ID}.png)
endforeach()
list(APPEND KIVO_ICON_FILES ${KIVO_DESKTOP_OUT}/icons/scalable/apps/${KIVO_APP_ID}.svg)
add_custom_command(OUTPUT ${KIVO_ICON_FILES}
  COMMAND kivo_make_icons ${KIVO_DESKTOP_OUT}/icons ${KIVO_APP_ID}
  DEPENDS kivo_make_icons
  COMMENT "Drawing the icons"
  VERBATIM)

# The manual pages and kivo's bash completion are made at build time from the tool's own command
# definitions and the player's help text (kivo_docs, into KIVO_DOCS_DIR); the player's completion
# offers movies and folders.
set(KIVO_MANUALS_OUT ${KIVO_DOCS_DIR})

# The package's documents: Debian wants the copyright and a compressed changelog in its doc folder.
configure_file(${CMAKE_SOURCE_DIR}/desktop/${KIVO_APP_ID}.metainfo.xml ${KIVO_DESKTOP_OUT}/${KIVO_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/desktop/changelog.in ${KIVO_DESKTOP_OUT}/changelog @ONLY)
add_custom_command(OUTPUT ${KIVO_DESKTOP_OUT}/changelog.gz
  COMMAND gzip -9nc ${KIVO_DESKTOP_OUT}/changelog > ${KIVO_DESKTOP_OUT}/changelog.gz
  DEPENDS ${KIVO_DESKTOP_OUT}/changelog
  VERBATIM)
# Manual pages are installed compressed, as man finds them and Debian wants them.
foreach(page kivo ZivaRaro)
  add_custom_command(OUTPUT ${KIVO_DESKTOP_OUT}/${page}.1.gz
    COMMAND gzip -9nc ${KIVO_MANUALS_OUT}/${page}.1 > ${KIVO_DESKTOP_OUT}/${page}.1.gz
    DEPENDS kivo_docs ${KIVO_MANUALS_OUT}/${page}.1
    VERBATIM)
endforeach()
add_custom_target(kivo_desktop_files ALL DEPENDS ${KIVO_ICON_FILES} ${KIVO_DESKTOP_OUT}/kivo.1.gz
  ${KIVO_DESKTOP_OUT}/ZivaRaro.1.gz ${KIVO_DESKTOP_OUT}/changelog.gz)

install(FILES ${KIVO_DESKTOP_OUT}/kivo.1.gz ${KIVO_DESKTOP_OUT}/ZivaRaro.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kivo_runtime)
install(FILES ${KIVO_MANUALS_OUT}/kivo.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME kivo COMPONENT kivo_runtime)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/ZivaRaro.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME ZivaRaro COMPONENT kivo_runtime)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/kivo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  COMPONENT kivo_runtime)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/${KIVO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT kivo_runtime)
install(FILES ${KIVO_DESKTOP_OUT}/${KIVO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT kivo_runtime)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/kivo.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers
  COMPONENT kivo_runtime)
install(DIRECTORY ${KIVO_DESKTOP_OUT}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
  COMPONENT kivo_runtime)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/copyright ${KIVO_DESKTOP_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT kivo_runtime)

if(TARGET test_desktop)
  target_link_libraries(test_desktop PRIVATE kivo_desktop)
  add_dependencies(test_desktop kivo_desktop_files kivo_shared example_decode_y4m)
  target_compile_definitions(test_desktop PRIVATE "KIVO_APP_ID=\"${KIVO_APP_ID}\""
    "KIVO_C_COMPILER=\"${CMAKE_C_COMPILER}\"" "KIVO_SANITIZE_FLAGS=\"${KIVO_SANITIZE_FLAGS}\"")
endif()

# The Debian package (`make deb`): one package of everything installed, whatever other parts of the
# build add (the GStreamer plugin among them), with its dependencies from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VERSION ${KIVO_LIBRARY_VERSION})
set(CPACK_PACKAGE_CONTACT "The Kivo developers <kivo@kivo.example>")
set(CPACK_PACKAGE_VENDOR "The Kivo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player, library and tool for Kivo movies")
set(CPACK_PACKAGE_DESCRIPTION "ZivaRaro plays Kivo movies (.kvo) with their sound; libkivo decodes them\nfor other programs; the kivo tool inspects, decodes and encodes them and\nmakes the thumbnails file managers show.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://kivo.example)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The library's cache is refreshed by dpkg's trigger once for all packages of a run, so the package
# has no maintainer scripts (it installs into a root without a shell too); the shlibs file tells
# programs built against libkivo which package to depend on.
configure_file(${CMAKE_SOURCE_DIR}/desktop/shlibs.in ${KIVO_DESKTOP_OUT}/shlibs @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/desktop/triggers ${KIVO_DESKTOP_OUT}/shlibs)
include(CPack)
