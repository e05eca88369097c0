# Installing Kivero and packing it as a Debian package.
#
# Installed layout (under the prefix, /usr for the package):
#   bin/kivero, bin/kivero-cli, bin/kivero-service
#   lib/kivero/libkvencrypt.so        private: loaded by file name with dlopen
#                                     through each program's RUNPATH
#                                     $ORIGIN/../lib/kivero
#   share/applications/kivero.desktop
#   share/icons/hicolor/{scalable,256x256}/apps/kivero.{svg,png}
#   share/metainfo/org.kivero.Kivero.metainfo.xml
#
# kivero and libkvencrypt.so carry their own install() lines at the end of
# their folders' CMake files; the tools' lines and the desktop files are here.
# `cpack -G DEB` in the build folder makes kivero_<version>_<arch>.deb, whose
# Depends come from dpkg-shlibdeps (package dpkg-dev).

set(KV_APP_ID "org.kivero.Kivero")
set(kv_packaging_dir ${CMAKE_CURRENT_LIST_DIR}/../packaging)

# The command-line tools load the same private library as the program.
foreach(tool kivero-cli kivero-service)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/kivero")
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
  endif()
endforeach()

# kivero.png is kivero.svg drawn at 256x256 (rsvg-convert -w 256 -h 256
# kivero.svg -o kivero.png, package librsvg2-bin), kept in the repository so
# that building needs no SVG renderer.
if(TARGET kivero)
  install(FILES ${kv_packaging_dir}/kivero.desktop DESTINATION share/applications)
  install(FILES ${kv_packaging_dir}/kivero.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${kv_packaging_dir}/kivero.png DESTINATION share/icons/hicolor/256x256/apps)
  install(FILES ${kv_packaging_dir}/${KV_APP_ID}.metainfo.xml DESTINATION share/metainfo)
endif()

# The installed tree, checked from a temporary prefix: files in place, the
# library found by the installed programs, the desktop files valid.
if(KV_BUILD_TESTS AND TARGET kivero)
  add_test(NAME install_tree
    COMMAND bash ${kv_packaging_dir}/check-install ${CMAKE_BINARY_DIR} ${KV_APP_ID})
  set_tests_properties(install_tree PROPERTIES LABELS "gui" TIMEOUT 120
    ENVIRONMENT "TZ=UTC;QT_QPA_PLATFORM=offscreen")
endif()

# --- Debian package
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kivero")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kivero")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Private notes and sign-in records in one encrypted notebook")
set(CPACK_PACKAGE_DESCRIPTION
  "Kivero keeps notes and sign-in records in one encrypted SQLite notebook file, with rendered Markdown, restorable history, tags and views, CSV exchange and two-way sync with a notebook service. Also ships kivero-cli and the reference notebook service kivero-service.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The build carries debug information; the package does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kivero developers <kivero@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins are loaded at run time, so no linked library names
# them, and Qt itself only recommends them; without them no window opens.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# On a Chinese locale (or when chosen) the window is in Chinese: without a
# CJK font its texts draw as empty boxes, and Qt's own dialog texts come from
# Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
include(CPack)
