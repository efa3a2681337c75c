# Fails when a source file includes from a folder above its own in the layer map.
#   cmake -DROOT=<source tree> -P CheckLayers.cmake
# The map runs from the bottom up; a file may include from its own folder and from any folder below.
set(layers platform decoder source playback convert batch player controls settings app)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: pass -DROOT=<source tree>")
endif()

set(rank 0)
foreach(layer IN LISTS layers)
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
      string(REGEX MATCH "^[^/]+" folder "${included}")
      if(folder STREQUAL included)
        continue() # a file of its own folder
      endif()
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      if(NOT DEFINED rank_${folder})
        if(folder STREQUAL "tools" OR folder STREQUAL "tests")
          list(APPEND violations "${shown}: includes \"${included}\", which the program must not use")
        endif()
      elseif(rank_${folder} GREATER rank_${layer})
        list(APPEND violations "${shown}: includes \"${included}\" from ${folder}/, above ${layer}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Includes that point up the layers:\n${text}")
endif()
message(STATUS "Every include points down the layers")
