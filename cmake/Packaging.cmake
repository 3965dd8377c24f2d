# The Debian package. After the build, `cpack -G DEB` in the build folder
# writes parlanda_<version>_<arch>.deb:
#   /usr/lib/parlanda/        the program folder, laid out as dist/ is
#   /usr/bin/parlanda, /usr/bin/parlanda-cli   links into it
#   the desktop entry, its icons, the AppStream metadata, the manual pages,
#   /usr/share/doc/parlanda/ (copyright, changelog)
#   /usr/lib/parlanda/debian-package   the marker of the package's folder
#
# The program folder's own install rules stay relative to the prefix, so that
# `cmake --install build --prefix DIR` writes the dist layout under DIR; the
# package installs them with the prefix /usr/lib/parlanda. What only the
# system install needs is the component "system", left out of a plain
# install (install it with --component system, into the real /usr).
#
# parlanda-cli is installed into the program folder by its own rule; the
# package adds its link and manual page.
#
# The marker file tells the program that it runs from the package's folder,
# which it then never writes to: every user, root too, gets a per-user
# program folder. It is the component "package", which only the package
# installs: neither dist/ nor any `cmake --install` has it.

set(PARLANDA_PACKAGE_PROGRAM_DIR "/usr/lib/parlanda")
set(packaging "${PROJECT_SOURCE_DIR}/packaging")
set(generated "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${generated}")

# Manual pages and the changelog, compressed as Debian wants them.
configure_file("${packaging}/changelog.in" "${generated}/changelog" @ONLY)
set(compressed)
# The Italian manual pages go to generated/it/, beside the English ones.
file(MAKE_DIRECTORY "${generated}/it")
foreach(source "${generated}/changelog" "${packaging}/parlanda.1" "${packaging}/parlanda-cli.1"
        "${packaging}/it/parlanda.1" "${packaging}/it/parlanda-cli.1")
  get_filename_component(name "${source}" NAME)
  get_filename_component(folder "${source}" DIRECTORY)
  set(output "${generated}/${name}.gz")
  if(folder STREQUAL "${packaging}/it")
    set(output "${generated}/it/${name}.gz")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${source}" "${output}"
    DEPENDS "${source}"
    VERBATIM)
  list(APPEND compressed "${output}")
endforeach()
add_custom_target(parlanda_packaging_files ALL DEPENDS ${compressed})

set(system COMPONENT system EXCLUDE_FROM_ALL)
install(FILES "${packaging}/parlanda.desktop" DESTINATION /usr/share/applications ${system})
install(DIRECTORY "${packaging}/icons/" DESTINATION /usr/share/icons ${system})
install(FILES "${packaging}/org.example.parlanda.metainfo.xml" DESTINATION /usr/share/metainfo
        ${system})
install(FILES "${packaging}/copyright" "${generated}/changelog.gz"
        DESTINATION /usr/share/doc/parlanda ${system})
install(FILES "${generated}/parlanda.1.gz" DESTINATION /usr/share/man/man1 ${system})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
  file(CREATE_LINK ../lib/parlanda/Parlanda \"\$ENV{DESTDIR}/usr/bin/parlanda\" SYMBOLIC)
" ${system})
install(FILES "${generated}/parlanda-cli.1.gz" DESTINATION /usr/share/man/man1 ${system})
install(FILES "${generated}/it/parlanda.1.gz" "${generated}/it/parlanda-cli.1.gz"
        DESTINATION /usr/share/man/it/man1 ${system})
install(FILES "${packaging}/debian-package" DESTINATION . COMPONENT package EXCLUDE_FROM_ALL)

# In the package's program folder the links of Data/ to the encoder and
# decoder in /usr/bin are relative, as links within /usr should be. They
# replace the absolute ones made by the rule in tools/, which runs before.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"${PARLANDA_PACKAGE_PROGRAM_DIR}\")
    foreach(tool \"${PARLANDA_OGGENC}\" \"${PARLANDA_OGGDEC}\")
      get_filename_component(name \"\${tool}\" NAME)
      file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/Data\" \"\${tool}\")
      file(CREATE_LINK \"\${target}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/Data/\${name}.exe\" SYMBOLIC)
    endforeach()
  endif()
")
install(CODE "
  file(CREATE_LINK ../lib/parlanda/parlanda-cli \"\$ENV{DESTDIR}/usr/bin/parlanda-cli\" SYMBOLIC)
" ${system})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parlanda)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Gruppo Parlanda")
set(CPACK_PACKAGE_CONTACT "Gruppo Parlanda <errori@parlanda.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make and convert voice packs for TomTom navigation devices")
# The control file takes the lines as they are: each under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
Parlanda makes a voice pack for TomTom navigation devices (data<N>.chk
and data<N>.vif) from 59 WAV recordings, converts a pack for TomTom
GO/Navigator or TomTom Mobile, and extracts the prompts of a pack as Ogg
or WAV files. It speaks Italian, or English under any other language.]])
set(CPACK_PACKAGING_INSTALL_PREFIX "${PARLANDA_PACKAGE_PROGRAM_DIR}")
set(CPACK_STRIP_FILES ON)
# The program folder (no component) and the system files, in one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified system package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://parlanda.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The encoder and decoder that Data/ links to, the window's font and Qt's own
# Italian texts for its dialogs; the libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "vorbis-tools, fonts-dejavu-extra, qt6-translations-l10n")

include(CPack)
