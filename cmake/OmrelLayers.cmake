# Areas of src/ that stand in layers: one folder per subsystem, and each folder a static library
# of its own that may use the folders below it and never one above. The build holds each folder
# to that: its files are compiled against a view of src/ that holds only those folders (links in
# the build tree), so including a header from above fails to compile, and its library links only
# theirs. Every header of a folder is compiled once on its own in that view too, so one that no
# source of the folder includes is held to it as well, and one that leans on another's includes
# fails. A file at the top of the area, in no folder, stops the configure step.
include_guard(GLOBAL)

# omrel_layers(AREA [SEES area…] [USES library…] [LINKS library…])
# Starts the layered area src/AREA, whose CMakeLists.txt calls this. SEES names other areas of
# src/ that every folder sees whole; USES the libraries every folder links and passes on; LINKS
# those every folder links for itself alone (the libraries of the areas it sees, which must not
# bring their view of all of src/ with them).
function(omrel_layers area)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SEES;USES;LINKS")
    file(GLOB strays CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
    if(strays)
        list(JOIN strays "\n  " strays)
        message(FATAL_ERROR "Every file of src/${area} belongs in one of its folders:\n  ${strays}")
    endif()
    set(omrel_layers_area ${area} PARENT_SCOPE)
    set(omrel_${area}_views ${CMAKE_CURRENT_BINARY_DIR}/views PARENT_SCOPE)
    set(omrel_${area}_sees ${arg_SEES} PARENT_SCOPE)
    set(omrel_${area}_uses ${arg_USES} PARENT_SCOPE)
    set(omrel_${area}_links ${arg_LINKS} PARENT_SCOPE)
endfunction()

# omrel_layer(NAME [BELOW folder…] [LINKS library…])
# The folder NAME of the area begun last, as the library omrel_<area>_NAME. BELOW names the
# folders directly below; those they stand on are seen as well.
function(omrel_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BELOW;LINKS")
    set(area ${omrel_layers_area})
    set(seen ${name})
    set(pending ${arg_BELOW})
    while(pending)
        list(POP_FRONT pending folder)
        if(NOT folder IN_LIST seen)
            list(APPEND seen ${folder})
            list(APPEND pending ${omrel_${area}_below_${folder}})
        endif()
    endwhile()
    set(omrel_${area}_below_${name} ${arg_BELOW} PARENT_SCOPE)

    set(views ${omrel_${area}_views})
    set(view ${views}/${name})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view}/${area})
    foreach(folder IN LISTS seen)
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${view}/${area}/${folder} SYMBOLIC)
    endforeach()
    foreach(other IN LISTS omrel_${area}_sees)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${other} ${view}/${other} SYMBOLIC)
    endforeach()

    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.hpp)
    # A file of its own for each header, so that one leaning on what another brought in fails.
    set(checks "")
    foreach(header IN LISTS headers)
        get_filename_component(file ${header} NAME)
        set(check ${views}/${name}_headers/${file}.cpp)
        file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${area}/${name}/${file}\"\n" @ONLY)
        list(APPEND checks ${check})
    endforeach()

    set(target omrel_${area}_${name})
    add_library(${target} STATIC ${sources} ${checks})
    target_include_directories(${target} PRIVATE ${view})
    list(TRANSFORM arg_BELOW PREPEND omrel_${area}_)
    target_link_libraries(${target} PUBLIC ${omrel_${area}_uses}
                                    PRIVATE ${arg_BELOW} ${omrel_${area}_links} ${arg_LINKS})
endfunction()
