# Installation under a system prefix and the Debian package (CPack DEB).
#
# Layout: <prefix>/bin/{OndrelSuite32,ondrel-cli,ondrel-sim}; the shared data
# in <prefix>/share/ondrelsuite32/ (read only; the program writes to the
# user's folders when it runs from there); desktop entry, icons, AppStream
# metainfo, manual pages, the udev rules and ondrel-cli's bash completion in
# the places the system expects.
include(GNUInstallDirs)
set(ONDREL_PKG_DOC_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/doc/ondrelsuite32")

set(ONDREL_APP_ID "org.ondrelsuite32.OndrelSuite32")
set(ONDREL_SHARE_DIR "${CMAKE_INSTALL_DATADIR}/ondrelsuite32")

foreach(_exe OndrelSuite32 ondrel-cli ondrel-sim)
  if(TARGET ${_exe})
    install(TARGETS ${_exe} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The shared data: firmware catalogue, music scripts, interfaces (the
# programmer catalogue; avrdude itself comes from the system), manuals and
# default settings.
foreach(_dir Ondrel_HexFiles Music Interfaces Manuals Settings)
  install(DIRECTORY "${CMAKE_SOURCE_DIR}/data/${_dir}" DESTINATION "${ONDREL_SHARE_DIR}"
          PATTERN ".keep" EXCLUDE)
endforeach()

install(FILES "${CMAKE_SOURCE_DIR}/data/linux/ondrelsuite32.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" RENAME "${ONDREL_APP_ID}.desktop")
install(FILES "${CMAKE_SOURCE_DIR}/data/linux/${ONDREL_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_SOURCE_DIR}/data/linux/${ONDREL_APP_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(_size 16 32 48 64 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/data/linux/icons/${_size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps" RENAME "${ONDREL_APP_ID}.png")
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/data/udev/70-ondrelsuite32.rules" DESTINATION "lib/udev/rules.d")
# Completion of ondrel-cli's commands, options, setting names and ports.
install(FILES "${CMAKE_SOURCE_DIR}/data/linux/ondrel-cli.bash-completion"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME "ondrel-cli")

# The package's maintainer: the name and address in the package's control
# file and in the trailer lines of its changelog. The project has no mail
# address of its own; the default is one in the reserved domain ".invalid"
# (RFC 2606), which belongs to nobody and never reaches a stranger. Whoever
# publishes the package sets theirs: -DONDREL_PACKAGE_MAINTAINER="Name <address>".
set(ONDREL_PACKAGE_MAINTAINER_DEFAULT "OndrelSuite32 developers <maintainers@ondrelsuite32.invalid>")
set(ONDREL_PACKAGE_MAINTAINER "${ONDREL_PACKAGE_MAINTAINER_DEFAULT}"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
# Build folders configured before kept the earlier placeholder in their cache.
if(ONDREL_PACKAGE_MAINTAINER STREQUAL "OndrelSuite32 developers <ondrelsuite32@example.invalid>")
  set(ONDREL_PACKAGE_MAINTAINER "${ONDREL_PACKAGE_MAINTAINER_DEFAULT}" CACHE STRING
      "Maintainer field of the Debian package: Name <address>" FORCE)
endif()
if(NOT ONDREL_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<> @]+@[^<> @]+\\.[^<> @]+>$")
  message(FATAL_ERROR "ONDREL_PACKAGE_MAINTAINER must read 'Name <user@domain>', not '${ONDREL_PACKAGE_MAINTAINER}'")
endif()

# Package documentation: copyright and changelog as Debian expects them. The
# changelog is made from CHANGELOG.md; the step fails when its newest release
# is not the project's version.
set(ONDREL_PKG_DOC_DIR "${CMAKE_BINARY_DIR}/package-doc")
find_program(PYTHON3_EXE python3)
if(PYTHON3_EXE)
  add_custom_command(OUTPUT "${ONDREL_PKG_DOC_DIR}/changelog.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ONDREL_PKG_DOC_DIR}"
    COMMAND ${PYTHON3_EXE} "${CMAKE_SOURCE_DIR}/scripts/debian-changelog.py" "${CMAKE_SOURCE_DIR}/CHANGELOG.md"
            "${ONDREL_PKG_DOC_DIR}/changelog" --package ondrelsuite32 --version "${PROJECT_VERSION}"
            "--maintainer=${ONDREL_PACKAGE_MAINTAINER}"
    COMMAND gzip -9 -n -f "${ONDREL_PKG_DOC_DIR}/changelog"
    DEPENDS "${CMAKE_SOURCE_DIR}/CHANGELOG.md" "${CMAKE_SOURCE_DIR}/scripts/debian-changelog.py"
    COMMENT "Making the package changelog from CHANGELOG.md"
    VERBATIM)
else()
  add_custom_command(OUTPUT "${ONDREL_PKG_DOC_DIR}/changelog.gz"
    COMMAND ${CMAKE_COMMAND} -E echo "python3 is not installed: run scripts/setup-deps, then package again."
    COMMAND ${CMAKE_COMMAND} -E false
    COMMENT "Making the package changelog from CHANGELOG.md")
endif()

# Manual pages of the executables, made from their --help and --version with
# help2man. Not part of the default build: scripts/package builds them.
find_program(HELP2MAN_EXE help2man)
set(ONDREL_MAN_DIR "${CMAKE_BINARY_DIR}/man")
set(ONDREL_MAN_PAGES "")
set(_man_names_OndrelSuite32 "configure and flash Ondrel32 ESCs")
set(_man_names_ondrel-cli "command-line tools for Ondrel32 setup files, HEX files, music and ESCs")
set(_man_names_ondrel-sim "simulated ESCs, interface boxes and flight controllers on pseudo-terminals")
foreach(_exe OndrelSuite32 ondrel-cli ondrel-sim)
  if(NOT TARGET ${_exe})
    continue()
  endif()
  set(_page "${ONDREL_MAN_DIR}/${_exe}.1.gz")
  if(HELP2MAN_EXE)
    add_custom_command(OUTPUT "${_page}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${ONDREL_MAN_DIR}"
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN_EXE} --no-info --no-discard-stderr "--name=${_man_names_${_exe}}"
              "--output=${ONDREL_MAN_DIR}/${_exe}.1" $<TARGET_FILE:${_exe}>
      COMMAND gzip -9 -n -f "${ONDREL_MAN_DIR}/${_exe}.1"
      DEPENDS ${_exe}
      COMMENT "Making the manual page of ${_exe}")
  else()
    add_custom_command(OUTPUT "${_page}"
      COMMAND ${CMAKE_COMMAND} -E echo "help2man is not installed: run scripts/setup-deps, then package again."
      COMMAND ${CMAKE_COMMAND} -E false
      COMMENT "Making the manual page of ${_exe}")
  endif()
  list(APPEND ONDREL_MAN_PAGES "${_page}")
endforeach()
add_custom_target(package_files DEPENDS ${ONDREL_MAN_PAGES} "${ONDREL_PKG_DOC_DIR}/changelog.gz")
install(FILES ${ONDREL_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_SOURCE_DIR}/data/linux/copyright" "${ONDREL_PKG_DOC_DIR}/changelog.gz"
        DESTINATION "${ONDREL_PKG_DOC_INSTALL_DIR}")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ondrelsuite32")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "OndrelSuite32 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure and flash Ondrel32 ESCs")
set(CPACK_PACKAGE_DESCRIPTION
    "OndrelSuite32 reads and writes the settings of Ondrel32 electronic speed\n"
    "controllers, flashes their firmware and tests motors, through 4-way\n"
    "interface boxes, flight controllers with pass-through and direct\n"
    "bootloader links. The package contains the program, the command-line\n"
    "tools ondrel-cli and the bench of simulated devices ondrel-sim.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ONDREL_PACKAGE_MAINTAINER}")
# Library dependencies come from the executables (dpkg-shlibdeps); avrdude is
# a program the GUI runs, which no library scan can find.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "avrdude")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
