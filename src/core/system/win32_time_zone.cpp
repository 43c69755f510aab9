#include "system/time_zone.h"

namespace rk50 {

// The C runtime reads the zone from the system once; nothing to keep.
void TakeTimeZoneOnce() {}

} // namespace rk50
