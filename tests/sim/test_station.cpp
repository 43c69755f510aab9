#include "model/bus.h"

#include <gtest/gtest.h>

TEST(Station, placeholder) {
    vexa04::SimulatedBus bus;
    bus.addStation({});
    EXPECT_EQ(bus.stationCount(), 1u);
}
