#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// JUCE 7.0.5's LV2 wrapper tells its host a parameter's value only when the plug-in changes it, and
// does not answer a host that asks for the values (patch:Get), so a host such as Ardour shows every
// parameter as 0 until it is moved. Each value announced here goes out to the host with the next
// block (patch:Set). Other formats read the values themselves. Call when prepared and after a restore.
inline void announceParameterValuesToLv2Host (juce::AudioProcessor& processor)
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;

    for (auto* parameter : processor.getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}
