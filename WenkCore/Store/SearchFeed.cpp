#include "Store/SearchFeed.h"

namespace wenk {
} // namespace wenk
