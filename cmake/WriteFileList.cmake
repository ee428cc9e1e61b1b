# Run by `cmake --install` after every other install rule: writes
# share/noravi/files below the prefix, the list of everything this install
# laid out there (one path a line, relative to the prefix, this list
# included). The updater replaces a program folder only when it holds nothing
# else, so a prefix shared with other programs is never taken for noravi's
# own. Paths an earlier install into the same prefix listed stay listed.
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_list "share/noravi/files")
set(_paths "${_list}")
if(EXISTS "${_root}/${_list}")
  file(STRINGS "${_root}/${_list}" _earlier)
  list(APPEND _paths ${_earlier})
endif()
foreach(_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(RELATIVE_PATH _rel "${_root}" "${_file}")
  list(APPEND _paths "${_rel}")
endforeach()
list(REMOVE_DUPLICATES _paths)
list(SORT _paths)
list(JOIN _paths "\n" _text)
message(STATUS "Installing: ${_root}/${_list}")
file(WRITE "${_root}/${_list}" "${_text}\n")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_root}/${_list}")
