# The Material icons the code uses, compiled into the target as the resource
# :/icons/<name>.svg. The names are collected at build time from the
# "<name>"_icon literals of the given sources; an unknown name fails the build.
set(ORVANTA_ICON_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/assets/material-icons/node_modules/@material-design-icons/svg)
set(ORVANTA_ICON_ALIASES ${PROJECT_SOURCE_DIR}/assets/material-icons/aliases.txt)
set(ORVANTA_ICON_LOCK ${PROJECT_SOURCE_DIR}/assets/material-icons/package-lock.json)

function(orvanta_material_icons target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT EXISTS ${ORVANTA_ICON_PACKAGE_DIR}/filled)
    message(FATAL_ERROR "The Material icon package is not installed: run ./dev build "
                        "(npm ci in assets/material-icons).")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/material_icons)
  file(MAKE_DIRECTORY ${out})
  set(list_file ${out}/sources.txt)
  file(WRITE ${list_file}.new "${ARG_SOURCES}")
  file(COPY_FILE ${list_file}.new ${list_file} ONLY_IF_DIFFERENT)
  set(collect ${PROJECT_SOURCE_DIR}/cmake/collect_icons.cmake)
  add_custom_command(
    OUTPUT ${out}/icons.qrc
    COMMAND ${CMAKE_COMMAND} -DSOURCES_FILE=${list_file} -DPACKAGE_DIR=${ORVANTA_ICON_PACKAGE_DIR}
            -DALIASES_FILE=${ORVANTA_ICON_ALIASES} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR} -DOUT=${out}/icons.qrc
            -P ${collect}
    DEPENDS ${ARG_SOURCES} ${list_file} ${collect} ${ORVANTA_ICON_ALIASES}
    COMMENT "Collecting the Material icons the code uses"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}/qrc_material_icons.cpp
    COMMAND Qt6::rcc --name material_icons --output ${out}/qrc_material_icons.cpp ${out}/icons.qrc
    DEPENDS ${out}/icons.qrc ${ORVANTA_ICON_LOCK}
    COMMENT "Compiling the Material icons"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/qrc_material_icons.cpp)
  set_source_files_properties(${out}/qrc_material_icons.cpp PROPERTIES SKIP_AUTOGEN ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()
