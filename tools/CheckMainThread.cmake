# Fails when a source file makes a Qt application object without installing Qt's loop as the
# workers' main thread (platform/QtMainThread.h): its workers' calls would then run on the workers
# themselves, with nothing to tell. Files whose programs start no worker say so in the list below.
#   cmake -DROOT=<source tree> -P CheckMainThread.cmake
cmake_policy(SET CMP0057 NEW)
set(withoutWorkers app/artwork/ArtworkGenerator.cpp app/thumbs/SheetDrawing.cpp tests/snapshots/test_artwork.cpp)

if(NOT ROOT)
  message(FATAL_ERROR "CheckMainThread: pass -DROOT=<source tree>")
endif()

set(violations "")
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.cpp")
foreach(source IN LISTS sources)
  if(source MATCHES "^(build|tests/layers/)" OR source IN_LIST withoutWorkers)
    continue()
  endif()
  file(READ "${ROOT}/${source}" text)
  # A variable, member or heap object of Q(Core|Gui)Application, or a class built on one.
  if(NOT text MATCHES "Q(Core|Gui)?Application[ \t]+[A-Za-z_][A-Za-z_0-9]*[ \t]*[({]"
     AND NOT text MATCHES "make_unique<Q(Core|Gui)?Application>"
     AND NOT text MATCHES ":[ \t]*Q(Core|Gui)?Application\\(")
    continue()
  endif()
  if(NOT text MATCHES "InstallQtMainThread\\(\\)")
    list(APPEND violations "${source}: makes a Qt application without InstallQtMainThread()")
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "Every Qt application installs its loop for the workers")
