# Includes point down only. Run by the build before App compiles (and as the
# test include_layers):
#   cmake -DAPP_DIR=<app> [-DSTAMP=<file>] -P CheckIncludeLayers.cmake
# Any include that breaks a rule fails with every offending line; STAMP is
# written only when the rules hold.
#
# Services are reached through their providers: a call of `X::instance()` may
# stand only in core/, the engine bridges, a services/ folder (app/services/
# or a feature's services/) and main.cpp. A provider's own definition
# (a line that starts with ORVANTA_PROVIDER) names the instance it points at;
# the definition of instance() itself and Qt's application object are not
# calls of a service.
#
# Layers, lowest first (docs/architecture.md draws them):
#   core <- gavrin_sdk, lumeo_sdk <- services
#   core <- ui (the kit)
#   services, ui <- features <- screens
# Each folder names every folder of app/ its files may include.
cmake_minimum_required(VERSION 3.25)

set(layers core gavrin_sdk lumeo_sdk services ui features screens)
set(may_core       core)
set(may_gavrin_sdk core gavrin_sdk)
set(may_lumeo_sdk  core lumeo_sdk)
set(may_services   core gavrin_sdk lumeo_sdk services)
set(may_ui         core ui)
set(may_features   core gavrin_sdk lumeo_sdk services ui features)
set(may_screens    core gavrin_sdk lumeo_sdk services ui features screens)

# Features: each names the features it may reach (no cycles: a feature only
# reaches features listed before it here), and only through their public
# headers, the folders and files in public_<feature>: models/, providers/ and
# public/ (the widgets and entry points it shows the others). Never another
# feature's ui/, controllers/ or services/.
set(features app_store auth bootstrap embedded_web feedback update workflow cases expert skills result_cards chat tasks)
set(reaches_expert cases)
set(reaches_skills expert)
set(reaches_chat   cases expert feedback result_cards)
set(reaches_tasks  chat)
set(public_default models/ providers/ public/)
set(public_expert  models/ providers/ public/ services/expert_paths.h)

# Inside a feature its folders point down too:
#   models <- services <- providers <- controllers <- ui
# public/ (what the feature shows the others) may use any of them and any of
# them may use it; embedded_web's engine/ (its own library) sits with ui/.
set(inner_order models services providers controllers ui)
set(inner_top public engine)

# Arrows that point the wrong way today and are still to be turned; each is
# "<file under app/>|<included path>". The list only shrinks: an entry that no
# longer occurs fails too, so a fixed arrow cannot come back unnoticed.
set(pending)

# `X::instance()` calls outside those places that are still to be turned,
# "<file under app/>|<X>"; like the pending list it only shrinks.
set(tolerated_instance)

set(violations "")
# The order above is what keeps features free of cycles.
foreach(feature ${features})
  list(FIND features ${feature} own_at)
  foreach(other ${reaches_${feature}})
    list(FIND features ${other} other_at)
    if(other_at EQUAL -1 OR NOT other_at LESS own_at)
      string(APPEND violations "  features/${feature} reaches features/${other}, which is not listed before it\n")
    endif()
  endforeach()
