// The player's checked preconditions: unlike assert they stay in every build, since a
// violated one would leave the device inconsistent. Reports the condition and aborts.
#pragma once

#define SYNC_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : sync_check_failed(#condition, __FILE__, __LINE__))

[[noreturn]] void sync_check_failed(const char *condition, const char *file, int line);
