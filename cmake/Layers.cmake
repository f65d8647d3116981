# Layers the build can see.
#
# Each library of src/ is one folder, and its headers are included with the
# folder's name in front ("devices/Bootloader.h"). A library does not export
# src/ as its include root but a folder of its own in the build tree,
# <build>/include/<folder>, that holds one entry: a link named after the
# folder to the source folder. A library sees its own include root and those
# of the libraries it links (PUBLIC links pass theirs on), nothing else: an
# include of a layer above ("app/MainWindow.h" in devices/, "devices/X.h" in
# core/) does not compile.
#
# Where the file system cannot make links the library exports src/ instead:
# everything compiles, but the layers are not checked.

# ondrel_include_root(target folder): target exports the include root of
# src/<folder>.
function(ondrel_include_root target folder)
  set(source ${PROJECT_SOURCE_DIR}/src/${folder})
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  set(link ${root}/${folder})
  set(result 0)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} target_path)
    if(NOT target_path STREQUAL source)
      file(REMOVE ${link})
    endif()
  endif()
  if(NOT IS_SYMLINK ${link})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${source} ${link} RESULT result SYMBOLIC)
  endif()
  if(result STREQUAL "0")
    target_include_directories(${target} PUBLIC ${root})
  else()
    message(WARNING "No link ${link} (${result}): ${target} exports src/, the layers are not checked")
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  endif()
endfunction()

# ondrel_library(target [RECURSE] [AUTOMOC] [EXCLUDE regex]): a static library
# of the .cpp files of the current source folder (RECURSE: with its
# subfolders), exporting that folder's include root. AUTOMOC: the folder has
# QObject classes.
function(ondrel_library target)
  cmake_parse_arguments(L "RECURSE;AUTOMOC" "EXCLUDE" "" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(L_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  add_library(${target} STATIC ${sources})
  ondrel_include_root(${target} ${folder})
  if(L_AUTOMOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    # AUTOMOC re-runs when a list file of the project changes, not when a
    # glob brings new files: the list of sources goes into an included list
    # file that changes with the glob result.
    string(JOIN "\n# " source_list ${sources})
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/Sources.cmake
         CONTENT "# Sources of ${target} at the last configure run\n# ${source_list}\n")
    include(${CMAKE_CURRENT_BINARY_DIR}/Sources.cmake)
  endif()
endfunction()