endforeach()
set(seen_pending "")
file(GLOB_RECURSE sources RELATIVE ${APP_DIR} ${APP_DIR}/*.h ${APP_DIR}/*.cpp)
foreach(rel ${sources})
  string(REGEX MATCH "^[^/]+" layer "${rel}")
  if(NOT layer IN_LIST layers)
    continue()
  endif()
  if(layer STREQUAL "features")
    string(REGEX REPLACE "^features/([^/]+)/.*$" "\\1" feature "${rel}")
  endif()
  file(STRINGS ${APP_DIR}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" to "${target}")
    if(NOT to IN_LIST layers OR target STREQUAL to)
      continue()
    endif()
    set(why "")
    if(NOT to IN_LIST may_${layer})
      set(why "${layer}/ must not include ${to}/")
    elseif(layer STREQUAL "features" AND to STREQUAL "features")
      string(REGEX REPLACE "^features/([^/]+)/(.*)$" "\\1" other "${target}")
      string(REGEX REPLACE "^features/([^/]+)/(.*)$" "\\2" inside "${target}")
      if(other STREQUAL feature)
        string(REGEX REPLACE "^features/[^/]+/([^/]+)/.*$" "\\1" from_folder "${rel}")
        string(REGEX REPLACE "^([^/]+)/.*$" "\\1" to_folder "${inside}")
        list(FIND inner_order "${from_folder}" from_at)
        list(FIND inner_order "${to_folder}" to_at)
        if(from_folder IN_LIST inner_top OR to_folder IN_LIST inner_top)
          # public/ and engine/ are free within their feature
        elseif(from_at EQUAL -1 OR to_at EQUAL -1)
          set(why "features/${feature}/${from_folder}/ is not one of a feature's folders (models services providers controllers ui public)")
        elseif(to_at GREATER from_at)
          set(why "features/${feature}/${from_folder}/ must not include its feature's ${to_folder}/ (models <- services <- providers <- controllers <- ui)")
        endif()
      elseif(NOT other IN_LIST reaches_${feature})
          set(why "features/${feature} must not reach features/${other}")
        else()
          set(public ${public_default})
          if(DEFINED public_${other})
            set(public ${public_${other}})
          endif()
          set(is_public FALSE)
          foreach(prefix ${public})
            string(FIND "${inside}" "${prefix}" at)
            if(at EQUAL 0)
              set(is_public TRUE)
            endif()
          endforeach()
          if(NOT is_public)
            string(REPLACE ";" " " public_text "${public}")
            set(why "features/${other}/${inside} is not public (features/${other} shows ${public_text})")
          endif()
      endif()
    endif()
    if(why)
      if("${rel}|${target}" IN_LIST pending)
        list(APPEND seen_pending "${rel}|${target}")
      else()
        string(APPEND violations "  app/${rel} includes ${target}: ${why}\n")
      endif()
    endif()
  endforeach()
endforeach()

set(seen_tolerated "")
foreach(rel ${sources})
  if(rel MATCHES "^(core|gavrin_sdk|lumeo_sdk|services)/" OR rel MATCHES "/services/" OR rel STREQUAL "main.cpp")
    continue()
  endif()
  file(STRINGS ${APP_DIR}/${rel} calls REGEX "[A-Za-z_][A-Za-z0-9_]*::instance\\(\\)")
  foreach(line ${calls})
    if(line MATCHES "^[ \t]*ORVANTA_PROVIDER\\(")
      continue()
    endif()
    # The same definition wrapped: its last argument alone on a line.
    if(line MATCHES "^[ \t]*&[A-Za-z_][A-Za-z0-9_]*::instance\\(\\)\\)[ \t]*$")
      continue()
    endif()
    # The definition of a class's instance() is no call of it.
    string(REGEX REPLACE "^[A-Za-z_][A-Za-z0-9_]*[ \t]*&[ \t]*[A-Za-z_][A-Za-z0-9_]*::instance\\(\\)" "" line "${line}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*::instance\\(\\)" found "${line}")
    foreach(call ${found})
      string(REGEX REPLACE "::instance\\(\\)$" "" class "${call}")
      if(class MATCHES "^Q(Core|Gui)?Application$")
        continue()
      endif()
      if("${rel}|${class}" IN_LIST tolerated_instance)
        list(APPEND seen_tolerated "${rel}|${class}")
      else()
        string(APPEND violations "  app/${rel} calls ${class}::instance(): reach it through its provider\n")
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(entry ${tolerated_instance})
  if(NOT entry IN_LIST seen_tolerated)
    string(APPEND violations "  ${entry} is tolerated but no longer occurs: drop it from the list\n")
  endif()
endforeach()

foreach(entry ${pending})
  if(NOT entry IN_LIST seen_pending)
    string(APPEND violations "  ${entry} is listed as pending but no longer occurs: drop it from the list\n")
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that break the layers (cmake/CheckIncludeLayers.cmake):\n${violations}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
message(STATUS "Include layers hold")
