#include "KeyProcessor.h"

// The plug-in client's factory: one processor per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZuHarloxKeyAudioProcessor();
}
