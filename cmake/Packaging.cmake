# The Debian package (make deb): CPack's DEB generator over the install rules of install.cmake,
# and the files only a package has: /etc/default/quorvane, the copyright and changelog, and
# the maintainer scripts of contrib/debian/.
if(NOT TARGET quorvane)
    return()
endif()

set(QUORVANE_DEBIAN ${CMAKE_SOURCE_DIR}/contrib/debian)

# Component "deb": installed into the package only, never by make install.
install(FILES ${CMAKE_SOURCE_DIR}/contrib/default/quorvane DESTINATION /etc/default
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${QUORVANE_DEBIAN}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT deb EXCLUDE_FROM_ALL)
set(QUORVANE_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${QUORVANE_CHANGELOG_GZ}
                   COMMAND sh -c "gzip -9n -c '${QUORVANE_DEBIAN}/changelog' > '${QUORVANE_CHANGELOG_GZ}'"
                   DEPENDS ${QUORVANE_DEBIAN}/changelog VERBATIM)
add_custom_target(quorvane_changelog ALL DEPENDS ${QUORVANE_CHANGELOG_GZ})
add_dependencies(quorvane quorvane_changelog)
install(FILES ${QUORVANE_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT deb EXCLUDE_FROM_ALL)

# The conffile list, of the files installed under /etc.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/default/quorvane\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen Ethernet station monitor for the terminal")
# Lines of at most 80 columns, as the package tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane is a full-screen, keyboard-driven monitor of the stations on an
Ethernet segment, for an 80x25 terminal: a live grid of every sending station
with its packets, kilobytes or share of the traffic, the network totals, a
packets-per-second chart and names for the stations. It captures live from
an interface (libpcap), replays capture files, or counts traffic of its own
making.
.
Its counters can be kept in a file for the Prometheus node exporter; the
package holds a systemd service for one such probe per interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The default component, then the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};quorvane;Unspecified;/"
                                 "${CMAKE_BINARY_DIR};quorvane;deb;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps gives the libraries' packages: libpcap0.8, libsystemd0, libmicrohttpd12 (the
# metrics endpoint) and the others; the package test holds it to them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# postinst makes the probes' group with addgroup.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin, ieee-data")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/debian/conffiles ${QUORVANE_DEBIAN}/postinst ${QUORVANE_DEBIAN}/prerm
    ${QUORVANE_DEBIAN}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
