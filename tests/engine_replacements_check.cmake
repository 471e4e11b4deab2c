# The program and the engine module export their versions of the engine libraries' functions,
# which is what lets them take the place of the libraries' own where the engines are loaded
# (the module reader shows that they do, in a program linked as this one is).
#   cmake -DPROGRAM=<omrel> -DMODULE=<libomrel_text_engine.so> -P engine_replacements_check.cmake
function(exported file)
    execute_process(COMMAND nm -D -C --defined-only ${file} OUTPUT_VARIABLE symbols
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "nm cannot read ${file}")
    endif()
    foreach(name IN LISTS ARGN)
        string(FIND "${symbols}" " ${name}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${file} does not export ${name}")
        endif()
    endforeach()
endfunction()

exported(${PROGRAM} GOMP_parallel_sections GOMP_sections_next GOMP_sections_end
         GOMP_sections_end_nowait)
exported(${MODULE} "tesseract::UnicharAmbigs::LoadUniversal")
