// The shared main for tests of the application's widgets: a QApplication with
// the program's own style. A define in the source rather than on the target,
// so the widget test programs share this target's precompiled header.
#define WENK_TEST_WIDGETS
#include "TestMain.cpp"
