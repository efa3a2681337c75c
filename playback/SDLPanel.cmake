# The video panel: SDL 1.2 drawing into a native Qt widget.
add_library(qv_sdlpanel STATIC SDLPanel.cpp SDLPanel.h)
target_include_directories(qv_sdlpanel PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qv_sdlpanel PUBLIC Qt6::Widgets PkgConfig::SDL qv_platform qv_decoder_contract
                      PRIVATE qv_convert)
set_target_properties(qv_sdlpanel PROPERTIES AUTOMOC ON)
