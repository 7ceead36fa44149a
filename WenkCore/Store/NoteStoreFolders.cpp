#include "Store/NoteStore.h"

namespace wenk {
} // namespace wenk
