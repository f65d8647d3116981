# Copies the data folder into the program folder without overwriting files the
# program has changed since (settings, saved screenshots). Files named ".keep"
# only keep empty folders in the repository and are not copied.
file(GLOB_RECURSE _files RELATIVE "${SRC}" "${SRC}/*")
# The desktop integration files (data/linux) belong to an installation only.
list(FILTER _files EXCLUDE REGEX "^linux/")
foreach(_f IN LISTS _files)
  get_filename_component(_name "${_f}" NAME)
  if(_name STREQUAL ".keep")
    get_filename_component(_dir "${_f}" DIRECTORY)
    file(MAKE_DIRECTORY "${DST}/${_dir}")
    continue()
  endif()
  if(NOT EXISTS "${DST}/${_f}")
    get_filename_component(_dir "${_f}" DIRECTORY)
    file(MAKE_DIRECTORY "${DST}/${_dir}")
    file(COPY "${SRC}/${_f}" DESTINATION "${DST}/${_dir}")
  endif()
endforeach()

# avrdude comes from the system on this platform: the program folder gets
# links to the executable and its configuration under the names the program
# looks for. A missing system avrdude leaves them out, and the program says so
# at start.
if(DEFINED AVRDUDE_EXE AND EXISTS "${AVRDUDE_EXE}" AND NOT EXISTS "${DST}/Interfaces/AVRDude/avrdude")
  file(MAKE_DIRECTORY "${DST}/Interfaces/AVRDude")
  file(CREATE_LINK "${AVRDUDE_EXE}" "${DST}/Interfaces/AVRDude/avrdude" SYMBOLIC)
endif()
if(DEFINED AVRDUDE_CONF AND EXISTS "${AVRDUDE_CONF}" AND NOT EXISTS "${DST}/Interfaces/AVRDude/avrdude.conf")
  file(MAKE_DIRECTORY "${DST}/Interfaces/AVRDude")
  file(CREATE_LINK "${AVRDUDE_CONF}" "${DST}/Interfaces/AVRDude/avrdude.conf" SYMBOLIC)
endif()
