# The Debian package: where everything goes under /usr, and CPack's settings. Included by the
# top-level CMakeLists when HARLOX_PACKAGE is on (scripts/package.sh); the plug-in folders are then
# lib/vst3 and lib/lv2 under the prefix.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
find_program(CONVERT convert REQUIRED) # ImageMagick

set(harlox_packaging "${PROJECT_SOURCE_DIR}/packaging")
set(harlox_generated "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${harlox_generated}")

# The renderer's manual page from its --help, and the changelog, compressed as Debian wants them.
add_custom_command(OUTPUT "${harlox_generated}/harlox-render.1.gz"
    COMMAND ${HELP2MAN} --no-info --section=1 --name "run audio files through the Harlox harmoniser"
            --output "${harlox_generated}/harlox-render.1" $<TARGET_FILE:harlox-render>
    COMMAND ${GZIP} -9nf "${harlox_generated}/harlox-render.1"
    DEPENDS harlox-render
    VERBATIM)
add_custom_command(OUTPUT "${harlox_generated}/changelog.gz"
    COMMAND ${GZIP} -9nc "${harlox_packaging}/changelog" > "${harlox_generated}/changelog.gz"
    DEPENDS "${harlox_packaging}/changelog")
# Harlox Key's icon is Harlox's in other colours, told apart in a menu; no date in it, so that the
# same sources give the same package.
add_custom_command(OUTPUT "${harlox_generated}/harlox-key.png"
    COMMAND ${CONVERT} "${harlox_packaging}/harlox.png" -modulate 100,100,150 -strip
            -define png:exclude-chunks=date,time "${harlox_generated}/harlox-key.png"
    DEPENDS "${harlox_packaging}/harlox.png"
    VERBATIM)
add_custom_target(harlox_package_files ALL
    DEPENDS "${harlox_generated}/harlox-render.1.gz" "${harlox_generated}/changelog.gz" "${harlox_generated}/harlox-key.png")

install(FILES "${harlox_packaging}/harlox.desktop" "${harlox_packaging}/harlox-key.desktop" DESTINATION share/applications)
install(FILES "${harlox_packaging}/harlox.png" "${harlox_generated}/harlox-key.png" DESTINATION share/icons/hicolor/256x256/apps)
install(FILES "${harlox_generated}/harlox-render.1.gz" DESTINATION share/man/man1)
install(FILES "${harlox_packaging}/copyright" "${harlox_generated}/changelog.gz" DESTINATION share/doc/harlox)

# Shipped binaries carry no symbols: the plug-ins' shared objects as well as the programs.
install(CODE [[
    file(GLOB_RECURSE harlox_installed LIST_DIRECTORIES false "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*")
    foreach(file IN LISTS harlox_installed)
        if(file MATCHES "\\.so$" OR file MATCHES "/bin/[^/]+$")
            execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note "${file}"
                            RESULT_VARIABLE stripped)
            if(NOT stripped EQUAL 0)
                message(FATAL_ERROR "cannot strip ${file}")
            endif()
        endif()
    endforeach()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME harlox)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Zu Audio")
set(CPACK_PACKAGE_CONTACT "Zu Audio <support@zu-audio.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-voice harmoniser plug-ins Harlox and Harlox Key (VST3, LV2, standalone)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Harlox thickens a voice or an instrument: it adds a low voice, one semitone
to an octave below the input, and a high voice, one semitone to an octave
above, each with its own level, mixed against the latency-aligned dry signal.

Harlox Key hears the sung note and adds a low and a high voice a chosen
number of steps away in the song's key and scale, so that the harmony follows
the melody.

This package holds both as VST3 and LV2 plug-ins and standalone applications,
and harlox-render, which runs audio files through Harlox's processor.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zu-audio.com/plugins/harlox")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON) # the renderer; the install step above strips the rest
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_SOURCE_DIR}/dist")
include(CPack)
