# Project code builds with warnings as errors; third-party headers come in as system includes.
option(ORVANTA_WERROR "Treat warnings as errors in project code" ON)
function(orvanta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ORVANTA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
