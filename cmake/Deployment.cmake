# Deployment settings compiled into App. The development defaults point at the
# stand-in service that `./dev run` starts on a fixed loopback port.
set(ORVANTA_DEV_PORT "18480" CACHE STRING "Port of the local stand-in service")
set(ORVANTA_API_BASE "http://localhost:${ORVANTA_DEV_PORT}/" CACHE STRING "Service API base address (ends with /)")
set(ORVANTA_WEB_HOST "http://localhost:${ORVANTA_DEV_PORT}/web" CACHE STRING "Host of the embedded web pages")
set(ORVANTA_OBJECT_STORAGE_BASE "http://localhost:${ORVANTA_DEV_PORT}/storage/" CACHE STRING "Object storage base address")
set(ORVANTA_AES_KEY "5a3c9e7f1b2d4086" CACHE STRING "Request body AES key text (16 characters)")
set(ORVANTA_SMS_SIGN_KEY "dev-sms-sign-key-0123456789" CACHE STRING "SMS request signing key (27 characters)")
# The digest defaults are those of the stand-in archives under standins/service/files/storage
# (written by standins/service/make_runtime_archives.py).
set(ORVANTA_DEV_PYTHON_ARCHIVE_SHA256 "d0b247ede25639a6096ba652b9513dee889dc05678a3feb8de7a1c78ebb4ceff")
set(ORVANTA_DEV_NODE_ARCHIVE_SHA256 "86ce31a2927e6dde97f9127b24a242ec88756d0c6e85dc3e17dfbcbb6cabebff")
foreach(kind PYTHON NODE)
  foreach(arch X64 ARM64)
    if(arch STREQUAL "X64")
      set(platform "x64-linux")
    else()
      set(platform "arm64-linux")
    endif()
    set(ORVANTA_${kind}_ARCHIVE_SHA256_${arch} "${ORVANTA_DEV_${kind}_ARCHIVE_SHA256}" CACHE STRING
        "SHA-256 of the managed ${kind} archive (${platform})")
    # An empty digest would make every install fail; a build dir configured
    # before the defaults existed picks them up here.
    if(ORVANTA_${kind}_ARCHIVE_SHA256_${arch} STREQUAL "")
      set(ORVANTA_${kind}_ARCHIVE_SHA256_${arch} "${ORVANTA_DEV_${kind}_ARCHIVE_SHA256}" CACHE STRING
          "SHA-256 of the managed ${kind} archive (${platform})" FORCE)
    endif()
  endforeach()
endforeach()
# The largest installer download taken when the version answer gives no size.
set(ORVANTA_MAX_INSTALLER_BYTES "1073741824" CACHE STRING "Largest update installer download, in bytes")
# Folder of the formula renderer run in Node (its script and node_modules, installed by ./dev).
set(ORVANTA_TEX_HELPER_DIR "${CMAKE_SOURCE_DIR}/app/services/tex/helper" CACHE PATH
    "Folder of the TeX-to-SVG helper script and its node_modules")
# The platform name the client reports to the service (update check, version
# report, feedback); by default the system the build is for.
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(_orvanta_default_platform "macos")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(_orvanta_default_platform "windows")
else()
  set(_orvanta_default_platform "linux")
endif()
set(ORVANTA_PLATFORM "${_orvanta_default_platform}" CACHE STRING "Platform name reported to the service")
