# Fails when the program needs a library it must run without: quorvane-thumbs runs on machines with
# no display, so neither Qt Widgets nor SDL may be among the libraries the dynamic loader loads; nor
# Qt's GUI library, which a file manager's thumbnail call would pay for at every start (the contact
# sheet loads it with quorvane-sheet.so), nor Qt's core library, whose loading (ICU with it) costs
# that call several milliseconds.
#   cmake -DPROGRAM=<file> -DREADELF=<readelf> -P CheckNeeded.cmake
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Cannot read the dynamic section of ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM} names no needed library: the check reads nothing")
endif()
foreach(entry IN LISTS needed)
  if(entry MATCHES "libQt6Widgets|libQt6Gui|libQt6Core|libSDL")
    message(FATAL_ERROR "${PROGRAM} needs a display, drawing or Qt library: ${entry}")
  endif()
endforeach()
message(STATUS "${PROGRAM} needs neither Qt nor SDL")
