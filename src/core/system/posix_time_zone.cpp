#include "system/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace rk50 {

void TakeTimeZoneOnce() {
    // The C library takes ":/etc/localtime" for the zone it uses when TZ is unset, and reads
    // the file again only when TZ changes.
    if (std::getenv("TZ") == nullptr)
        setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

} // namespace rk50
