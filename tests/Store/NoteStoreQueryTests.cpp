#include "NoteStoreFixture.h"

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;
