# Installation and the Debian package.
#
#   cmake --install <build> --prefix <dir>   the programs, manual pages and
#                                            the sysop's documents
#   cpack --config <build>/CPackConfig.cmake morvanti_<version>_<arch>.deb
#
include(GNUInstallDirs)

install(TARGETS morvanti morvanti-nc morvanti-edit morvanti-pack
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES man/morvanti.1 man/morvanti-nc.1 man/morvanti-edit.1 man/morvanti-pack.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(MORVANTI_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvanti)
# The sysop's documents and the samples: the question pack, the help text, a
# chain file for trying the door and made-up users for a trial directory.
install(FILES docs/MORVANTI.DOC docs/serial-door.md docs/bbs-setup.md docs/stdio-door.md
              samples/questions.pack samples/MORVANTI.HLP samples/CHAIN.TXT samples/users.txt
        DESTINATION ${MORVANTI_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvanti)
set(CPACK_PACKAGE_VENDOR "Morvanti developers")
set(CPACK_PACKAGE_CONTACT "Morvanti developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "dating and compatibility questionnaire door for WWIV-style BBSes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Callers answer 100 questions, fill a personal registry, view other users\n\
and get compatibility matches. Includes the serial-port door (morvanti),\n\
the standard-I/O door (morvanti-nc), the question editor (morvanti-edit)\n\
and the question-pack tool (morvanti-pack).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Morvanti developers")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
