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
function(ondrel_pch target)
  cmake_parse_arguments(PCH "GUI;TEST" "" "" ${ARGN})
  if(NOT ONDREL_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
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

# The tests' own code needs little optimisation: -O1 with line tables compiles
# in little more than half the time of -O2 with full debug information. The
# code under test keeps the flags of the build type.
set(ONDREL_TEST_COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1;-g1>")
