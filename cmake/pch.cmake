# Precompiled headers. Nearly every translation unit includes the same Qt widget, Qt Test,
# coroutine and standard headers, and parsing them is most of what compiling a test costs. Two
# headers are compiled once each and reused by every target of their kind:
#   odv_pch_widgets: the libraries and programs that link Qt Widgets,
#   odv_pch_tests:   the test programs (Qt Test on top of that).
# A reused header is valid only where every macro it depends on is defined the same way, so the
# users of each are given the same Qt module definitions (odv_use_pch below).
#
# Off by default: a precompiled header is not reproducible, so every object compiled with it misses
# the compiler cache in another clone, and every compile reads the 200-300 MB header (system time).
option(ODV_PCH "Precompile the common Qt and standard headers" OFF)

# The headers most translation units include, not whole modules: a header of every Qt widget
# would be loaded by every unit and cost more than it saves. <QApplication> is left out: it turns
# `qApp` into a QApplication, which a unit that runs without widgets must not take it for.
set(ODV_PCH_COMMON
  <algorithm> <array> <cstdint> <functional> <map> <memory> <optional> <vector>
  <QString> <QStringList> <QByteArray> <QDir> <QFile> <QFileInfo> <QPointer> <QTimer>
  <QWidget> <QPushButton> <QLabel> <QLineEdit> <QHBoxLayout> <QVBoxLayout>
  <QTableView> <QMdiArea> <QMdiSubWindow> <QPainter>
  <QCoro/QCoroTask>)

if(ODV_PCH)
  if(ODV_CCACHE)
    # The compiler cache needs the precompiled header named in the preprocessed text.
    add_compile_options(-fpch-preprocess)
  endif()
  add_compile_options(-Winvalid-pch)

  add_library(odv_pch_widgets STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(odv_pch_widgets PRIVATE Qt6::Widgets Qt6::PrintSupport Qt6::Sql QCoro6::Core QCoro6::Coro)
  target_precompile_headers(odv_pch_widgets PRIVATE ${ODV_PCH_COMMON})

  add_library(odv_pch_tests STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(odv_pch_tests PRIVATE Qt6::Widgets Qt6::PrintSupport Qt6::Sql Qt6::Test QCoro6::Core QCoro6::Coro)
  target_precompile_headers(odv_pch_tests PRIVATE ${ODV_PCH_COMMON} <QtTest/QtTest> <QTemporaryDir> <QProcess>)
endif()

# odv_use_pch(<target> widgets|tests): compile <target> with the shared header of that kind.
function(odv_use_pch target kind)
  if(NOT ODV_PCH)
    return()
  endif()
  if(kind STREQUAL "tests")
    target_link_libraries(${target} PRIVATE Qt6::Widgets Qt6::PrintSupport Qt6::Sql QCoro6::Core QCoro6::Coro)
  else()
    target_link_libraries(${target} PRIVATE Qt6::PrintSupport Qt6::Sql QCoro6::Core QCoro6::Coro)
  endif()
  target_precompile_headers(${target} REUSE_FROM odv_pch_${kind})
endfunction()

# Whether <target> reaches Qt Widgets through what it links (memoised in a global property).
function(odv_reaches_widgets target out)
  get_property(known GLOBAL PROPERTY ODV_WIDGETS_${target} SET)
  if(known)
    get_property(v GLOBAL PROPERTY ODV_WIDGETS_${target})
    set(${out} ${v} PARENT_SCOPE)
    return()
  endif()
  set(result OFF)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT libs)
    set(libs "")
  endif()
  foreach(lib IN LISTS libs)
    if(lib STREQUAL "Qt6::Widgets")
      set(result ON)
      break()
    endif()
    if(TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        odv_reaches_widgets(${lib} sub)
        if(sub)
          set(result ON)
          break()
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ODV_WIDGETS_${target} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every target of the tree that reaches Qt Widgets compiles with the shared header of its kind.
function(odv_apply_pch dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^odv_pch_" OR NOT (type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE"))
      continue()
    endif()
    get_target_property(is_test ${t} ODV_TEST)
    if(is_test)
      odv_use_pch(${t} tests)
    else()
      odv_reaches_widgets(${t} w)
      if(w)
        odv_use_pch(${t} widgets)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subdirs)
    odv_apply_pch(${s})
  endforeach()
endfunction()
