// Feeds arbitrary bytes to the traffic decoder as requests and replies, and through the
// tap's ring. Whatever comes down the line must give a text, never a read outside the bytes.
//
// Input layout: byte 0 = where the request ends (modulo the input's length); the bytes before
// it are the request, the rest the reply.
#include "buslink/clock.h"
#include "buslink/traffic.h"
#include "buslink/traffic_log.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rk50;
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
    const auto request = input.first(split);
    const auto reply = input.subspan(split);

    (void)DescribeRequest(request, ',');
    (void)DescribeReply(reply, request, '.');
    (void)DescribeReply(request, reply, ',');
    (void)RequestStation(reply);
    // Hidden passwords: the hex keeps its length, whatever the bytes.
    if (TelegramHex(reply, request, false).size() != HexBytes(reply).size() ||
        TelegramHex(request, {}, false).size() != HexBytes(request).size())
        __builtin_trap();

    // Through the ring as well: a small one, so it wraps.
    static VirtualClock clock;
    static TrafficLog log(clock, 8);
    log.requestSent(request, (data[0] & 1) != 0);
    clock.advanceUs(data[0]);
    const ExchangeResult result{static_cast<ReplyVerdict>(data[0] % kVerdictCount),
                                static_cast<std::uint16_t>(reply.size()), 0};
    log.replyJudged(reply, result);
    for (std::size_t i = 0; i < log.size(); ++i)
        (void)TrafficRowLine(FormatTrafficRow(log, i, ',', (data[0] & 2) != 0));
    return 0;
}
