# `make install`: the stand-alone app and the tool on the PATH, the two plug-in bundles where hosts
# scan (~/.vst3 and ~/.lv2 aside, <prefix>/lib/vst3 and <prefix>/lib/lv2), and a desktop entry.
# DESTDIR and the prefix are honoured, so the tests install into a folder of their own.

include(GNUInstallDirs)

# The app's file name has a space (the product name); on the PATH it goes by one without.
install(PROGRAMS "$<TARGET_FILE:CorvaneTimbrix_Standalone>"
    DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME corvane-timbrix)
if(TARGET timbrix)
    install(TARGETS timbrix RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

# Where juce_add_plugin puts the bundles (on Linux CMake does not see them as bundle targets).
set(TIMBRIX_ARTEFACTS "${PROJECT_BINARY_DIR}/CorvaneTimbrix_artefacts/$<CONFIG>")
install(DIRECTORY "${TIMBRIX_ARTEFACTS}/VST3/Corvane Timbrix.vst3"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/vst3" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${TIMBRIX_ARTEFACTS}/LV2/Corvane Timbrix.lv2"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/lv2" USE_SOURCE_PERMISSIONS)

install(FILES "${PROJECT_SOURCE_DIR}/resources/corvane-timbrix.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PROJECT_SOURCE_DIR}/resources/images/logo.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps" RENAME corvane-timbrix.png)
