# The user guide. A build or an unpacked folder keeps it beside the program
# (where the help looks first); an installation puts docs/ into the shared
# data folder "<prefix>/share/ondrelsuite32/docs/", where the help finds it
# relative to the installed program and through the system's data folders.
include(GNUInstallDirs)
file(GLOB ONDREL_DOC_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/docs/*")
foreach(_doc IN LISTS ONDREL_DOC_FILES)
  get_filename_component(_name "${_doc}" NAME)
  configure_file("${_doc}" "${ONDREL_PROGRAM_DIR}/${_name}" COPYONLY)
endforeach()
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/" DESTINATION "${CMAKE_INSTALL_DATADIR}/ondrelsuite32/docs")
