# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The package's
# library dependencies come from dpkg-shlibdeps run on the program's own ELF
# files only: CPack's own scan starts `file` twice for each of the formula
# helper's thousands of script files and took minutes.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(_orvanta_shlibdeps dpkg-shlibdeps)
if(NOT _orvanta_shlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps not found (Debian package dpkg-dev)")
endif()
set(_work "${CPACK_TOPLEVEL_DIRECTORY}/orvanta-shlibdeps")
file(REMOVE_RECURSE "${_work}")
file(MAKE_DIRECTORY "${_work}/debian")
file(WRITE "${_work}/debian/control" "")
set(_args "")
foreach(_elf IN LISTS CPACK_ORVANTA_ELF_FILES)
  list(APPEND _args "-e${_elf}")
endforeach()
execute_process(COMMAND ${_orvanta_shlibdeps} -O "-l${CPACK_ORVANTA_PRIVATE_LIB_DIR}" ${_args}
  WORKING_DIRECTORY "${_work}" RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
file(REMOVE_RECURSE "${_work}")
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${_err}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" _line "${_out}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "dpkg-shlibdeps gave no dependencies: ${_out}")
endif()
# Qt's SQLite driver is a plug-in the cases database opens at run time: no
# ELF file names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, libqt6sql6-sqlite")
