/*
 * Supplies Harlox's table and voices to the shared processor base, and hands the voices their two
 * intervals from the parameters.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

// The base gets a reference to voices before that member is constructed, so its constructor may
// only store it.
ZuHarloxAudioProcessor::ZuHarloxAudioProcessor() : ZuProcessorBase (harloxSpec(), voices) {}

juce::AudioProcessorEditor* ZuHarloxAudioProcessor::createEditor()
{
    return new ZuHarloxAudioProcessorEditor (*this, apvts);
}

void ZuHarloxAudioProcessor::updateVoices() noexcept
{
    voices.setIntervals ((int) raw (loIntervalID), (int) raw (hiIntervalID));
    voices.setWaitForWorker (isNonRealtime());
}

bool ZuHarloxAudioProcessor::isIntervalChangePending() const noexcept
{
    // The parameters are compared too, because a new interval reaches the voices only at the next
    // updateVoices.
    return voices.isPrepared()
        && (voices.isChangePending() || (int) raw (loIntervalID) != voices.getInterval (0)
            || (int) raw (hiIntervalID) != voices.getInterval (1));
}
