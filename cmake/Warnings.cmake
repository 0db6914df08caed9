# Warnings on the project's own code: the framework's recommended set plus -Wall -Wextra. The shared
# library also compiles the framework's module sources, which are not ours to fix, so there the flags
# go on our source files only; every target defined under tests/, bench/ and tools/ gets them whole.
# The Makefile and the test run turn TIMBRIX_WARNINGS_AS_ERRORS on so that the count stays at zero.

option(TIMBRIX_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

get_target_property(TIMBRIX_WARNING_FLAGS juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
# The framework's set turns off the fall-through warning; a missing break between cases is ours to see.
list(APPEND TIMBRIX_WARNING_FLAGS -Wall -Wextra -Wimplicit-fallthrough)
if(TIMBRIX_WARNINGS_AS_ERRORS)
    list(APPEND TIMBRIX_WARNING_FLAGS -Werror)
endif()

# The framework's headers are not ours either: for our files their folder is a system folder, so they
# stay quiet. (GCC then ignores the same folder's -I; the framework's own files compile unchanged.)
# (Source-file options take the two words as they are; target options need them kept together.)
get_target_property(TIMBRIX_JUCE_INCLUDES juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
set(TIMBRIX_SOURCE_FLAGS ${TIMBRIX_WARNING_FLAGS} ${TIMBRIX_OWN_CODE_FLAGS})
set(TIMBRIX_TARGET_FLAGS ${TIMBRIX_WARNING_FLAGS} ${TIMBRIX_OWN_CODE_FLAGS})
foreach(directory IN LISTS TIMBRIX_JUCE_INCLUDES)
    list(APPEND TIMBRIX_SOURCE_FLAGS -isystem "${directory}")
    list(APPEND TIMBRIX_TARGET_FLAGS "SHELL:-isystem ${directory}")
endforeach()

set_property(SOURCE ${TIMBRIX_SOURCES} APPEND PROPERTY COMPILE_OPTIONS ${TIMBRIX_SOURCE_FLAGS})

# Every CMake directory below the top one, depth first.
function(timbrix_directories_below directory result)
    set(found "")
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        timbrix_directories_below("${subdirectory}" below)
        list(APPEND found "${subdirectory}" ${below})
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

timbrix_directories_below("${PROJECT_SOURCE_DIR}" TIMBRIX_DIRECTORIES)
foreach(directory IN LISTS TIMBRIX_DIRECTORIES)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(framework_copy ${target} TIMBRIX_COMPILES_FRAMEWORK)
        if(framework_copy)
            # A target with its own copy of the framework's module sources: as for the shared library,
            # the flags go on its own files only.
            get_target_property(own_sources ${target} SOURCES)
            set_property(SOURCE ${own_sources} DIRECTORY "${directory}" APPEND PROPERTY COMPILE_OPTIONS ${TIMBRIX_SOURCE_FLAGS})
        elseif(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
            target_compile_options(${target} PRIVATE ${TIMBRIX_TARGET_FLAGS})
            # Tests compare floats exactly on purpose (bit-exact paths) and fill settings structs
            # partly (unset fields are "leave as is").
            if(directory MATCHES "/tests(/|$)")
                target_compile_options(${target} PRIVATE -Wno-float-equal -Wno-missing-field-initializers)
            endif()
        endif()
    endforeach()
endforeach()
