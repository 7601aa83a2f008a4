# The code keeps the layout .clang-format gives it. Run as the test
# code_format:  cmake -DSOURCE_DIR=<checkout> -P CheckFormat.cmake
# Fails naming every file clang-format would change; `clang-format -i` on
# those files (or on all of them) mends it.
cmake_minimum_required(VERSION 3.25)

find_program(CLANG_FORMAT NAMES clang-format-14 clang-format REQUIRED)
set(sources "")
foreach(dir app host tests bench standins)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND sources ${found})
endforeach()
list(FILTER sources EXCLUDE REGEX "/node_modules/")
list(LENGTH sources count)

set(unformatted "")
# A few hundred files a call keeps the command line short.
set(batch "")
set(i 0)
foreach(file ${sources})
  list(APPEND batch ${file})
  math(EXPR i "${i} + 1")
  list(LENGTH batch n)
  if(n EQUAL 200 OR i EQUAL count)
    execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${batch}
                    WORKING_DIRECTORY ${SOURCE_DIR}
                    RESULT_VARIABLE status ERROR_VARIABLE report OUTPUT_QUIET)
    if(NOT status EQUAL 0)
      string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" lines "${report}")
      foreach(line ${lines})
        string(REGEX REPLACE ":[0-9]+:[0-9]+: error: code should be clang-formatted$" "" path "${line}")
        list(APPEND unformatted ${path})
      endforeach()
      if(NOT lines)
        message(FATAL_ERROR "clang-format failed:\n${report}")
      endif()
    endif()
    set(batch "")
  endif()
endforeach()

if(unformatted)
  list(REMOVE_DUPLICATES unformatted)
  string(REPLACE ";" "\n  " text "${unformatted}")
  message(FATAL_ERROR "Files not in the layout .clang-format gives (run clang-format -i on them):\n  ${text}")
endif()
message(STATUS "${count} files keep the code's layout")
