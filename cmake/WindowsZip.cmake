# The zip for Windows sysops (included by Install.cmake in the Windows
# build). Unpacked, it is a folder morvanti-<version>-win64 that holds:
#
#   morvanti*.exe    every program of the build
#   MORVANTI.DOC     the sysop's manual
#   WINDOWS.TXT      setting the doors up on a Windows BBS
#   COPYRIGHT.TXT    who may copy what
#   TRY.BAT          the console door on trial\, in the sysop's console
#   samples\         the question pack, the made-up users, both help texts
#                    and a chain file, to make a data directory from
#   trial\           a data directory ready to try: made from the samples by
#                    this build's morvanti-pack.exe, with the console
#                    edition's help text
#
# Every text in it has DOS line ends, as Notepad, the doors and the BBSes
# read them best.

install(TARGETS ${MORVANTI_PROGRAMS} RUNTIME DESTINATION .)

set(zip_texts ${PROJECT_BINARY_DIR}/zip-texts)
set(zip_text_files)
# morvanti_zip_text(SOURCE DESTINATION-FOLDER NAME)
function(morvanti_zip_text source folder name)
  set(output ${zip_texts}/${folder}/${name})
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output}
                             -P ${PROJECT_SOURCE_DIR}/cmake/CrLfText.cmake
                     DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/CrLfText.cmake
                     COMMENT "Giving ${name} DOS line ends"
                     VERBATIM)
  install(FILES ${output} DESTINATION ${folder})
  set(zip_text_files ${zip_text_files} ${output} PARENT_SCOPE)
endfunction()

set(samples ${PROJECT_SOURCE_DIR}/samples)
morvanti_zip_text(${PROJECT_SOURCE_DIR}/docs/MORVANTI.DOC . MORVANTI.DOC)
morvanti_zip_text(${PROJECT_SOURCE_DIR}/docs/windows-bbs.md . WINDOWS.TXT)
morvanti_zip_text(${PROJECT_SOURCE_DIR}/cmake/debian/copyright . COPYRIGHT.TXT)
morvanti_zip_text(${samples}/windows/TRY.BAT . TRY.BAT)
foreach(sample questions.pack users.txt MORVANTI.HLP CHAIN.TXT)
  morvanti_zip_text(${samples}/${sample} samples ${sample})
endforeach()
morvanti_zip_text(${samples}/console/MORVANTI.HLP samples/console MORVANTI.HLP)
add_custom_target(zip-texts ALL DEPENDS ${zip_text_files})

# The trial directory is the console edition's sample data directory of
# this build (tools/pack), whose files the Windows tool wrote under the
# build's emulator.
install(DIRECTORY ${PROJECT_BINARY_DIR}/sample-data-nc/ DESTINATION trial)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME morvanti)
set(CPACK_PACKAGE_VENDOR "Morvanti developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "dating and compatibility questionnaire door for WWIV-style BBSes")
set(CPACK_PACKAGE_FILE_NAME morvanti-${PROJECT_VERSION}-win64)
# The programs go in stripped; their debug information stays in the build.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
