# morvanti_program(NAME SOURCES... LIBS...)
# A program of the package, built beside the others in the build directory.
# Its installed form has no test seam, and the linker drops every function
# that nothing calls, the tests' hooks among them. With the tests, a copy
# under test-faults/ also takes injected disk faults from MORVANTI_TEST_FAULTS,
# for the tests that make a real process meet a failing disk, and runs its
# clock fast with MORVANTI_TEST_CLOCK_RATE, for the tests of its time limits.
function(morvanti_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  target_link_options(${name} PRIVATE -Wl,--gc-sections)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(MORVANTI_TESTS)
    add_executable(${name}_test_faults ${ARG_SOURCES})
    target_link_libraries(${name}_test_faults PRIVATE ${ARG_LIBS} platform_dos_test_faults)
    target_compile_definitions(${name}_test_faults PRIVATE ${ARG_DEFINITIONS})
    set_target_properties(${name}_test_faults PROPERTIES
      OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-faults)
  endif()
endfunction()
