# Every folder of the program is one library, and its headers are included by their path from
# the top of the repository ("sound/synth/SynthOutput.h"). A target sees a folder's headers
# only when it links that folder's library: each library publishes a tree of its own, with
# links to its folder's headers alone (not to its subfolders', which are libraries of their
# own). An include against the direction of the layers names a header that is not there, and
# the build fails at that line.
function(orbelune_headers target)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()

# A static library of the folder's sources, whose headers the targets that link it see.
function(orbelune_library target)
    add_library(${target} STATIC ${ARGN})
    orbelune_headers(${target})
endfunction()
