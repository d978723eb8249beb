# `cmake --install`: the program and its manual page.
include(GNUInstallDirs)
if(TARGET quorvane)
    install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_SOURCE_DIR}/man/quorvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
