# One folder of Sorvane/ is one floor and one static library. A floor's headers are reached as
# "<folder>/<Header>.h" through an include root of its own that holds links to them, and that root is given
# only to what links the floor: a source that includes a header of a floor its library does not link (a floor
# above it) does not compile. Headers named PRIVATE_HEADERS (a library's own types, a converter's steps) are
# linked into a second root that only the floor itself and its tests see.
#
# sorvane_floor(<folder> [AUTOMOC] [SOURCES file...] [PRIVATE_HEADERS path...] [LINKS target...]
#               [PRIVATE_LINKS target...])
#   SOURCES          the floor's sources (default: every .cpp of the folder and its subfolders)
#   PRIVATE_HEADERS  header paths relative to the folder, e.g. pdf/PdfObject_qpdf.h
#   LINKS            the floors and libraries below it whose headers its own headers use
#   PRIVATE_LINKS    what only its sources use
function(sorvane_floor folder)
    cmake_parse_arguments(PARSE_ARGV 1 floor "AUTOMOC" "" "SOURCES;PRIVATE_HEADERS;LINKS;PRIVATE_LINKS")
    set(source_dir ${PROJECT_SOURCE_DIR}/Sorvane/${folder})
    set(public_root ${CMAKE_BINARY_DIR}/include/${folder}/public)
    set(private_root ${CMAKE_BINARY_DIR}/include/${folder}/private)

    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*.h)
    foreach(private ${floor_PRIVATE_HEADERS})
        if(NOT private IN_LIST headers)
            message(FATAL_ERROR "${folder}: the private header ${private} does not exist")
        endif()
    endforeach()
    # The roots are made anew at every configuration, so a removed or renamed header leaves no link behind.
    file(REMOVE_RECURSE ${public_root} ${private_root})
    foreach(header ${headers})
        if(header IN_LIST floor_PRIVATE_HEADERS)
            set(link ${private_root}/${folder}/${header})
        else()
            set(link ${public_root}/${folder}/${header})
        endif()
        get_filename_component(link_dir ${link} DIRECTORY)
        file(MAKE_DIRECTORY ${link_dir})
        file(CREATE_LINK ${source_dir}/${header} ${link} SYMBOLIC)
    endforeach()
    file(MAKE_DIRECTORY ${public_root} ${private_root})

    if(floor_SOURCES)
        set(sources ${floor_SOURCES})
    else()
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_dir}/*.cpp)
    endif()
    set(target sorvane_${folder})
    add_library(${target} STATIC ${sources})
    if(floor_AUTOMOC)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
    target_include_directories(${target} PUBLIC ${public_root} PRIVATE ${private_root})
    # The floor's tests see its private headers too (sorvane_add_test_folder in tests/).
    set_target_properties(${target} PROPERTIES SORVANE_PRIVATE_INCLUDE_ROOT ${private_root})
    target_link_libraries(${target} PUBLIC sorvane_defaults ${floor_LINKS} PRIVATE ${floor_PRIVATE_LINKS})
endfunction()
