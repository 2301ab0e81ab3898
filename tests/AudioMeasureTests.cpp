#include "AudioMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The landing tests read where a voice changes note with `handover`; it must read ideal changes where
// they are, or a test would pass a late voice or fail a right one.
TEST (AudioMeasure, HandoverCentreReadsIdealChangesWhereTheyAre)
{
    const double rate = 48000.0;
    const int at = 24000; // the change, half a second in
    struct Case
    {
        const char* name;
        double oldFrequency, newFrequency;
        int fade;        // linear cross-fade, samples, centred on the change; 0 for a splice
        double notchDb; // amplitude at the change, with 5 ms slopes either side
    };
    const Case cases[] = {
        { "splice, two low notes a tone apart", 146.83, 130.81, 0, 0.0 },
        { "splice, a third up", 220.0, 277.18, 0, 0.0 },
        { "splice, a fourth down", 220.0, 164.81, 0, 0.0 },
        { "20 ms cross-fade", 146.83, 130.81, 960, 0.0 },
        { "splice in a -20 dB notch", 146.83, 130.81, 0, -20.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> x ((size_t) (2 * at));
        for (int i = 0; i < (int) x.size(); ++i)
        {
            const auto t = i / rate;
            const auto gainNew = c.fade > 0 ? std::clamp ((i - at + c.fade / 2) / (double) c.fade, 0.0, 1.0) : (i >= at ? 1.0 : 0.0);
            const auto gainOld = 1.0 - gainNew;
            const auto fromChange = std::abs (i - at) / (0.005 * rate);
            const auto notch = fromChange < 1.0 ? std::pow (10.0, c.notchDb * (1.0 - fromChange) / 20.0) : 1.0;
            x[(size_t) i] = (float) (0.5 * notch * (gainOld * std::sin (2.0 * M_PI * c.oldFrequency * t)
                                                    + gainNew * std::sin (2.0 * M_PI * c.newFrequency * t)));
        }
        const auto change = audiomeasure::handover (x, at - 2400, at + 2400, 24, 960, c.oldFrequency, c.newFrequency, rate);
        EXPECT_NEAR ((change.centre - at) / rate, 0.0, 0.0015) << c.name;
    }
}
