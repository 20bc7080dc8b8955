// The fast clock search must give exactly what the full scan gives, for any double.
#include "clocksearch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    double target = 0;
    if (size >= sizeof target) {
        std::memcpy(&target, data, sizeof target);
    } else {
        // Short inputs pick a target within the range.
        uint32_t x = 0;
        std::memcpy(&x, data, size < sizeof x ? size : sizeof x);
        target = clock_search::kMinTarget +
                 (clock_search::kMaxTarget - clock_search::kMinTarget) * (double(x) / 4294967295.0);
    }
    ClockState fast;
    ClockState full;
    const bool a = clock_search::searchFast(target, fast);
    const bool b = clock_search::searchExhaustive(target, full);
    if (a != b || !(fast == full))
        std::abort();
    return 0;
}
