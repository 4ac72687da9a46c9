# Runs after CPack has installed the files into its staging folder and before it packs them: marks
# the staged program with the kind of package it ships in, which the updater reads to pick the
# package from a release manifest. The program in the build folder stays unmarked.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  message(FATAL_ERROR "No package kind is known for the ${CPACK_GENERATOR} generator")
endif()
set(program "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_VX_PROGRAM_PATH}")
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "The staged program is missing: ${program}")
endif()
execute_process(COMMAND "${CPACK_VX_MARK_TOOL}" "${program}" DEB RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Marking ${program} as a Debian package failed")
endif()
