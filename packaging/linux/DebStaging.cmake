# Run by CPack on the staged tree of the Debian package (CPACK_PRE_BUILD_SCRIPTS).
# Debian policy puts the programs of a package of section games into /usr/games; the plain
# install keeps bin/, which the tests and a user's own install use. The programs are stripped
# as dh_strip does it, without the .comment section as well.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB programs "${usr}/bin/*")
file(MAKE_DIRECTORY "${usr}/games")
foreach(program ${programs})
  get_filename_component(name "${program}" NAME)
  file(RENAME "${program}" "${usr}/games/${name}")
endforeach()
file(REMOVE_RECURSE "${usr}/bin")
foreach(name VantoConfig VantoConfig-chooser)
  execute_process(COMMAND "${CPACK_VANTO_OBJCOPY}" --remove-section=.comment "${usr}/games/${name}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
