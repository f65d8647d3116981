# Copies the data folder into the program folder without overwriting files the
# program has changed since (settings, saved screenshots). Files named ".keep"
# only keep empty folders in the repository and are not copied.
file(GLOB_RECURSE _files RELATIVE "${SRC}" "${SRC}/*")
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
