# Installing Kivero and packing it as a Debian package.
#
# Installed layout (under the prefix, /usr for the package):
#   bin/kivero, bin/kivero-cli, bin/kivero-service
#   lib/<multiarch>/kivero/libkvencrypt.so
#                                     private (KV_PRIVATE_LIBDIR): loaded by
#                                     file name with dlopen through each
#                                     program's RUNPATH $ORIGIN/../lib/...;
#                                     not in the loader's cache, so the
#                                     package runs no ldconfig
#   share/applications/kivero.desktop
#   share/icons/hicolor/{scalable,256x256}/apps/kivero.{svg,png}
#   share/metainfo/org.kivero.kivero.metainfo.xml
#   share/man/man1/{kivero,kivero-cli,kivero-service}.1.gz
#   share/bash-completion/completions/kivero-cli
#   share/zsh/vendor-completions/_kivero-cli
#   share/fish/vendor_completions.d/kivero-cli.fish
#   share/doc/kivero/{copyright,changelog.gz}
#   share/lintian/overrides/kivero
#
# kivero and libkvencrypt.so carry their own install() lines at the end of
# their folders' CMake files; the tools' lines and the desktop files are here.
# `cpack -G DEB` in the build folder makes kivero_<version>_<arch>.deb, whose
# Depends come from dpkg-shlibdeps (package dpkg-dev).

set(KV_APP_ID "org.kivero.kivero")
# Where software centres fetch the screenshots the metainfo lists: the
# pictures of docs/screenshots (the README's), published under this address.
set(KV_SCREENSHOT_URL "https://kivero.example.org/screenshots" CACHE STRING
    "Address under which docs/screenshots/*.png are published, for the AppStream metainfo")
set(kv_packaging_dir ${CMAKE_CURRENT_LIST_DIR}/../packaging)
configure_file(${kv_packaging_dir}/${KV_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${KV_APP_ID}.metainfo.xml @ONLY)

# The command-line tools load the same private library as the program.
foreach(tool kivero-cli kivero-service)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${KV_PRIVATE_LIBDIR}")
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
  install(FILES ${CMAKE_BINARY_DIR}/${KV_APP_ID}.metainfo.xml DESTINATION share/metainfo)
endif()

# --- manual pages: scdoc turns each docs/man/NAME.1.scd into roff, gzip -9n
# packs it the way Debian ships manual pages (no name or time in the header,
# so the package is the same on every build).
find_program(KV_SCDOC scdoc)
find_program(KV_GZIP gzip)
if(NOT KV_SCDOC OR NOT KV_GZIP)
  message(FATAL_ERROR "scdoc and gzip build the manual pages (Debian packages scdoc, gzip)")
endif()
set(kv_man_dir ${CMAKE_BINARY_DIR}/man)
set(kv_man_pages)
foreach(page kivero kivero-cli kivero-service)
  set(src ${CMAKE_CURRENT_LIST_DIR}/../docs/man/${page}.1.scd)
  set(roff ${kv_man_dir}/${page}.1)
  add_custom_command(OUTPUT ${roff} ${roff}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kv_man_dir}
    COMMAND sh -c "\"$1\" <\"$2\" >\"$3\" && \"$4\" -9nc \"$3\" >\"$3.gz\"" kv-man ${KV_SCDOC} ${src} ${roff} ${KV_GZIP}
    DEPENDS ${src}
    COMMENT "Manual page ${page}(1)"
    VERBATIM)
  list(APPEND kv_man_pages ${roff}.gz)
endforeach()
add_custom_target(kivero_man ALL DEPENDS ${kv_man_pages})
install(FILES ${kv_man_pages} DESTINATION share/man/man1)

# --- shell completion of kivero-cli, in each shell's folder for packaged
# completions
set(kv_completion_dir ${kv_packaging_dir}/completion)
install(FILES ${kv_completion_dir}/kivero-cli.bash DESTINATION share/bash-completion/completions RENAME kivero-cli)
install(FILES ${kv_completion_dir}/_kivero-cli DESTINATION share/zsh/vendor-completions)
install(FILES ${kv_completion_dir}/kivero-cli.fish DESTINATION share/fish/vendor_completions.d)

# --- the package's own documents: the copyright file, the changelog
# (compressed, as Debian ships it) and lintian's notes on what it reports
# about code that is not Kivero's own
set(kv_debian_dir ${kv_packaging_dir}/debian)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND sh -c "\"$1\" -9nc \"$2\" >\"$3\"" kv-gzip ${KV_GZIP} ${kv_debian_dir}/changelog ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${kv_debian_dir}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(kivero_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${kv_debian_dir}/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION share/doc/kivero)
install(FILES ${kv_debian_dir}/lintian-overrides DESTINATION share/lintian/overrides RENAME kivero)

# The installed tree, checked from a temporary prefix: files in place, the
# library found by the installed programs, the desktop files valid.
if(KV_BUILD_TESTS AND TARGET kivero)
  add_test(NAME install_tree
    COMMAND bash ${kv_packaging_dir}/check-install ${CMAKE_BINARY_DIR} ${KV_APP_ID} ${KV_PRIVATE_LIBDIR})
  set_tests_properties(install_tree PROPERTIES LABELS "gui" TIMEOUT 120
    ENVIRONMENT "TZ=UTC;QT_QPA_PLATFORM=offscreen")
endif()
# The completion scripts: syntax, bash's answers in a small folder, and the
# commands and options of bash and fish against kivero-cli's own --help.
if(KV_BUILD_TESTS AND TARGET kivero-cli)
  add_test(NAME shell_completion
    COMMAND bash ${kv_packaging_dir}/check-completion $<TARGET_FILE:kivero-cli>)
  set_tests_properties(shell_completion PROPERTIES LABELS "cli" TIMEOUT 120)
endif()

# --- Debian package
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kivero")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kivero")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop notebook for private notes and sign-in records")
# The extended description (CPack puts the summary before it): lines of at
# most 80 characters, an empty line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION "Kivero keeps notes and sign-in records in SQLite notebook files, with
rendered Markdown, a restorable history of every record, tags and views,
CSV exchange and two-way sync with a notebook service.

Documents, account names and account passwords are encrypted; titles,
links, tags and password hints are only lightly coded and can be read by
anyone who has the file.

The package also holds kivero-cli, which works on notebooks from a terminal
or a script, and kivero-service, the reference notebook service.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The build carries debug information; the package does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kivero developers <kivero@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins are loaded at run time, so no linked library names
# them, and Qt itself only recommends them; without them no window opens.
# libcurl too is opened at run time, by the calls that talk to a service.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcurl4")
# On a Chinese locale (or when chosen) the window is in Chinese: without a
# CJK font its texts draw as empty boxes, and Qt's own dialog texts come from
# Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
include(CPack)
