#pragma once

namespace wenk {
} // namespace wenk
