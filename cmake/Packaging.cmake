# The release packages, made with CPack (scripts/package runs it): from the Linux build a
# tarball and a .deb, from the Windows cross build a zip. Each holds the licence and the
# notices of the runtime libraries linked into the static binaries.
#
# Two layouts from one set of install rules: the .deb (and a plain `cmake --install`)
# takes the system's (bin, share/man/man1/sequr.1.gz, share/doc/sequr/copyright); the
# archives take component "archive", the program beside its manual page, LICENSE,
# NOTICES and README, which only CPack installs.

option(SEQUR_STATIC "Link the program with -static, so that it needs no shared library" OFF)
if(SEQUR_STATIC)
  target_link_options(sequr PRIVATE -static)
endif()

# The .deb's copyright file: the licence, then the notices.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
file(READ ${PROJECT_SOURCE_DIR}/NOTICES notices_text)
file(WRITE ${PROJECT_BINARY_DIR}/copyright
     "sequr ${PROJECT_VERSION}\n\n${licence_text}\n\n${notices_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
             ${PROJECT_SOURCE_DIR}/NOTICES ${PROJECT_SOURCE_DIR}/man/sequr.1)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page compressed, as Debian installs manual pages.
file(ARCHIVE_CREATE OUTPUT ${PROJECT_BINARY_DIR}/sequr.1.gz
     PATHS ${PROJECT_SOURCE_DIR}/man/sequr.1 FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
install(FILES ${PROJECT_BINARY_DIR}/sequr.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(TARGETS sequr RUNTIME DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES LICENSE NOTICES README.md DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
if(NOT WIN32)
  install(FILES man/sequr.1 DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(package_system win64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(package_system Linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_NAME sequr)
set(CPACK_PACKAGE_VENDOR "The sequr authors")
set(CPACK_PACKAGE_FILE_NAME sequr-${PROJECT_VERSION}-${package_system})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Re-sequences nuclear-reaction data files in the EXFOR exchange format")
set(CPACK_PACKAGE_DESCRIPTION
    "sequr reads an EXFOR transmission (80-column records of entries, subentries and\n"
    "their BIB, COMMON and DATA sections) and writes a copy with fresh identification\n"
    "columns, recounted N1 and N2 fields, closing-record counts and completed dates.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME sequr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # sequr_VERSION_amd64.deb
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The sequr authors")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)  # the .deb's; the archives have no prefix

# Which install rules each generator takes (read when CPack runs the generator).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackLayout.cmake)
# The .deb installs as one whole, which leaves out the rules EXCLUDE_FROM_ALL; an
# archive installs component "archive" alone, into one file.
file(WRITE ${PROJECT_BINARY_DIR}/CPackLayout.cmake [=[
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL archive)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
]=])
include(CPack)
