# Precompiled headers: the Qt and standard headers nearly every source of a
# target includes, parsed once per target instead of once per source.
# Everything still includes what it uses; the header only makes it cheaper.
#
# wenk_precompile_headers(<target> [WIDGETS] [TESTS])
#   WIDGETS adds QtGui and QtWidgets, TESTS GoogleTest and QtTest.
# Test and benchmark programs share the header of the library whose compile
# definitions they have (wenk_reuse_precompiled_headers); GCC warns "invalid
# PCH" when they differ.
set(WENK_PCH_STANDARD
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <limits>
  <memory> <optional> <utility> <vector> <string> <string_view>)
set(WENK_PCH_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile>
  <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList>
  <QObject> <QSet> <QString> <QStringList> <QStringView> <QTimer> <QUuid>
  <QVariant>)
set(WENK_PCH_WIDGETS
  <QColor> <QFont> <QFontMetricsF> <QGuiApplication> <QApplication> <QWidget>)
set(WENK_PCH_TESTS
  <gtest/gtest.h> <QSignalSpy> <QTemporaryDir>)

function(wenk_precompile_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 PCH "WIDGETS;TESTS" "" "")
  set(headers ${WENK_PCH_STANDARD} ${WENK_PCH_CORE})
  if(PCH_WIDGETS)
    list(APPEND headers ${WENK_PCH_WIDGETS})
  endif()
  if(PCH_TESTS)
    list(APPEND headers ${WENK_PCH_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  _wenk_pch_options(${target})
endfunction()

# <target> uses the header precompiled for <from>, whose definitions it shares.
# It compiles with what shapes the header, which <from> may hold privately:
# its own definitions; -pthread, which defines _REENTRANT for the system
# headers, every target with a precompiled header has (below).
function(wenk_reuse_precompiled_headers target from)
  target_precompile_headers(${target} REUSE_FROM ${from})
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${from},COMPILE_DEFINITIONS>)
  _wenk_pch_options(${target})
endfunction()

# A header that cannot be used (CMake turns on -Winvalid-pch) is reported, not
# an error: the build stays right, only slower. -fpch-preprocess lets ccache
# hash the header GCC uses when it has to preprocess.
function(_wenk_pch_options target)
  target_compile_options(${target} PRIVATE
    -Wno-error=invalid-pch $<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess> $<$<CXX_COMPILER_ID:GNU,Clang>:-pthread>)
  target_link_libraries(${target} PRIVATE Threads::Threads)
endfunction()
