# The playback thread and the play manager that owns the decoder and both workers.
add_library(qv_playmanager STATIC Playthread.cpp Playthread.h playManager.cpp playManager.h)
target_include_directories(qv_playmanager PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qv_playmanager PUBLIC qv_playback qv_sdlpanel qv_convert qv_platform Qt6::Widgets)
