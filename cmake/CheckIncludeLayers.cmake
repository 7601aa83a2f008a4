# Run as a test: cmake -DAPP_DIR=<app> -P CheckIncludeLayers.cmake
# Includes point down only. Each rule names a folder of app/ and the folders
# its files must not include; a broken rule fails with every offending line.
set(rules
  "core|services/ features/ gavrin_sdk/ lumeo_sdk/ screens/ shared/ ui/"
  "gavrin_sdk|services/ features/ lumeo_sdk/ screens/ shared/ ui/"
  "lumeo_sdk|services/ features/ gavrin_sdk/ screens/ shared/ ui/")

set(violations "")
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 forbidden)
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB_RECURSE sources ${APP_DIR}/${layer}/*.h ${APP_DIR}/${layer}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" target "${line}")
      foreach(prefix ${forbidden})
        string(FIND "${target}" "${prefix}" at)
        if(at EQUAL 0)
          file(RELATIVE_PATH rel ${APP_DIR} ${source})
          string(APPEND violations "  app/${rel} includes ${target} (${layer}/ must not include ${prefix})\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that point up:\n${violations}")
endif()
message(STATUS "Include layers hold")
