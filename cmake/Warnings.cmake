# Project code builds with warnings as errors; third-party headers come in as system includes.
option(ORVANTA_WERROR "Treat warnings as errors in project code" ON)
function(orvanta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ORVANTA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Test code is compiled for a quick build rather than speed: -Og takes about 40 %
# off a test file's compile time against -O2 and keeps it debuggable, while the
# code under test (App, the stand-ins) keeps the build's optimisation. GCC
# warns of "maybe uninitialized" falsely at -Og, so that one stays a warning.
function(orvanta_test_code target)
  orvanta_warnings(${target})
  target_compile_options(${target} PRIVATE -Og -Wno-error=maybe-uninitialized)
endfunction()
