# One static library per subsystem folder: every .cpp in the folder (main.cpp
# excepted) belongs to it, so adding a file needs no edit here. A folder with
# no sources yet gives an interface library, so dependants link the same way.
function(noravi_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  list(APPEND _sources ${ARG_EXTRA_SOURCES})
  if(_sources)
    add_library(noravi_${name} STATIC ${_sources})
    target_include_directories(noravi_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(noravi_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(noravi_${name} INTERFACE)
    target_include_directories(noravi_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(noravi_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
