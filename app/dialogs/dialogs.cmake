# The player's dialogs and small services: the save dialog and the save
# command's rules, the progress form, the settings store and the help launcher,
# the About box, and the message boxes they share; with
# the help file copied beside the program and installed in share/tonvarix.
set(TVX_APPDIALOGS_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(tvx_appdialogs STATIC
  ${TVX_APPDIALOGS_DIR}/CustomDialogs.cpp ${TVX_APPDIALOGS_DIR}/CustomDialogs.h
  ${TVX_APPDIALOGS_DIR}/savecommand.cpp ${TVX_APPDIALOGS_DIR}/savecommand.h
  ${TVX_APPDIALOGS_DIR}/processing.cpp ${TVX_APPDIALOGS_DIR}/processing.h
  ${TVX_APPDIALOGS_DIR}/utils.cpp ${TVX_APPDIALOGS_DIR}/utils.h
  ${TVX_APPDIALOGS_DIR}/WindowPlace.cpp ${TVX_APPDIALOGS_DIR}/WindowPlace.h
  ${TVX_APPDIALOGS_DIR}/about.cpp ${TVX_APPDIALOGS_DIR}/about.h
  ${TVX_APPDIALOGS_DIR}/MessageBoxes.cpp ${TVX_APPDIALOGS_DIR}/MessageBoxes.h)
target_include_directories(tvx_appdialogs PUBLIC ${TVX_ROOT})
# tvx_version: the About box's product version line, the same as --version's.
target_link_libraries(tvx_appdialogs PUBLIC Qt6::Widgets tvx_widgets tvx_render tvx_dsplib
  tvx_version ${CMAKE_DL_LIBS})

# The help file beside the program in the build tree (HelpFileName looks there
# first, then in ../share/tonvarix/ as installed).
set(TVX_HELP_SOURCE ${TVX_ROOT}/help/tonvarix.html)
set(TVX_HELP_COPY ${CMAKE_CURRENT_BINARY_DIR}/tonvarix.html)
add_custom_command(OUTPUT ${TVX_HELP_COPY}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TVX_HELP_SOURCE} ${TVX_HELP_COPY}
  DEPENDS ${TVX_HELP_SOURCE}
  COMMENT "Copying the help file beside the program")
add_custom_target(tvx_help ALL DEPENDS ${TVX_HELP_COPY})
add_dependencies(tvx_appdialogs tvx_help)
include(GNUInstallDirs)
install(FILES ${TVX_HELP_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/tonvarix)

if(TARGET tvx_app)
  target_link_libraries(tvx_app PUBLIC tvx_appdialogs)
endif()
