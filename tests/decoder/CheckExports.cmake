# Fails unless the library's dynamic symbol table defines exactly the seven original exports and the
# handle functions.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected convert getFileInfo getFrame getFrameInfo getNextFrame openFile qvdApiVersion qvdCreate qvdDestroy
    qvdFrameTime qvdGetInfo qvdLastError qvdNextFrame qvdOpen qvdSeek qvdSeekTime qvdSetDecodeThreads
    qvdSetDeinterlace qvdSetPictureSize qvdSetQuickOpen qvdSetWantedRows seek)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "decoder.so exports [${names}], expected [${expected}]")
endif()
