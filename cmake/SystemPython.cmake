# Debian's own python3, which has the packages the build's generators import
# (python3-emoji): a python3 of a version manager earlier on PATH may lack them.
find_program(ORVANTA_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ORVANTA_SYSTEM_PYTHON3)
  find_program(ORVANTA_SYSTEM_PYTHON3 python3 REQUIRED)
endif()
