# Installation and the packages: the Debian package, and on Windows the zip.
#
#   cmake --install <build> --prefix <dir>   the programs, manual pages and
#                                            the sysop's documents
#   cpack --config <build>/CPackConfig.cmake <build>/packages/morvanti_<version>_<arch>.deb
#                                            (Windows: morvanti-<version>-win64.zip)
#
# Programs and manual pages are found, not listed: every executable target
# named morvanti or morvanti-<name> outside tests/, bench/ and fuzz/ is a
# program of the package, and every man/<page>.<section> is one of its pages.
include(GNUInstallDirs)

function(morvanti_find_programs directory result)
  set(found)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "^morvanti(-[a-z0-9]+)*$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    if(NOT child MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench|fuzz)(/|$)")
      morvanti_find_programs(${child} child_found)
      list(APPEND found ${child_found})
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

morvanti_find_programs(${PROJECT_SOURCE_DIR} MORVANTI_PROGRAMS)
# The install tests read what the package must hold from here.
list(TRANSFORM MORVANTI_PROGRAMS REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE program_files)
list(JOIN program_files "\n" program_files)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/installed-programs.txt CONTENT "${program_files}\n")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsZip.cmake)
  return()
endif()

install(TARGETS ${MORVANTI_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and cpack) also drops the
# compilers' version notes, as Debian's own packages do.
foreach(program IN LISTS MORVANTI_PROGRAMS)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
endforeach()

# Debian ships manual pages and changelogs compressed with gzip -9n (no
# name or time stamp, so a rebuild gives the same bytes).
find_program(MORVANTI_GZIP gzip REQUIRED)
function(morvanti_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${MORVANTI_GZIP} -9nc ${source} > ${output}
                     DEPENDS ${source}
                     COMMENT "Compressing ${source}")
endfunction()

set(compressed_dir ${PROJECT_BINARY_DIR}/compressed)
file(MAKE_DIRECTORY ${compressed_dir}/man)
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[1-9])
set(compressed_files)
foreach(page IN LISTS manual_pages)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section ${name})
  morvanti_gzip(${page} ${compressed_dir}/man/${name}.gz)
  list(APPEND compressed_files ${compressed_dir}/man/${name}.gz)
  install(FILES ${compressed_dir}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

set(MORVANTI_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvanti)
morvanti_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${compressed_dir}/changelog.gz)
list(APPEND compressed_files ${compressed_dir}/changelog.gz)
add_custom_target(compressed-documents ALL DEPENDS ${compressed_files})

# The sysop's documents and the samples: the question pack, the help text, a
# chain file for trying the door and made-up users for a trial directory.
install(FILES docs/MORVANTI.DOC docs/serial-door.md docs/bbs-setup.md docs/stdio-door.md
              samples/questions.pack samples/MORVANTI.HLP samples/CHAIN.TXT samples/users.txt
              cmake/debian/copyright ${compressed_dir}/changelog.gz
        DESTINATION ${MORVANTI_DOC_DIR})
# The help text without colour codes, for the console edition, which sends
# the text as it stands.
install(FILES samples/console/MORVANTI.HLP DESTINATION ${MORVANTI_DOC_DIR}/console)

# The maintainer's address goes into the package's control file; a sysop who
# builds a package for a board of his own puts his own here.
set(MORVANTI_PACKAGE_MAINTAINER "Morvanti developers <morvanti@lodestar.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvanti)
set(CPACK_PACKAGE_VENDOR "Morvanti developers")
set(CPACK_PACKAGE_CONTACT "${MORVANTI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "dating and compatibility questionnaire door for WWIV-style BBSes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Callers answer 100 questions, fill a personal registry, view other users\n\
and get compatibility matches. Includes the serial-port door (morvanti),\n\
the standard-I/O door (morvanti-nc), the question editor (morvanti-edit)\n\
and the sysop's tools for question packs and the data files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVANTI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the programs' own shared libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs go in stripped, without a debug symbol package: the sysop
# who needs symbols builds the tree himself.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Packages and cpack's work files stay in the build tree, wherever cpack is
# started from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
