# One static library holds the JUCE modules and all of the system's own code. The stand-alone app,
# the VST3 and LV2 bundles, the command-line tool, the tests and the benchmarks link it, so JUCE is
# compiled once per build tree.

# A URI with a scheme: the LV2 wrapper rejects anything else.
set(TIMBRIX_LV2_URI "urn:corvane:timbrix")

juce_add_plugin(CorvaneTimbrix
    PRODUCT_NAME "Corvane Timbrix"
    COMPANY_NAME "Corvane"
    VERSION 1.0.0
    FORMATS Standalone VST3 LV2
    LV2URI "${TIMBRIX_LV2_URI}"
    VST3_CATEGORIES Fx Distortion
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    PLUGIN_MANUFACTURER_CODE Crvn
    PLUGIN_CODE Tmbx)

file(GLOB_RECURSE TIMBRIX_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/source/*.cpp"
    "${PROJECT_SOURCE_DIR}/source/*.h")
# The stand-alone app's own application class holds the program's entry point: the app alone has it.
set(TIMBRIX_STANDALONE_APP "${PROJECT_SOURCE_DIR}/source/processor/StandaloneApp.cpp")
list(REMOVE_ITEM TIMBRIX_SOURCES "${TIMBRIX_STANDALONE_APP}")
target_sources(CorvaneTimbrix PRIVATE ${TIMBRIX_SOURCES})
target_sources(CorvaneTimbrix_Standalone PRIVATE "${TIMBRIX_STANDALONE_APP}")
target_compile_definitions(CorvaneTimbrix_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

if(EXISTS "${PROJECT_SOURCE_DIR}/resources/images" AND NOT "${PROJECT_SOURCE_DIR}/resources/images" STREQUAL "")
    file(GLOB TIMBRIX_IMAGES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/images/*.png")
endif()
if(TIMBRIX_IMAGES)
    juce_add_binary_data(TimbrixImages HEADER_NAME TimbrixImages.h NAMESPACE TimbrixImages SOURCES ${TIMBRIX_IMAGES})
    target_link_libraries(CorvaneTimbrix PRIVATE TimbrixImages)
    target_include_directories(CorvaneTimbrix PUBLIC "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_TimbrixImages/JuceLibraryCode")
    target_compile_definitions(CorvaneTimbrix PUBLIC TIMBRIX_HAS_IMAGES=1)
endif()

target_compile_definitions(CorvaneTimbrix
    PUBLIC
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_include_directories(CorvaneTimbrix PUBLIC
    "${PROJECT_SOURCE_DIR}/source"
    "$<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>")

# Debian's JUCE uses the system codecs and image libraries instead of bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TIMBRIX_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)

target_link_libraries(CorvaneTimbrix
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_basics
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_gui_basics
        juce::juce_graphics
        juce::juce_data_structures
        juce::juce_events
        juce::juce_core
    PUBLIC
        PkgConfig::TIMBRIX_CODECS
        juce::juce_recommended_config_flags)

# The plug-in wrapper's defines are private to the shared code; consumers that include the
# processor's headers (tool, tests, benchmarks) must see the same configuration. The format
# wrappers bring their own, one format each.
target_compile_definitions(CorvaneTimbrix INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:JUCE_TARGET_KIND_STRING>,>:JucePlugin_Build_Standalone=1>)

# Debian's JUCE falls back to the plug-in's name as the LV2 URI unless the URI is already defined
# where its settings check runs: in the shared code and in the LV2 wrapper.
foreach(target CorvaneTimbrix CorvaneTimbrix_LV2)
    target_compile_definitions(${target} PRIVATE "JucePlugin_LV2URI=\"${TIMBRIX_LV2_URI}\"")
endforeach()

# JUCE's LV2 wrapper declares every effect a plain lv2:Plugin; hosts sort plug-ins by class.
add_custom_command(TARGET CorvaneTimbrix_LV2 POST_BUILD
    COMMAND sed -i "s/^\\ta lv2:Plugin ;$/\\ta lv2:DistortionPlugin , lv2:Plugin ;/"
        "$<TARGET_FILE_DIR:CorvaneTimbrix_LV2>/dsp.ttl"
    VERBATIM)
