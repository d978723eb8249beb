# `cmake --install` (make install, and the Debian package): the program, stripped in a Release
# build, its manual page, bash completion, the systemd unit of a probe and the Prometheus rules.
include(GNUInstallDirs)
if(TARGET quorvane)
    if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
        # As `cmake --install --strip` would; CMAKE_INSTALL_DO_STRIP=0 keeps the symbols.
        install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()")
    endif()
    install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The sections a stripped program needs no more, as dh_strip leaves them out (the build
    # id stays, for the debug symbols).
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvane\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()")

    # gzip -n: no name or time stamp, so that the same page makes the same file.
    set(QUORVANE_MAN_GZ ${CMAKE_BINARY_DIR}/quorvane.1.gz)
    add_custom_command(OUTPUT ${QUORVANE_MAN_GZ}
                       COMMAND sh -c "gzip -9n -c '${CMAKE_SOURCE_DIR}/man/quorvane.1' > '${QUORVANE_MAN_GZ}'"
                       DEPENDS ${CMAKE_SOURCE_DIR}/man/quorvane.1 VERBATIM)
    add_custom_target(quorvane_manual ALL DEPENDS ${QUORVANE_MAN_GZ})
    add_dependencies(quorvane quorvane_manual)
    install(FILES ${QUORVANE_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    install(FILES ${CMAKE_SOURCE_DIR}/contrib/bash-completion/quorvane
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

    # The unit names the program where this installation puts it; the prefix is known only
    # at install time (cmake --install --prefix).
    set(QUORVANE_UNIT ${CMAKE_SOURCE_DIR}/contrib/systemd/quorvane@.service)
    install(CODE "
        file(READ \"${QUORVANE_UNIT}\" unit)
        string(REPLACE \"/usr/bin/quorvane\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvane\"
               unit \"\${unit}\")
        file(WRITE \"${CMAKE_BINARY_DIR}/unit/quorvane@.service\" \"\${unit}\")
        file(INSTALL \"${CMAKE_BINARY_DIR}/unit/quorvane@.service\"
             DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")

    install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
    if(EXISTS ${CMAKE_SOURCE_DIR}/contrib/prometheus/quorvane.rules.yml)
        install(FILES ${CMAKE_SOURCE_DIR}/contrib/prometheus/quorvane.rules.yml
                DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
    endif()
endif()
