#pragma once
// The local time zone, taken once for the whole run.

namespace rk50 {

// Where the environment names no zone (TZ unset), names the system's zone file for the rest of
// the run, so that the C library reads it once: otherwise every conversion to local time
// (several a second while measuring) asks the file system whether /etc/localtime changed. A
// zone already named is left as it is. Nothing to do on Windows. Call before other threads
// start.
void TakeTimeZoneOnce();

} // namespace rk50
