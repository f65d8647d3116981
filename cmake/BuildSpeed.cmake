# Build speed.
#
# Precompiled headers for the Qt, standard-library and GoogleTest headers that
# nearly every source file includes: parsing them is about half the compile
# time of a small source file (1.3 to 1.5 s a file on the 2-core machines).
# GCC only: the fuzz build (clang) and other compilers build without them.
option(ONDREL_PCH "Precompile the common headers (GCC)" ON)

set(ONDREL_PCH_CORE_HEADERS
  <algorithm> <array> <cstdint> <functional> <memory> <optional> <string> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QList>
  <QMap> <QObject> <QString> <QStringList> <QTimer> <QVariant> <QCoreApplication>)
set(ONDREL_PCH_GUI_HEADERS
  <QApplication> <QWidget> <QDialog> <QMainWindow> <QLabel> <QPushButton> <QComboBox>
  <QCheckBox> <QLineEdit> <QBoxLayout> <QGridLayout> <QGroupBox> <QMessageBox> <QAction> <QMenu>)
set(ONDREL_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# ondrel_pch(target [GUI] [TEST]) precompiles the core headers for a target,
# plus the widget headers (GUI) and GoogleTest (TEST).
# ondrel_pch(target REUSE_FROM other) uses the precompiled header of another
# target that is compiled with the same flags: one header less to build
# (15 to 20 s each on the 2-core machines). GCC checks that the header fits
# (-Winvalid-pch warns if it does not).
function(ondrel_pch target)
  cmake_parse_arguments(PCH "GUI;TEST" "REUSE_FROM" "" ${ARGN})
  if(NOT ONDREL_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(PCH_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${PCH_REUSE_FROM})
    return()
  endif()
  set(headers ${ONDREL_PCH_CORE_HEADERS})
  if(PCH_GUI)
    list(APPEND headers ${ONDREL_PCH_GUI_HEADERS})
  endif()
  if(PCH_TEST)
    list(APPEND headers ${ONDREL_PCH_TEST_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# The tests' own code needs no optimisation and no debug information (a
# failing check names its file and line itself): a large test file compiles
# in 13.5 s at -O1 -g1, 8.1 s at -O0 -g1 and 6.5 s at -O0. The code under test
# keeps the flags of the build type, and the sanitizer build (Debug) keeps
# line tables everywhere for its reports.
set(ONDREL_TEST_COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0;-g0>")
# In the sanitizer build the tests' own code gets AddressSanitizer only: the
# undefined-behaviour checks belong to the code under test, which keeps them,
# and cost the test files a third of their compile time (a large test file
# 11.7 s with both, 8.5 s with AddressSanitizer alone).
if(ONDREL_SANITIZE)
  list(APPEND ONDREL_TEST_COMPILE_OPTIONS -fno-sanitize=undefined)
endif()
