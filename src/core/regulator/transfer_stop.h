#pragma once
// Why long bus work (a parameter set, the editor's transfers, the record download) ended before
// its last value: a stop asked for by the user or by a shutdown, taken at the next value
// boundary, or a port that failed, after which nothing more can reach the regulator.
#include "buslink/link.h"

#include <functional>

namespace rk50 {

enum class TransferStop {
    None,
    Requested,  // the user's "Přerušit", a shutdown signal
    DeviceGone, // the port refused the write or the read
};

// Asked between values; empty means nobody asks for a stop.
using StopRequest = std::function<bool()>;

// Whether the last exchange found the device gone: every later telegram would fail the same.
inline bool DeviceGone(const Link& link) {
    return link.lastExchange.verdict == ReplyVerdict::LineFailed;
}

// What stops the work now: the device gone first, then a stop asked for.
inline TransferStop CheckStop(const Link& link, const StopRequest& stop) {
    if (DeviceGone(link))
        return TransferStop::DeviceGone;
    if (stop && stop())
        return TransferStop::Requested;
    return TransferStop::None;
}

} // namespace rk50
