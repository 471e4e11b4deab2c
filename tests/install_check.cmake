# Installs the build into a fresh prefix and checks that the program, its screenshot command
# (which the program looks for beside itself), the text engine module (which it looks for in
# ../lib/omrel), the desktop entry and the icons land in their XDG places. Run with -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/omrel bin/omrel-screencapture lib/omrel/libomrel_text_engine.so
             share/applications/omrel.desktop
             share/icons/hicolor/48x48/apps/omrel.png share/icons/hicolor/128x128/apps/omrel.png
             share/icons/hicolor/256x256/apps/omrel.png)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(READ "${PREFIX}/share/applications/omrel.desktop" entry)
foreach(line "Exec=omrel %F" "Icon=omrel"
             "MimeType=image/png;image/jpeg;image/tiff;image/webp;image/bmp;image/gif;")
    string(FIND "${entry}" "${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
