# Fails when a source file includes a header from a folder its library may
# not use: the layers of ARCHITECTURE.md, each allowed what lies below it.
# Also keeps the host window free of the document window, which it knows only
# as a HostedTab. Run as: cmake -DSOURCE_DIR=<root> -P layers.cmake
cmake_minimum_required(VERSION 3.25)

set(layers app bridge window web export update look store platform)
set(allowed_app app bridge window web export update look store platform)
set(allowed_bridge bridge window web look store platform)
set(allowed_window window web store platform)
set(allowed_web web platform)
set(allowed_export export window web store platform)
set(allowed_update update store platform)
set(allowed_look look store platform)
set(allowed_store store platform)
set(allowed_platform platform)

set(failures "")
foreach(layer ${layers})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h)
  foreach(f ${files})
    file(STRINGS ${f} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" dir "${line}")
      if(dir IN_LIST layers AND NOT dir IN_LIST allowed_${layer})
        list(APPEND failures "${f}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB host_files ${SOURCE_DIR}/window/host_window.* ${SOURCE_DIR}/window/hosted_tab.h)
foreach(f ${host_files})
  file(STRINGS ${f} includes REGEX "^#include \"window/(doc_win|app_delegate)\\.h\"")
  foreach(line ${includes})
    list(APPEND failures "${f}: ${line}")
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Includes against the layers:\n${text}")
endif()
